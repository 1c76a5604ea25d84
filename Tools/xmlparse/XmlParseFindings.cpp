/*
 * Finds where a file's text and the tree read from it disagree, and words the results for
 * diagnostics. The attribute comparison walks the tree in step with the start tags that the scan
 * recorded, reads each tag again from the text and sets its attributes against the node's. It
 * counts the elements that differ but describes the first alone, with both values cut around their
 * first difference. The scan and the tree must come from the same input, or the pairing means
 * nothing.
 */
#include "XmlParseFindings.h"
#include "XmlParseOutput.h"

#include <algorithm>

namespace
{
	std::u16string ToU16(const FString& Text)
	{
		return std::u16string(*Text, static_cast<SIZE_T>(Text.Len()));
	}

	// Two forms of one value for a message, escaped, each between its quotes. Long values are cut
	// to the neighbourhood of their first difference.
	void DescribeDifference(const std::u16string& Written, const std::u16string& Raw, TCHAR Quote, std::string& OutWritten, std::string& OutRaw)
	{
		constexpr SIZE_T Before = 20;
		constexpr SIZE_T Most = 50;
		SIZE_T Same = 0;
		while (Same < Written.size() && Same < Raw.size() && Written[Same] == Raw[Same])
		{
			++Same;
		}
		// Values that part at index 100 are both shown from index 80, for up to 50 characters;
		// when they part at index 20 or earlier, they are shown from the start without leading
		// dots.
		const SIZE_T From = Same > Before ? Same - Before : 0;
		const auto Form = [&](const std::u16string& Value, TCHAR Around) {
			std::string Out(1, static_cast<char>(Around));
			if (From > 0)
			{
				Out += "...";
			}
			const SIZE_T Count = std::min(Most, Value.size() > From ? Value.size() - From : 0);
			AppendEscaped(Out, Value.data() + std::min(From, Value.size()), static_cast<int64>(Count), EEscape::Plain);
			if (From + Count < Value.size())
			{
				Out += "...";
			}
			Out += static_cast<char>(Around);
			return Out;
		};
		OutWritten = Form(Written, u'"');
		// Form puts a character on both sides, so an unquoted value gets blanks that are taken off
		// again: the first here, the last below.
		OutRaw = Quote ? Form(Raw, Quote) : Form(Raw, u' ').substr(1, std::string::npos);
		if (!Quote)
		{
			OutRaw.pop_back();
		}
	}
}

int64 UndecodedCount(const FInput& Input, const FScanResult& Scan)
{
	if (Input.bUtf16Bom)
	{
		// Only a dangling last byte becomes U+FFFD in UTF-16.
		return (Input.Size % 2) != 0 ? 1 : 0;
	}
	// U+FFFD that the file itself encodes is no decoding failure: 5 found with 2 encoded leave 3.
	return std::max<int64>(0, Scan.Replacements.Count - Input.EncodedReplacements);
}

FAttributeChanges CompareAttributes(const FXmlNode& Root, const FInput& Input, const FScanResult& Scan, const FTreeCounts& Tree)
{
	FAttributeChanges Changes;
	// The empty result returned here has Elements 0, so a caller cannot tell "not compared" from
	// "no difference".
	if (!Input.bHasText || Scan.DeclarationLine || Tree.Elements != Scan.Elements || static_cast<int64>(Scan.StartTags.size()) != Scan.Elements)
	{
		return Changes;
	}
	const TCHAR* Text = *Input.Text;
	const int64 Length = Input.Text.Len();
	SIZE_T Next = 0;
	bool bAligned = true;
	std::u16string Name;
	std::vector<FFileAttribute> Attributes;
	int64 RawEnd = 0;
	WalkTree(Root, [&](const FXmlNode& Node, int64) {
		if (!bAligned || Next >= Scan.StartTags.size())
		{
			return;
		}
		const int64 Offset = Scan.StartTags[Next];
		const int32 Line = Scan.StartTagLines[Next];
		// Moves on before any return below, so that a skipped tag still uses up its node.
		++Next;
		const bool bRegular = ReadStartTag(Text, Length, Offset, Name, Attributes, RawEnd);
		if (Name != ToU16(Node.GetTag()))
		{
			// The elements no longer pair up: nothing further can be compared.
			bAligned = false;
			return;
		}
		if (!bRegular)
		{
			return;
		}
		// The first attribute of the file that the tree does not hold as it reads.
		const TArray<FXmlAttribute>& Kept = Node.GetAttributes();
		int32 KeptIndex = 0;
		const FFileAttribute* Differing = nullptr;
		const FXmlAttribute* Instead = nullptr;
		for (const FFileAttribute& Attribute : Attributes)
		{
			// Both lists are in file order, so one index is enough: with a, b, c in the file and
			// a, c kept, b meets c and counts as dropped.
			if (KeptIndex < Kept.Num() && ToU16(Kept[KeptIndex].GetTag()) == Attribute.Name)
			{
				if (ToU16(Kept[KeptIndex].GetValue()) != DecodeLikeDocumentReader(Attribute.Value))
				{
					Differing = &Attribute;
					Instead = &Kept[KeptIndex];
					break;
				}
				++KeptIndex;
			}
			else
			{
				Differing = &Attribute;
				break;
			}
		}
		// The count rises only for an element that differs; the first finds it at 0 and goes on to
		// be described.
		if (!Differing || Changes.Elements++ > 0)
		{
			return;
		}
		Changes.Line = Line;
		AppendEscaped(Changes.Tag, Name.data(), static_cast<int64>(Name.size()), EEscape::Plain);
		AppendEscaped(Changes.Name, Differing->Name.data(), static_cast<int64>(Differing->Name.size()), EEscape::Plain);
		Changes.bDropped = Instead == nullptr;
		// For a dropped attribute the empty string differs at index 0, so the file's value is
		// shown from its start.
		const std::u16string Written = Instead ? ToU16(Instead->GetValue()) : std::u16string();
		DescribeDifference(Written, Differing->Value, Differing->Quote, Changes.Written, Changes.Raw);
		if (Changes.bDropped)
		{
			// As the file has it: NAME=VALUE, or NAME alone.
			Changes.Raw = Differing->bHasValue ? Changes.Name + "=" + Changes.Raw : Changes.Name;
		}
	});
	return Changes;
}

std::string MoreElements(int64 Elements)
{
	return Elements > 1 ? " (and " + Plural(Elements - 1, "more element", "more elements") + ")" : std::string();
}

// One Kind serves the whole list: format passes the same losses as warnings when forced and as
// errors otherwise.
void AppendFindings(std::string& Err, const std::string& File, const std::vector<FFinding>& Findings, const char* Kind)
{
	for (const FFinding& Finding : Findings)
	{
		AppendDiagnostic(Err, File, Finding.Line, Kind, Finding.Text);
	}
}
