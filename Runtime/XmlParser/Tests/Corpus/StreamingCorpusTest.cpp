// The streaming parser against an established streaming parser over the corpus documents that the
// dialect reads fully: every element's text stands directly after its start tag, before any child,
// comment or instruction. Events are compared as one log each, and line numbers separately. Every
// scan path that this machine runs is compared, each through the scanner's internal entry.

#include "CorpusSupport.h"
#include "FastXml.h"
#include "FastXmlScanner.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace CorpusSupport;

namespace
{
	// One event of either parser. Line is -1 for events that carry none.
	struct FEvent
	{
		std::u16string Text;
		int Line = -1;
	};

	// Records the streaming parser's events in the compared form.
	class FRecordingHandler final : public IFastXmlCallback
	{
	public:
		std::vector<FEvent> Events;

		bool OnXmlDeclaration(const char16_t*, int32 Line) override
		{
			Events.push_back({u"D", Line});
			return true;
		}
		bool OnElement(const char16_t* Name, const char16_t* Data, int32 Line) override
		{
			Events.push_back(
				{std::u16string(u"E(") + std::u16string(Name) + (Data ? std::u16string(u"|") + std::u16string(Data) : std::u16string()) + u")", Line});
			return true;
		}
		bool OnAttribute(const char16_t* Name, const char16_t* Value) override
		{
			Events.push_back({u"A(" + std::u16string(Name) + u"=" + NormalizeAttribute(Value) + u")"});
			return true;
		}
		bool OnElementClose(const char16_t* Name) override
		{
			Events.push_back({u"C(" + std::u16string(Name) + u")"});
			return true;
		}
		bool OnComment(const char16_t* Comment) override
		{
			std::u16string Text;
			for (const char16_t* C = Comment; *C; ++C)
			{
				// Line ends as a full parser reports them: CR LF and a lone CR become LF.
				if (*C == u'\r')
				{
					Text += u'\n';
					if (C[1] == u'\n')
					{
						++C;
					}
					continue;
				}
				Text += *C;
			}
			Events.push_back({u"K(" + Text + u")"});
			return true;
		}

		// Values are passed on as written; a full parser normalises their line ends and tabs to spaces.
		static std::u16string NormalizeAttribute(const char16_t* Value)
		{
			std::u16string Text;
			for (const char16_t* C = Value; *C; ++C)
			{
				if (*C == u'\r' && C[1] == u'\n')
				{
					continue;
				}
				Text += (*C == u'\r' || *C == u'\n' || *C == u'\t') ? u' ' : *C;
			}
			return Text;
		}
	};

	// What the streaming parser should report, built from the reference parser's events and the raw bytes.
	struct FReferenceRun
	{
		const std::string* Bytes = nullptr;
		XML_Parser Parser = nullptr;
		std::vector<FEvent> Events;
		// For each line-carrying event (by index), the byte position whose line the scanner reports for it.
		std::vector<std::pair<size_t, long>> LinePositions;
		// Extents of comments, end tags and start tags / instructions / the declaration, in document order.
		std::vector<std::pair<long, long>> Quiet; // line feeds never counted inside
		std::vector<std::pair<long, long>> Tags;  // counted only where whitespace is skipped
		// An element with content waits for the next markup item, which ends its text.
		long PendingElement = -1;
		std::string Text;            // character data since the last markup item
		bool bAfterStartTag = false; // the text is the first text of the open element
		bool bReadsFully = true;

		void EndText(long MarkupBegin)
		{
			const bool bBlank = Text.find_first_not_of(" \t\r\n") == std::string::npos;
			if (bAfterStartTag && PendingElement >= 0)
			{
				FEvent& Element = Events[PendingElement];
				const std::u16string Compacted = Compact(FromUtf8(Text));
				if (!Compacted.empty())
				{
					// "E(name" + "|text" before the closing parenthesis
					Element.Text.insert(Element.Text.size() - 1, u"|" + Compacted);
				}
				LinePositions.push_back({static_cast<size_t>(PendingElement), MarkupBegin});
			}
			else if (!bBlank)
			{
				bReadsFully = false;
			}
			PendingElement = -1;
			bAfterStartTag = false;
			Text.clear();
		}

