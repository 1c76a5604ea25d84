/*
 * Supports the corpus tests from reading inputs to sorting results. The list readers fill
 * caller-owned containers and report problems through a message, while a lexical scan turns a
 * document's text into a set of feature names. Those names are the same strings that serve as
 * reason keys in the list of expected differences, which is how the two halves meet: Judge accepts
 * a listed difference if one of its keys is among the features found. The outcome gathers in an
 * FTally that the caller keeps for the whole run and prints at the end.
 */
#include "CorpusSupport.h"

#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace CorpusSupport
{
	std::string CorpusDir()
	{
		// getenv returns null for an unset variable, and a std::string must not be built from
		// null. The test fixture skips on an empty result, so a variable set to nothing skips as
		// well.
		const char* Dir = std::getenv("XMLPARSER_CORPUS_DIR");
		return Dir ? std::string(Dir) : std::string();
	}

	// Splits with getline, so an empty field between two tabs is kept but one after the last tab
	// is dropped: "a\t\tb" gives three fields, "a\tb\t" gives two, and an empty line gives none.
	static std::vector<std::string> SplitTabs(const std::string& Line)
	{
		std::vector<std::string> Fields;
		std::string Field;
		std::istringstream In(Line);
		while (std::getline(In, Field, '\t'))
		{
			Fields.push_back(Field);
		}
		return Fields;
	}

	bool ReadCorpus(const std::string& Dir, std::vector<FCorpusFile>& OutFiles, std::string& OutError)
	{
		const std::string ListPath = Dir + "/CLASSES.tsv";
		std::ifstream In(ListPath);
		if (!In)
		{
			OutError = "cannot read " + ListPath + " (run classify.py CORPUS --tsv CORPUS/CLASSES.tsv)";
			return false;
		}
		std::string Line;
		std::getline(In, Line); // header
		while (std::getline(In, Line))
		{
			const std::vector<std::string> Fields = SplitTabs(Line);
			// Blank and short rows are passed over without a message; the length check also guards
			// the index accesses below.
			if (Fields.size() < 3)
			{
				continue;
			}
			FCorpusFile File;
			File.Name = Fields[0];
			File.Path = Dir + "/" + Fields[0];
			File.bSubset = Fields[1] == "subset";
			File.Reasons = Fields[2];
			OutFiles.push_back(File);
		}
		// An empty list counts as a failure, so that a run with nothing to compare does not pass
		// as a good one.
		if (OutFiles.empty())
		{
			OutError = ListPath + " lists no file";
			return false;
		}
		return true;
	}

	bool ReadBytes(const std::string& Path, std::string& OutBytes)
	{
		std::ifstream In(Path, std::ios::binary);
		if (!In)
		{
			return false;
		}
		OutBytes.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
		return true;
	}

	// Parses line by line and stops at the first bad line with its number in the message. Entries
	// read before a failure stay in Out, so its content is complete only when the result is true.
	bool ReadExpectedDifferences(const std::string& Path, FExpectedDifferences& Out, std::string& OutError)
	{
		std::ifstream In(Path);
		if (!In)
		{
			OutError = "cannot read " + Path;
			return false;
		}
		std::string Line;
		int LineNumber = 0;
		while (std::getline(In, Line))
		{
			++LineNumber;
			if (Line.empty() || Line[0] == '#')
			{
				continue;
			}
			const std::vector<std::string> Fields = SplitTabs(Line);
			// A line such as "document\tf.xml\t" also ends here, because the split drops the empty
			// last field and leaves two.
			if (Fields.size() != 3 || Fields[1].empty() || Fields[2].empty())
			{
				OutError = Path + ":" + std::to_string(LineNumber) + ": expected three tab-separated fields";
				return false;
			}
			if (Fields[0] == "reason")
			{
				Out.Reasons[Fields[1]] = Fields[2];
				continue;
			}
			// The first field picks the map that the line feeds; both have the same shape, so the
			// key parsing below serves either kind.
			std::map<std::string, std::vector<std::string>>* Files = Fields[0] == "document" ? &Out.DocumentFiles
				: Fields[0] == "streaming"                                                    ? &Out.StreamingFiles
																							  : nullptr;
			if (!Files)
			{
				OutError = Path + ":" + std::to_string(LineNumber) + ": unknown kind '" + Fields[0] + "'";
				return false;
			}
			// Repeated lines for one file add their keys to the same entry, whereas a repeated
			// reason line replaces the earlier explanation.
			std::vector<std::string>& Keys = (*Files)[Fields[1]];
			std::istringstream KeyList(Fields[2]);
			std::string Key;
			// Keys are not trimmed: "a, b" yields "a" and " b", and the second then fails the
			// check for a reason line.
			while (std::getline(KeyList, Key, ','))
			{
				Keys.push_back(Key);
			}
		}
		// Checked after the whole file is read, so a reason line may stand below the file lines
		// that use it.
		for (const auto* Files : {&Out.DocumentFiles, &Out.StreamingFiles})
		{
			for (const auto& [File, Keys] : *Files)
			{
				for (const std::string& Key : Keys)
				{
					if (!Out.Reasons.count(Key))
					{
						OutError = Path + ": " + File + " names the reason '" + Key + "', which has no reason line";
						return false;
					}
				}
			}
		}
		return true;
	}

	// ------------------------------------------------------------------ features --

	static bool IsXmlBlank(char16_t C) { return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n'; }
	static bool IsLineBreak(char16_t C) { return C == u'\r' || C == u'\n'; }

	static bool HasLineBreak(const std::u16string& S) { return S.find_first_of(u"\r\n") != std::u16string::npos; }

	// The line-based rules: a line whose first non-blank characters open the XML declaration (or any
	// "<?xml..." instruction) without its "?>" on that line is emptied whole by the document loader.
	static void FindLineFeatures(const std::u16string& Text, std::set<std::string>& Features)
	{
		size_t Begin = 0;
		// Begin may equal the text size, which handles an empty last line; End is then the size
		// too, and Begin moves past it and ends the loop.
		while (Begin <= Text.size())
		{
			size_t End = Text.find_first_of(u"\r\n", Begin);
			if (End == std::u16string::npos)
			{
				End = Text.size();
			}
			std::u16string Line = Text.substr(Begin, End - Begin);
			size_t First = 0;
			// Skips every character up to the space, control characters included, which is wider
			// than the XML blanks used elsewhere in the scan.
			while (First < Line.size() && Line[First] <= u' ')
			{
				++First;
			}
			Line.erase(0, First);
			if (Line.rfind(u"<?xml", 0) == 0 && Line.find(u"?>") == std::u16string::npos)
			{
				Features.insert("declaration-line");
			}
			// Treats CR LF as one break: "a\r\nb" gives the lines "a" and "b" with no empty line
			// between them.
			if (End < Text.size() && Text[End] == u'\r' && End + 1 < Text.size() && Text[End + 1] == u'\n')
			{
				++End;
			}
			Begin = End + 1;
		}
	}

	// Reads the attribute list of a start tag or processing instruction from I; returns the position of
	// its end ("/>", ">" or "?>") or npos.
	static size_t ScanAttributes(const std::u16string& Text, size_t I, std::set<std::string>& Features)
	{
		const size_t N = Text.size();
		while (I < N)
		{
			while (I < N && IsXmlBlank(Text[I]))
			{
				++I;
			}
			if (I >= N || Text[I] == u'>' || Text[I] == u'/' || Text[I] == u'?')
			{
				return I;
			}
			const size_t NameBegin = I;
			while (I < N && !IsXmlBlank(Text[I]) && Text[I] != u'=' && Text[I] != u'>' && Text[I] != u'/')
			{
				++I;
			}
			// Blanks, '>' and '/' are excluded by now, so an empty name means a stray '='. Giving
			// up here also keeps the loop from standing still.
			if (I == NameBegin)
			{
				return std::u16string::npos;
			}
			const size_t BeforeEquals = I;
			while (I < N && IsXmlBlank(Text[I]))
			{
				++I;
			}
			// A name without a value. At least one character was consumed, so the next pass makes
			// progress.
			if (I >= N || Text[I] != u'=')
			{
				Features.insert("unquoted");
				continue;
			}
			if (I != BeforeEquals)
			{
				Features.insert("blank-around-equals");
				if (HasLineBreak(Text.substr(BeforeEquals, I - BeforeEquals)))
				{
					Features.insert("attribute-name-line-break");
				}
			}
			++I;
			const size_t AfterEquals = I;
			while (I < N && IsXmlBlank(Text[I]))
			{
				++I;
			}
			if (I != AfterEquals)
			{
				Features.insert("blank-around-equals");
			}
			if (I >= N || (Text[I] != u'"' && Text[I] != u'\''))
			{
				Features.insert("unquoted");
				continue;
			}
			const char16_t Quote = Text[I];
			// Looks for the same quote character that opened the value, so a '>' or the other kind
			// of quote inside does not end it.
			const size_t Close = Text.find(Quote, I + 1);
			if (Close == std::u16string::npos)
			{
				return std::u16string::npos;
			}
			const std::u16string Value = Text.substr(I + 1, Close - I - 1);
			if (HasLineBreak(Value))
			{
				Features.insert("multi-line-attribute-value");
			}
			// Besides blanks and control characters, a double quote or '>' inside single quotes
			// also raises this feature.
			if (Quote == u'\'' && std::any_of(Value.begin(), Value.end(), [](char16_t C) { return C <= u' ' || C == u'"' || C == u'>'; }))
			{
				Features.insert("single-quoted-value-with-blank");
			}
			if (Value.find(u"<!--") != std::u16string::npos || Value.find(u"-->") != std::u16string::npos)
			{
				Features.insert("comment-marker-in-markup");
			}
			if (Value.find(u"/>") != std::u16string::npos)
			{
				Features.insert("markup-slash-in-value");
			}
			if (Value.find(u'&') != std::u16string::npos)
			{
				Features.insert("reference");
			}
			I = Close + 1;
		}
		return std::u16string::npos;
	}

	std::set<std::string> FindDialectFeatures(const std::u16string& Text)
	{
		std::set<std::string> Features;
		FindLineFeatures(Text, Features);
		const size_t N = Text.size();
		size_t I = 0;
		while (I < N)
		{
			if (Text[I] != u'<')
			{
				// find gives npos, the largest size_t, when no '<' follows, so min turns that into
				// the end of the text.
				const size_t Lt = std::min(Text.find(u'<', I), N);
				const std::u16string Data = Text.substr(I, Lt - I);
				if (Data.find(u'>') != std::u16string::npos)
				{
					Features.insert("gt-in-text");
				}
				if (Data.find(u'"') != std::u16string::npos)
				{
					Features.insert("double-quote-in-text");
				}
				if (Data.find(u"-->") != std::u16string::npos)
				{
					Features.insert("comment-marker-in-markup");
				}
				if (Data.find(u'&') != std::u16string::npos)
				{
					Features.insert("reference");
				}
				I = Lt;
				continue;
			}
			if (Text.compare(I, 4, u"<!--") == 0)
			{
				// The search starts behind the opening marker, so the dashes of "<!-->" are not
				// taken for the closing ones.
				const size_t End = Text.find(u"-->", I + 4);
				if (End == std::u16string::npos)
				{
					break;
				}
				if (HasLineBreak(Text.substr(I, End - I)))
				{
					Features.insert("comment-line-break");
				}
				I = End + 3;
				continue;
			}
			if (Text.compare(I, 9, u"<![CDATA[") == 0)
			{
				Features.insert("cdata");
				const size_t End = Text.find(u"]]>", I);
				I = End == std::u16string::npos ? N : End + 3;
				continue;
			}
			if (Text.compare(I, 2, u"<!") == 0)
			{
				Features.insert("doctype");
				// Ends at the first '>', even inside an internal subset. In "<!DOCTYPE a
				// [<!ELEMENT a ANY>]>" the remaining "]>" is then scanned as character data and
				// adds "gt-in-text".
				const size_t End = Text.find(u'>', I);
				I = End == std::u16string::npos ? N : End + 1;
				continue;
			}
			if (Text.compare(I, 2, u"</") == 0)
			{
				size_t J = I + 2;
				while (J < N && !IsXmlBlank(Text[J]) && Text[J] != u'>')
				{
					++J;
				}
				if (J < N && Text[J] != u'>')
				{
					Features.insert("end-tag-blank");
				}
				const size_t End = Text.find(u'>', J);
				I = End == std::u16string::npos ? N : End + 1;
				continue;
			}
			const bool bInstruction = Text.compare(I, 2, u"<?") == 0;
			size_t J = I + (bInstruction ? 2 : 1);
			const size_t NameBegin = J;
			while (J < N && !IsXmlBlank(Text[J]) && Text[J] != u'>' && Text[J] != u'/' && Text[J] != u'?')
			{
				++J;
			}
			// Compares the whole name, so "xml-stylesheet" counts as a processing instruction and
			// the XML declaration does not.
			if (bInstruction && Text.compare(NameBegin, J - NameBegin, u"xml") != 0)
			{
				Features.insert("processing-instruction");
			}
			if (J < N && IsLineBreak(Text[J]))
			{
				Features.insert("element-name-line-break");
			}
			const size_t End = ScanAttributes(Text, J, Features);
			if (End == std::u16string::npos)
			{
				break;
			}
			// ScanAttributes may stop on the '/' or '?' before the '>', so the end of the tag
			// still has to be found.
			const size_t Close = Text.find(u'>', End);
			I = Close == std::u16string::npos ? N : Close + 1;
		}
		return Features;
	}

	bool IsWellFormed(const std::string& Bytes)
	{
		// Subset documents are UTF-8 or ASCII, whatever they declare (some declare "ASCII", which the
		// reference does not know by that name).
		XML_Parser Parser = XML_ParserCreate("UTF-8");
		// The last argument marks the buffer as the final piece, so a document that ends with
		// elements still open is an error.
		const bool bOk = XML_Parse(Parser, Bytes.data(), static_cast<int>(Bytes.size()), 1) == XML_STATUS_OK;
		XML_ParserFree(Parser);
		return bOk;
	}

	// ------------------------------------------------------------------- strings --

	std::string ToUtf8(const std::u16string& Text)
	{
		return FString(static_cast<int32>(Text.size()), Text.data()).ToUtf8();
	}

	std::u16string FromUtf8(const std::string& Text)
	{
		const FString S = FString::FromUtf8(Text);
		return std::u16string(*S, static_cast<size_t>(S.Len()));
	}

	std::u16string FromFString(const FString& Text) { return std::u16string(*Text, static_cast<size_t>(Text.Len())); }

	std::string Excerpt(const std::u16string& Text, size_t Max)
	{
		std::u16string Shown;
		for (char16_t C : Text)
		{
			// The limit applies to the escaped form, where a line feed takes two places, so the
			// result can run one over Max before the dots. The test runs before a further
			// character is added, so a text of exactly Max plain characters gets no dots.
			if (Shown.size() >= Max)
			{
				Shown += u"...";
				break;
			}
			if (C == u'\n')
			{
				Shown += u"\\n";
			}
			else if (C == u'\r')
			{
				Shown += u"\\r";
			}
			else if (C == u'\t')
			{
				Shown += u"\\t";
			}
			else
			{
				Shown += C;
			}
		}
		return ToUtf8(Shown);
	}

	// ------------------------------------------------------------------- judging --

	void FTally::Print(const char* Title) const
	{
		// Listed differences are what remains: with 10 compared, 7 equal and 1 unlisted, 2 were
		// listed. This holds as long as every compared document that is not equal goes through
		// Judge exactly once.
		std::printf("[corpus] %s: %d documents compared, %d equal, %d listed differences, %d unlisted, %d not compared\n", Title, Compared, Equal,
			Compared - Equal - static_cast<int>(Unlisted.size()), static_cast<int>(Unlisted.size()), Skipped);
		for (const auto& [Reason, Count] : ListedByReason)
		{
			std::printf("[corpus] %s:   listed %-32s %d\n", Title, Reason.c_str(), Count);
		}
		for (const std::string& File : Stale)
		{
			std::printf("[corpus] %s: listed but now equal: %s\n", Title, File.c_str());
		}
		if (!Suggested.empty())
		{
			std::printf("[corpus] %s: candidate lines for expected-differences.txt (check each for a fault first):\n", Title);
			for (const std::string& Line : Suggested)
			{
				std::printf("%s\n", Line.c_str());
			}
		}
		// Pushes the buffered note out now, so it is not lost if the process aborts later.
		std::fflush(stdout);
	}

	// Adds each disagreement to exactly one of ListedByReason and Unlisted, which the sum in Print
	// relies on. Reader becomes the first field of a suggested line, so it has to be a kind that
	// ReadExpectedDifferences accepts.
	void Judge(FTally& Tally, const char* Reader, const std::string& File, const std::map<std::string, std::vector<std::string>>& Listed,
		const std::set<std::string>& Features, const std::string& Difference)
	{
		std::string FeatureList;
		for (const std::string& Feature : Features)
		{
			FeatureList += (FeatureList.empty() ? "" : ",") + Feature;
		}
		const auto Entry = Listed.find(File);
		if (Entry != Listed.end())
		{
			for (const std::string& Key : Entry->second)
			{
				// The first confirmed key in listed order takes the count; returning at once keeps
				// a file with several reasons from being counted twice.
				if (Features.count(Key))
				{
					++Tally.ListedByReason[Key];
					return;
				}
			}
			// No line is suggested here, since the file already has an entry whose reasons need
			// another look.
			Tally.Unlisted.push_back(File + ": listed, but the document shows none of its listed reasons [" + FeatureList + "]: " + Difference);
			return;
		}
		Tally.Unlisted.push_back(File + ": " + Difference + " [" + FeatureList + "]");
		// A "?" keeps the third field from being empty, but the list is rejected with it unless a
		// reason line defines that key.
		Tally.Suggested.push_back(std::string(Reader) + "\t" + File + "\t" + (FeatureList.empty() ? "?" : FeatureList));
	}
}
