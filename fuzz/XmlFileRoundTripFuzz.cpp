// Save against a reload. The trees saved are the one FXmlFile loads from arbitrary text (read as
// UTF-8), if any, and small ones made by editing "<r/>" with that text: as a child's content, as an
// attribute value, as a tag, and as plain text through SetPlainText. For each, Save must write the
// file exactly when what the writer renders (declaration line plus WriteNodeHierarchy) loads again
// as the same tree and is XML as far as the reader cannot tell:
//   - the same tree: tags, attributes and children equal, and the text of every element the same
//     words (the reader cuts text at blanks and joins the words with single spaces; the text of an
//     element with children is written before them);
//   - XML: every tag and attribute name is an XML name, no written text holds '<' or "]]>", every '&'
//     in it begins a reference ("&name;", "&#N;", "&#xH;" naming a character XML allows), and no
//     written text or value holds a character that XML or UTF-8 cannot (a control character other
//     than tab, line feed and carriage return, an unpaired surrogate, U+FFFE, U+FFFF).
// A saved file holds exactly the rendered text in UTF-8; a refused save writes no file. Plain text
// stored through SetPlainText always saves, and loads back as exactly its escaped form.

#include "XmlFile.h"
#include "XmlNode.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace
{
	void Require(bool bCondition)
	{
		if (!bCondition)
		{
			std::abort();
		}
	}

	const char16_t Declaration[] = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

	// Where the saves go: memory-backed when the system has it, since every input saves several times.
	const std::filesystem::path& SavePath()
	{
		static const std::filesystem::path Path = [] {
			std::error_code Error;
			const std::filesystem::path Folder =
				std::filesystem::is_directory("/dev/shm", Error) ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
			return Folder / ("XmlFileRoundTripFuzz-" + std::to_string(getpid()) + ".xml");
		}();
		return Path;
	}

	std::string ReadFile(const std::filesystem::path& Path)
	{
		std::ifstream Stream(Path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
	}

	// The code point at Text[Index] (a surrogate pair whole), and how many units it takes; 0 for an
	// unpaired surrogate.
	int32 CodeAt(const FString& Text, int32 Index, uint32& Code)
	{
		Code = Text[Index];
		if (Code >= 0xD800 && Code <= 0xDBFF && Index + 1 < Text.Len() && Text[Index + 1] >= 0xDC00 && Text[Index + 1] <= 0xDFFF)
		{
			Code = 0x10000 + ((Code - 0xD800) << 10) + (Text[Index + 1] - 0xDC00);
			return 2;
		}
		return Code >= 0xD800 && Code <= 0xDFFF ? 0 : 1;
	}

	bool InRanges(uint32 Code, std::initializer_list<std::pair<uint32, uint32>> Ranges)
	{
		for (const auto& [Low, High] : Ranges)
		{
			if (Code >= Low && Code <= High)
			{
				return true;
			}
		}
		return false;
	}

	bool IsNameStart(uint32 Code)
	{
		return InRanges(Code,
			{{':', ':'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}, {0xC0, 0xD6}, {0xD8, 0xF6}, {0xF8, 0x2FF}, {0x370, 0x37D}, {0x37F, 0x1FFF}, {0x200C, 0x200D},
				{0x2070, 0x218F}, {0x2C00, 0x2FEF}, {0x3001, 0xD7FF}, {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF}});
	}

	bool IsNameRest(uint32 Code)
	{
		return IsNameStart(Code) || InRanges(Code, {{'-', '-'}, {'.', '.'}, {'0', '9'}, {0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040}});
	}

	bool IsName(const FString& Text, int32 Begin, int32 End)
	{
		if (Begin >= End)
		{
			return false;
		}
		for (int32 Index = Begin; Index < End;)
		{
			uint32 Code = 0;
			const int32 Units = CodeAt(Text, Index, Code);
			if (Units == 0 || !(Index == Begin ? IsNameStart(Code) : IsNameRest(Code)))
			{
				return false;
			}
			Index += Units;
		}
		return true;
	}

	bool IsXmlChar(uint32 Code)
	{
		return InRanges(Code, {{0x9, 0xA}, {0xD, 0xD}, {0x20, 0xD7FF}, {0xE000, 0xFFFD}, {0x10000, 0x10FFFF}});
	}

	bool HoldsOnlyXmlChars(const FString& Text)
	{
		for (int32 Index = 0; Index < Text.Len();)
		{
			uint32 Code = 0;
			const int32 Units = CodeAt(Text, Index, Code);
			if (Units == 0 || !IsXmlChar(Code))
			{
				return false;
			}
			Index += Units;
		}
		return true;
	}

	// The reference that begins at Text[Index], an '&': its end after the ';', or 0 when there is none.
	int32 ReferenceEnd(const FString& Text, int32 Index)
	{
		const int32 Semicolon = Text.Find(u";", ESearchCase::CaseSensitive, Index);
		if (Semicolon < 0)
		{
			return 0;
		}
		if (Index + 1 < Semicolon && Text[Index + 1] == u'#')
		{
			const bool bHex = Text[Index + 2] == u'x';
			const int32 First = Index + (bHex ? 3 : 2);
			if (First == Semicolon)
			{
				return 0;
			}
			uint64 Code = 0;
			for (int32 Digit = First; Digit < Semicolon; ++Digit)
			{
				const char16_t C = Text[Digit];
				const bool bDecimal = C >= u'0' && C <= u'9';
				const bool bHexLetter = bHex && ((C >= u'a' && C <= u'f') || (C >= u'A' && C <= u'F'));
				if (!bDecimal && !bHexLetter)
				{
					return 0;
				}
				Code = Code * (bHex ? 16 : 10) + (bDecimal ? C - u'0' : (C | 0x20) - u'a' + 10);
				Code = Code > 0x110000 ? 0x110000 : Code;
			}
			return IsXmlChar(static_cast<uint32>(Code)) ? Semicolon + 1 : 0;
		}
		return IsName(Text, Index + 1, Semicolon) ? Semicolon + 1 : 0;
	}

	// What the reader cannot tell about a written text: no '<', no "]]>", every '&' a reference.
	bool IsXmlText(const FString& Text)
	{
		if (!HoldsOnlyXmlChars(Text) || Text.Contains(u"]]>", ESearchCase::CaseSensitive))
		{
			return false;
		}
		for (int32 Index = 0; Index < Text.Len(); ++Index)
		{
			if (Text[Index] == u'<' || (Text[Index] == u'&' && ReferenceEnd(Text, Index) == 0))
			{
				return false;
			}
		}
		return true;
	}

	bool IsXmlTree(const FXmlNode& Root)
	{
		std::vector<const FXmlNode*> Work{&Root};
		while (!Work.empty())
		{
			const FXmlNode* Node = Work.back();
			Work.pop_back();
			if (!IsName(Node->GetTag(), 0, Node->GetTag().Len()))
			{
				return false;
			}
			for (const FXmlAttribute& Attribute : Node->GetAttributes())
			{
				if (!IsName(Attribute.GetTag(), 0, Attribute.GetTag().Len()) || !HoldsOnlyXmlChars(Attribute.GetValue()))
				{
					return false;
				}
			}
			const TArray<FXmlNode*>& Children = Node->GetChildrenNodes();
			if (!IsXmlText(Node->GetContent()))
			{
				return false;
			}
			for (const FXmlNode* Child : Children)
			{
				Work.push_back(Child);
			}
		}
		return true;
	}

	std::vector<std::u16string> Words(const FString& Text)
	{
		std::vector<std::u16string> Result;
		std::u16string Word;
		for (int32 Index = 0; Index <= Text.Len(); ++Index)
		{
			if (Index == Text.Len() || static_cast<uint16>(Text[Index]) <= 0x20)
			{
				if (!Word.empty())
				{
					Result.push_back(Word);
				}
				Word.clear();
			}
			else
			{
				Word += Text[Index];
			}
		}
		return Result;
	}

	// Whether Read is Written as the reader gives it back: a text's blanks may be merged.
	bool SameTree(const FXmlNode& Written, const FXmlNode& Read)
	{
		std::vector<std::pair<const FXmlNode*, const FXmlNode*>> Work{{&Written, &Read}};
		while (!Work.empty())
		{
			const auto [X, Y] = Work.back();
			Work.pop_back();
			const TArray<FXmlNode*>& XC = X->GetChildrenNodes();
			const TArray<FXmlNode*>& YC = Y->GetChildrenNodes();
			const bool bSameText = Words(X->GetContent()) == Words(Y->GetContent());
			if (X->GetTag() != Y->GetTag() || !bSameText || XC.Num() != YC.Num())
			{
				return false;
			}
			const TArray<FXmlAttribute>& XA = X->GetAttributes();
			const TArray<FXmlAttribute>& YA = Y->GetAttributes();
			if (XA.Num() != YA.Num())
			{
				return false;
			}
			for (int32 I = 0; I < XA.Num(); ++I)
			{
				if (!(XA[I] == YA[I]))
				{
					return false;
				}
			}
			for (int32 I = 0; I < XC.Num(); ++I)
			{
				Work.emplace_back(XC[I], YC[I]);
			}
		}
		return true;
	}

	// Saves File and requires the verdict that the reload and the XML rules give; returns whether it saved.
	bool SaveAndCompare(FXmlFile& File)
	{
		const FXmlNode* Root = File.GetRootNode();
		FString Rendered(Declaration);
		if (Root != nullptr)
		{
			FXmlFile::WriteNodeHierarchy(*Root, FString(), Rendered);
		}
		bool bExpected = true;
		if (Root != nullptr)
		{
			FXmlFile Again(Rendered, EConstructMethod::FromBuffer);
			bExpected = IsXmlTree(*Root) && Again.IsValid() && SameTree(*Root, *Again.GetRootNode());
		}

		std::error_code Error;
		std::filesystem::remove(SavePath(), Error);
		const bool bSaved = File.Save(FString::FromUtf8(SavePath().string()));
		Require(bSaved == bExpected);
		if (bSaved)
		{
			Require(ReadFile(SavePath()) == Rendered.ToUtf8());
		}
		else
		{
			Require(!std::filesystem::exists(SavePath(), Error));
			Require(File.GetLastError().StartsWith(FString(u"Element \""), ESearchCase::CaseSensitive));
		}
		return bSaved;
	}

	// "<r/>" with one child made by Edit.
	template <typename EditType>
	void SaveEdited(EditType&& Edit)
	{
		FXmlFile File(u"<r/>", EConstructMethod::FromBuffer);
		Edit(*File.GetRootNode());
		SaveAndCompare(File);
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const FString Text = FString::FromUtf8(std::string_view(reinterpret_cast<const char*>(Data), Size));
	FXmlFile Loaded(Text, EConstructMethod::FromBuffer);
	if (Loaded.IsValid())
	{
		SaveAndCompare(Loaded);
	}

	SaveEdited([&Text](FXmlNode& Root) {
		Root.AppendChildNode(u"c", Text);
	});
	SaveEdited([&Text](FXmlNode& Root) {
		Root.AppendChildNode(u"v", FString(), {FXmlAttribute(FString(u"a"), Text)});
	});
	SaveEdited([&Text](FXmlNode& Root) {
		Root.AppendChildNode(Text, u"t", {FXmlAttribute(Text, FString(u"x"))});
	});

	// Plain text always saves and loads back as its escaped form, unchanged.
	FXmlFile Plain(u"<r/>", EConstructMethod::FromBuffer);
	Plain.GetRootNode()->AppendChildNode(u"p", FString());
	Plain.GetRootNode()->GetChildrenNodes()[0]->SetPlainText(Text);
	Require(SaveAndCompare(Plain));
	FXmlFile Saved(FString::FromUtf8(SavePath().string()), EConstructMethod::FromFile);
	Require(Saved.IsValid());
	const FXmlNode* Child = Saved.GetRootNode()->GetFirstChildNode();
	Require(Child != nullptr && Child->GetContent() == FXmlNode::EscapeText(Text));
	return 0;
}