		// Leading whitespace dropped; each run that begins with a line break becomes one space.
		static std::u16string Compact(const std::u16string& In)
		{
			std::u16string Out;
			size_t I = 0;
			while (I < In.size() && (In[I] == u' ' || In[I] == u'\t' || In[I] == u'\r' || In[I] == u'\n'))
			{
				++I;
			}
			while (I < In.size())
			{
				if (In[I] == u'\r' || In[I] == u'\n')
				{
					while (I < In.size() && (In[I] == u' ' || In[I] == u'\t' || In[I] == u'\r' || In[I] == u'\n'))
					{
						++I;
					}
					Out += u' ';
					continue;
				}
				Out += In[I++];
			}
			return Out;
		}

		long Begin() const { return static_cast<long>(XML_GetCurrentByteIndex(Parser)); }
		long End() const { return Begin() + XML_GetCurrentByteCount(Parser); }
	};

	void XMLCALL OnStart(void* User, const XML_Char* Name, const XML_Char** Attributes)
	{
		FReferenceRun& Run = *static_cast<FReferenceRun*>(User);
		Run.EndText(Run.Begin());
		const long Begin = Run.Begin();
		const long End = Run.End();
		Run.Tags.push_back({Begin, End});
		const bool bEmpty = End >= 2 && (*Run.Bytes)[End - 2] == '/';
		Run.Events.push_back({u"E(" + FromUtf8(Name) + u")"});
		const long Index = static_cast<long>(Run.Events.size()) - 1;
		for (const XML_Char** A = Attributes; *A; A += 2)
		{
			Run.Events.push_back({u"A(" + FromUtf8(A[0]) + u"=" + FromUtf8(A[1]) + u")"});
		}
		if (bEmpty)
		{
			Run.LinePositions.push_back({static_cast<size_t>(Index), End});
		}
		else
		{
			Run.PendingElement = Index;
			Run.bAfterStartTag = true;
		}
	}

	void XMLCALL OnEnd(void* User, const XML_Char* Name)
	{
		FReferenceRun& Run = *static_cast<FReferenceRun*>(User);
		const long Begin = Run.Begin();
		const long End = Run.End();
		if (End > Begin)
		{
			Run.EndText(Begin);
			Run.Quiet.push_back({Begin, End});
		}
		Run.Events.push_back({u"C(" + FromUtf8(Name) + u")"});
	}

	void XMLCALL OnData(void* User, const XML_Char* Data, int Length)
	{
		static_cast<FReferenceRun*>(User)->Text.append(Data, static_cast<size_t>(Length));
	}

	void XMLCALL OnComment(void* User, const XML_Char* Data)
	{
		FReferenceRun& Run = *static_cast<FReferenceRun*>(User);
		Run.EndText(Run.Begin());
		Run.Quiet.push_back({Run.Begin(), Run.End()});
		std::string Text(Data);
		Text.erase(0, Text.find_first_not_of(' ') == std::string::npos ? Text.size() : Text.find_first_not_of(' '));
		Run.Events.push_back({u"K(" + FromUtf8(Text) + u")"});
	}

	void XMLCALL OnInstruction(void* User, const XML_Char*, const XML_Char*)
	{
		// The dialect reports instructions as elements; documents holding one are not compared.
		FReferenceRun& Run = *static_cast<FReferenceRun*>(User);
		Run.EndText(Run.Begin());
		Run.bReadsFully = false;
	}

	void XMLCALL OnDeclaration(void* User, const XML_Char*, const XML_Char*, int)
	{
		FReferenceRun& Run = *static_cast<FReferenceRun*>(User);
		Run.Tags.push_back({Run.Begin(), Run.End()});
		Run.Events.push_back({u"D"});
		Run.LinePositions.push_back({Run.Events.size() - 1, Run.End()});
	}

	// Whether the line feed at Pos inside a start tag (from Begin) stands where the scanner skips
	// whitespace: after the name and between attributes, and after "=". Names, the stretch before "="
	// and quoted values do not count.
	std::vector<bool> CountedInTag(const std::string& Bytes, long Begin, long End)
	{
		std::vector<bool> Counted(static_cast<size_t>(End - Begin), false);
		long I = Begin + 1;
		if (I < End && Bytes[I] == '?')
		{
			++I;
		}
		while (I < End && Bytes[I] != ' ' && Bytes[I] != '\t' && Bytes[I] != '>')
		{
			++I;
		}
		while (I < End)
		{
			while (I < End && (Bytes[I] == ' ' || Bytes[I] == '\t' || Bytes[I] == '\r' || Bytes[I] == '\n'))
			{
				Counted[I - Begin] = true;
				++I;
			}
			if (I >= End || Bytes[I] == '/' || Bytes[I] == '>' || Bytes[I] == '?')
			{
				break;
			}
			while (I < End && Bytes[I] != '=')
			{
				++I;
			}
			++I;
			while (I < End && (Bytes[I] == ' ' || Bytes[I] == '\t' || Bytes[I] == '\r' || Bytes[I] == '\n'))
			{
				Counted[I - Begin] = true;
				++I;
			}
			if (I >= End)
			{
				break;
			}
			const char Quote = Bytes[I];
			++I;
			while (I < End && Bytes[I] != Quote)
			{
				++I;
			}
			++I;
		}
		return Counted;
	}

	// The line that the scanner has reached at each byte position: one plus the line feeds before it that
	// it counts (in text and where it skips whitespace, not in comments, end tags, names or values).
	std::vector<int> LinesAt(const FReferenceRun& Run)
	{
		const std::string& Bytes = *Run.Bytes;
		std::vector<char> Kind(Bytes.size() + 1, 'c'); // c counted, q quiet
		for (const auto& [Begin, End] : Run.Quiet)
		{
			for (long I = Begin; I < End; ++I)
			{
				Kind[I] = 'q';
			}
		}
		for (const auto& [Begin, End] : Run.Tags)
		{
			const std::vector<bool> Counted = CountedInTag(Bytes, Begin, End);
			for (long I = Begin; I < End; ++I)
			{
				Kind[I] = Counted[I - Begin] ? 'c' : 'q';
			}
		}
		std::vector<int> Lines(Bytes.size() + 1, 1);
		int Line = 1;
		for (size_t I = 0; I < Bytes.size(); ++I)
		{
			Lines[I] = Line;
			if (Bytes[I] == '\n' && Kind[I] == 'c')
			{
				++Line;
			}
		}
		Lines[Bytes.size()] = Line;
		return Lines;
	}

	bool RunReference(const std::string& Bytes, FReferenceRun& Run, std::string& OutError)
	{
		Run.Bytes = &Bytes;
		// Subset documents are UTF-8 or ASCII, whatever they declare.
		Run.Parser = XML_ParserCreate("UTF-8");
		XML_SetUserData(Run.Parser, &Run);
		XML_SetElementHandler(Run.Parser, OnStart, OnEnd);
		XML_SetCharacterDataHandler(Run.Parser, OnData);
		XML_SetCommentHandler(Run.Parser, OnComment);
		XML_SetProcessingInstructionHandler(Run.Parser, OnInstruction);
		XML_SetXmlDeclHandler(Run.Parser, OnDeclaration);
		const bool bOk = XML_Parse(Run.Parser, Bytes.data(), static_cast<int>(Bytes.size()), 1) == XML_STATUS_OK;
		if (!bOk)
		{
			OutError = std::string("reference parser: ") + XML_ErrorString(XML_GetErrorCode(Run.Parser)) + " on line " +
				std::to_string(XML_GetCurrentLineNumber(Run.Parser));
		}
		Run.EndText(static_cast<long>(Bytes.size()));
		XML_ParserFree(Run.Parser);
		Run.Parser = nullptr;
		if (bOk)
		{
			const std::vector<int> Lines = LinesAt(Run);
			for (const auto& [Index, Position] : Run.LinePositions)
			{
				Run.Events[Index].Line = Lines[static_cast<size_t>(Position)];
			}
		}
		return bOk;
	}

	std::string DescribeEvent(const std::vector<FEvent>& Events, size_t I)
	{
		return I < Events.size() ? Excerpt(Events[I].Text) : std::string("(none)");
	}

	namespace EScanPath = FastXmlScanner::EScanPath;

	// Every scan path that this build has and this processor runs, scalar first.
	std::vector<EScanPath::Type> AvailablePaths()
	{
		std::vector<EScanPath::Type> Paths;
		for (int32 Index = EScanPath::Scalar; Index < EScanPath::Count; ++Index)
		{
			if (FastXmlScanner::HasScanPath(static_cast<EScanPath::Type>(Index)))
			{
				Paths.push_back(static_cast<EScanPath::Type>(Index));
			}
		}
		return Paths;
	}
}

class FFastXmlCorpus : public FCorpusTestBase
{
};

TEST_F(FFastXmlCorpus, FullyReadSubsetDocumentsGiveTheReferenceEvents)
{
	const std::vector<EScanPath::Type> Paths = AvailablePaths();
	std::vector<FTally> Tallies(Paths.size());
	for (const FCorpusFile& File : Files)
	{
		if (!File.bSubset)
		{
			continue;
		}
		SCOPED_TRACE(File.Name);
		std::string Bytes;
		ASSERT_TRUE(ReadBytes(File.Path, Bytes));
		FReferenceRun Reference;
		std::string ReferenceError;
		const bool bReferenceOk = RunReference(Bytes, Reference, ReferenceError);
		if (bReferenceOk && !Reference.bReadsFully)
		{
			for (FTally& Tally : Tallies)
			{
				++Tally.Skipped;
			}
			continue;
		}
		const FString Path = FString::FromUtf8(File.Path);
		FString Decoded;
		FFileHelper::LoadFileToString(Decoded, *Path);
		std::set<std::string> Features = FindDialectFeatures(FromFString(Decoded));
		if (!bReferenceOk)
		{
			Features.insert("not-well-formed");
		}

		for (size_t PathIndex = 0; PathIndex < Paths.size(); ++PathIndex)
		{
			FTally& Tally = Tallies[PathIndex];
			++Tally.Compared;
			FRecordingHandler Handler;
			FText ErrorText;
			int32 ErrorLine = 0;
			const bool bOk = FastXmlScanner::ParseXmlFile(&Handler, *Path, nullptr, nullptr, false, false, ErrorText, ErrorLine, Paths[PathIndex]);

			std::string Difference = ReferenceError;
			if (bReferenceOk)
			{
				size_t I = 0;
				while (I < Handler.Events.size() && I < Reference.Events.size() && Handler.Events[I].Text == Reference.Events[I].Text)
				{
					++I;
				}
				if (I < Handler.Events.size() || I < Reference.Events.size())
				{
					Difference = "event " + std::to_string(I) + ": " + DescribeEvent(Handler.Events, I) + " where the reference has " +
						DescribeEvent(Reference.Events, I);
				}
				if (!bOk)
				{
					Difference += (Difference.empty() ? "" : "; ") + std::string("the parse fails: ") + ErrorText.ToString().ToUtf8() + " on line " +
						std::to_string(ErrorLine);
				}
				for (size_t L = 0; Difference.empty() && L < Handler.Events.size(); ++L)
				{
					if (Handler.Events[L].Line != Reference.Events[L].Line)
					{
						Difference = "event " + std::to_string(L) + " " + Excerpt(Handler.Events[L].Text, 40) + " on line " +
							std::to_string(Handler.Events[L].Line) + " where the dialect's line count gives " + std::to_string(Reference.Events[L].Line);
					}
				}
			}
			if (Difference.empty())
			{
				++Tally.Equal;
				if (Listed.StreamingFiles.count(File.Name))
				{
					Tally.Stale.push_back(File.Name);
				}
				continue;
			}
			Judge(Tally, "streaming", File.Name, Listed.StreamingFiles, Features, Difference);
		}
	}
	for (size_t PathIndex = 0; PathIndex < Paths.size(); ++PathIndex)
	{
		const std::string Title = std::string("streaming parser, ") + FastXmlScanner::ScanPathName(Paths[PathIndex]) + " path";
		Tallies[PathIndex].Print(Title.c_str());
		for (const std::string& Line : Tallies[PathIndex].Unlisted)
		{
			ADD_FAILURE() << Title << ": unlisted difference: " << Line;
		}
	}
}
