// The streaming parser through its public entry: event logs, failures and messages, files, slow
// tasks, progress and cancellation, limits and allocation.

#include "FastXmlCases.h"
#include "CoreTestFileBytes.h"
#include "FastXmlTestSupport.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace FastXmlTest;

namespace
{
	// What one parse gave, gathered so that a table row can be compared in one place. Line starts
	// at -1, which is no line number, so a parse that never writes its line cannot pass for one
	// that reported one.
	struct FParseResult
	{
		bool bResult = false;
		FText Message;
		int32 Line = -1;
		std::string Events;
		std::string Feedback;
	};

	// Parses the caller's own buffer with no copy in between, so the parser's writes land in it.
	// Tests that inspect the buffer afterwards, or that place it between guard pages, must come
	// through here rather than through ParseText. The buffer has to be writable and end in a NUL.
	FParseResult ParseBuffer(char16_t* Buffer, EFailOn FailOn = EFailOn::Nothing, FFeedbackLog* Feedback = nullptr)
	{
		FParseResult Result;
		FEventLog Log(FailOn);
		// A message is planted beforehand so that a parse expected to leave none must actually
		// clear it; ExpectMessage with an empty key fails on the leftover text.
		Result.Message = FText::FromString(FString(u"stale message"));
		Result.bResult = FFastXml::ParseXmlFile(&Log, nullptr, Buffer, Feedback, true, true, Result.Message, Result.Line);
		Result.Events = Log.Log;
		if (Feedback != nullptr)
		{
			Result.Feedback = Feedback->Log;
		}
		return Result;
	}

	// Text is taken by value because the scan overwrites what it reads. The writes go to this
	// copy, so a caller can parse the same document again and again, and the result holds its own
	// strings when the copy dies.
	FParseResult ParseText(std::u16string Text, EFailOn FailOn = EFailOn::Nothing, FFeedbackLog* Feedback = nullptr)
	{
		return ParseBuffer(Text.data(), FailOn, Feedback);
	}

	// Compares all four outcomes with expectations that do not stop the test, so one run shows the
	// events together with the message and line that went with them.
	void ExpectCase(const FScanCase& Case, const FParseResult& Result)
	{
		EXPECT_EQ(Result.Events, Case.Events);
		EXPECT_EQ(Result.bResult, Case.bResult);
		ExpectMessage(Result.Message, Case.Key);
		EXPECT_EQ(Result.Line, Case.Line);
	}

	// A folder of its own for the file cases, removed afterwards.
	class FFastXmlFile : public FFileFolderTest
	{
	};

	// Claims that every file exists, so that loading is what fails.
	class FEverythingExists : public IPlatformFile
	{
	public:
		bool FileExists(const TCHAR*) override { return true; }
		bool DirectoryExists(const TCHAR*) override { return false; }
		// A size of -1 together with FileExists returning true gets the parser past its existence
		// check and into a load that cannot succeed.
		int64 FileSize(const TCHAR*) override { return -1; }
	};

	std::u16string Nested(int32 Depth, const std::u16string& Inner)
	{
		std::u16string Doc;
		for (int32 Index = 0; Index < Depth; ++Index)
		{
			Doc += u"<e>\n";
		}
		Doc += Inner;
		for (int32 Index = 0; Index < Depth; ++Index)
		{
			Doc += u"</e>";
		}
		return Doc;
	}

	// A document of Records records, each with a comment, attributes, short and multi-line texts.
	std::u16string MakeDocument(int32 Records)
	{
		// The counts here are relied on by other tests. A record gives 12 events (a comment, four
		// elements opened and closed, three attributes) and four start tags; the document adds the
		// declaration and the root, which is three more events and two more start tags.
		std::u16string Doc = u"<?xml version=\"1.0\"?>\n<root>\n";
		for (int32 Index = 0; Index < Records; ++Index)
		{
			// The id is a single digit, Index modulo 10, so every record has the same length and
			// the document grows strictly in proportion to Records.
			Doc += u"  <!-- record -->\n  <record id=\"" + std::u16string(1, static_cast<char16_t>(u'0' + Index % 10)) +
				u"\" type='t'>\n    <name>Some name</name>\n    <note>first line\n      second line</note>\n    <empty a=\"1\"/>\n  </record>\n";
		}
		Doc += u"</root>\n";
		return Doc;
	}
}

// ---- The scan ---------------------------------------------------------------------------------------

TEST(FFastXmlScan, GivesEventLogForEachDocument)
{
	for (const FScanCase& Case : ScanCases)
	{
		SCOPED_TRACE(Case.Name);
		ExpectCase(Case, ParseText(Case.Input));
	}
}

TEST(FFastXmlScan, StaysInsideBuffersWithGuardPagesOnBothSides)
{
	// Both placements are needed, because each text touches only one guard page: FlushEnd faults
	// on a read past the NUL, FlushStart on a read before the first code unit.
	for (const FGuardedText::EPlacement Placement : {FGuardedText::EPlacement::FlushEnd, FGuardedText::EPlacement::FlushStart})
	{
		for (const FScanCase& Case : ScanCases)
		{
			SCOPED_TRACE(std::string(Case.Name) + " " + PlacementName(Placement));
			// A new mapping is made for every case, since the parse before has overwritten the
			// last one. The expectations are the same as for an ordinary buffer, so the placement
			// must not change any result.
			FGuardedText Text(Case.Input, Placement);
			ExpectCase(Case, ParseBuffer(Text.Get()));
		}
	}
}

TEST(FFastXmlScan, RewritesTheCallersBufferInPlace)
{
	std::u16string Text = u"<a b=\"1\">x\n y</a>";
	// ParseText would not do here: it would scan its own copy and leave Text as it was.
	const FParseResult Result = ParseBuffer(Text.data());
	EXPECT_TRUE(Result.bResult);
	EXPECT_EQ(Result.Events, R"(E(a,"x y",2) A(b,"1") C(a))");
	// NULs after the name, the attribute name, the value, the compacted text and the closing name;
	// the text moved down and its "<" stays where it was.
	const std::u16string Expected(u"<a\0b\0\"1\0>x y\0</a\0", 17);
	// The length is passed explicitly because the literal contains NULs and would otherwise end at
	// the first one. The text "x\n y" shrinks from four units to "x y", so its NUL takes the unit
	// the old "y" had, just before the unmoved "<", and the total stays 17.
	EXPECT_EQ(Text, Expected);
}

// A document type declaration is passed over as written: nothing in it is cut, not even the comment of
// its internal subset, and the scan writes only after it.
TEST(FFastXmlScan, LeavesTheDocumentTypeAsWritten)
{
	std::u16string Text = u"<!DOCTYPE r [<!-- c -->]>\n<r/>";
	const FParseResult Result = ParseBuffer(Text.data());
	EXPECT_TRUE(Result.bResult);
	EXPECT_EQ(Result.Events, "E(r,null,2) C(r)");
	const std::u16string Expected(u"<!DOCTYPE r [<!-- c -->]>\n<r\0\0", 30);
	EXPECT_EQ(Text, Expected);
}

TEST(FFastXmlScan, HandlerFalseStopsTheParse)
{
	// The document raises each kind of event once before "<b/>", so every row's log is a longer
	// prefix of the same sequence, and a parse that carried on after a refusal would show further
	// events.
	const std::u16string Doc = u"<?xml version=\"1.0\"?><a x=\"1\"><!--c--></a><b/>";
	// The refused event is itself in the log, since the handler records before it returns false.
	// Refusing an element, attribute or comment sets a message of its own; refusing the
	// declaration or a close returns false with an empty message.
	struct FRow
	{
		EFailOn FailOn;
		const char* Events;
		const char16_t* Key;
	} Rows[] = {
		{EFailOn::Declaration, "D(1)", u""},
		{EFailOn::Element, "D(1) E(a,null,1)", u"UserAbortedOnElement"},
		{EFailOn::Attribute, R"(D(1) E(a,null,1) A(x,"1"))", u"UserAbortedOnAttribute"},
		{EFailOn::Comment, R"(D(1) E(a,null,1) A(x,"1") K("c"))", u"UserAbortedOnComment"},
		{EFailOn::ElementClose, R"(D(1) E(a,null,1) A(x,"1") K("c") C(a))", u""},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Events);
		const FParseResult Result = ParseText(Doc, Row.FailOn);
		EXPECT_FALSE(Result.bResult);
		EXPECT_EQ(Result.Events, Row.Events);
		ExpectMessage(Result.Message, Row.Key);
		EXPECT_EQ(Result.Line, 1);
	}
	// An empty element's close and a top-level comment.
	FParseResult Result = ParseText(u"<b x=\"1\"/><c/>", EFailOn::ElementClose);
	EXPECT_FALSE(Result.bResult);
	EXPECT_EQ(Result.Events, R"(E(b,null,1) A(x,"1") C(b))");
	ExpectMessage(Result.Message, u"");
	Result = ParseText(u"<!--c--><r/>", EFailOn::Comment);
	EXPECT_EQ(Result.Events, R"(K("c"))");
	ExpectMessage(Result.Message, u"UserAbortedOnComment");
}

TEST(FFastXmlScan, AcceptsMaximumNestingAndRefusesDeeper)
{
	struct FRow
	{
		const char* Name;
		int32 Depth;
		const char16_t* Inner;
		bool bResult;
		const char16_t* Key;
		int32 Line;
		int32 Events;
	} Rows[] = {
		{"MaximumDepth", 2048, u"", true, u"", 2049, 4096},
		{"OneElementTooDeep", 2049, u"", false, u"ElementStackOverflow", 2049, 2048},
		{"EmptyElementTooDeep", 2048, u"<x/>", false, u"ElementStackOverflow", 2049, 2048},
		{"ProcessingInstructionTooDeep", 2048, u"<?pi?>", false, u"ElementStackOverflow", 2049, 2048},
		{"DeclarationAtMaximumDepth", 2048, u"<?xml?>", true, u"", 2049, 4097},
		{"FarTooDeep", 100000, u"", false, u"ElementStackOverflow", 2049, 2048},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		std::u16string Doc = Nested(Row.Depth, Row.Inner);
		FEventLog Log;
		FText Message;
		int32 Line = 0;
		EXPECT_EQ(FFastXml::ParseXmlFile(&Log, nullptr, Doc.data(), nullptr, false, false, Message, Line), Row.bResult);
		ExpectMessage(Message, Row.Key);
		EXPECT_EQ(Line, Row.Line);
		EXPECT_EQ(Log.Count, Row.Events);
	}
}

TEST(FFastXmlScan, Reports1024AttributesAndRefuses1025)
{
	// The two counts sit on either side of the limit. At 1025 the expected log is wholly empty,
	// without even the element, because an element is reported only once its attributes have been
	// read.
	for (const int32 Attributes : {1024, 1025})
	{
		SCOPED_TRACE(Attributes);
		std::u16string Doc = u"<a";
		std::string Expected = "E(a,null,1)";
		for (int32 Index = 0; Index < Attributes; ++Index)
		{
			const std::string Name = std::string("n").append(std::to_string(Index));
			Doc += u" ";
			// The digits and the letter are ASCII, so copying the chars one by one into UTF-16
			// units gives the same name.
			Doc.append(Name.begin(), Name.end()).append(u"=\"v\"");
			Expected += std::string(" A(") + Name + ",\"v\")";
		}
		Doc += u"/>";
		Expected += " C(a)";
		const FParseResult Result = ParseText(Doc);
		EXPECT_EQ(Result.bResult, Attributes == 1024);
		EXPECT_EQ(Result.Events, Attributes == 1024 ? Expected : "");
		ExpectMessage(Result.Message, Attributes == 1024 ? u"" : u"TooManyAttributes");
	}
}

TEST(FFastXmlScan, CompactsLongMultiLineTextWithinTheElement)
{
	std::u16string Doc = u"<a>";
	std::string Expected;
	for (int32 Index = 0; Index < 200000; ++Index)
	{
		// Each line break with its three spaces must collapse into one space, so eight units
		// become the five of "word ". The space after the last word is kept as well.
		Doc += u"word\n   ";
		Expected += "word ";
	}
	Doc += u"</a><b>tail</b>";
	FEventLog Log;
	FText Message;
	int32 Line = 0;
	std::u16string Wrapped = u"<r>" + Doc + u"</r>";
	EXPECT_TRUE(FFastXml::ParseXmlFile(&Log, nullptr, Wrapped.data(), nullptr, false, false, Message, Line));
	EXPECT_EQ(Log.Log, "E(r,null,1) E(a,\"" + Expected + "\",200001) C(a) E(b,\"tail\",200001) C(b) C(r)");
}

// Each comment without an end is read again as markup from its text; the search for "-->" must not
// run to the end of the text once per comment (that would take hours here).
TEST(FFastXmlScan, ReadsManyUnendedCommentsWithoutRescanning)
{
	// Each "<!--x/>" is a comment without end, read again from "x/>" as an empty element.
	std::u16string Doc;
	for (int32 Index = 0; Index < 200000; ++Index)
	{
		Doc += u"<!--x/>";
	}
	// The short form checks the exact events; the long document then needs only a count, two
	// events for each of its 200000 pieces.
	EXPECT_EQ(ParseText(u"<!--x/><!--x/>").Events, "E(x,null,1) C(x) E(x,null,1) C(x)");
	FEventLog Log;
	FText Message;
	int32 Line = 0;
	EXPECT_TRUE(FFastXml::ParseXmlFile(&Log, nullptr, Doc.data(), nullptr, false, false, Message, Line));
	EXPECT_EQ(Log.Count, 400000);
}

// ---- The entry: arguments and files -------------------------------------------------------------------

TEST(FFastXmlParse, RefusesMissingInputBeforeAnyTask)
{
	// An array rather than a literal, because the contents parameter is a pointer to writable
	// text.
	char16_t EmptyContents[] = u"";
	// Null and empty count alike as not supplied, for the path and for the contents, so all four
	// combinations must give the same message.
	struct FRow
	{
		const char* Name;
		const char16_t* Path;
		char16_t* Contents;
	} Rows[] = {
		{"NullPathNullContents", nullptr, nullptr},
		{"EmptyPathNullContents", u"", nullptr},
		{"NullPathEmptyContents", nullptr, EmptyContents},
		{"EmptyPathEmptyContents", u"", EmptyContents},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		FEventLog Log;
		FFeedbackLog Feedback;
		FText Message;
		int32 Line = 0;
		EXPECT_FALSE(FFastXml::ParseXmlFile(&Log, Row.Path, Row.Contents, &Feedback, true, true, Message, Line));
		ExpectMessage(Message, u"NoFileNameOrContentsPassedIn");
		EXPECT_EQ(Line, 1);
		EXPECT_EQ(Log.Log, "");
		// An empty feedback log means the refusal comes before any slow task is begun, so there is
		// none to end.
		EXPECT_EQ(Feedback.Log, "");
	}
}

TEST(FFastXmlParse, EmptyPathParsesContents)
{
	std::u16string Text = u"<r>t</r>";
	FEventLog Log;
	FText Message;
	int32 Line = 0;
	// With an empty path the contents are parsed directly, just as with a null one.
	EXPECT_TRUE(FFastXml::ParseXmlFile(&Log, u"", Text.data(), nullptr, false, false, Message, Line));
	EXPECT_EQ(Log.Log, R"(E(r,"t",1) C(r))");
}

TEST(FFastXmlParse, SuccessClearsTheCallersMessage)
{
	std::u16string Text = u"<a>\n</a>\n";
	const FParseResult Result = ParseBuffer(Text.data());
	EXPECT_TRUE(Result.bResult);
	ExpectMessage(Result.Message, u"");
	EXPECT_EQ(Result.Line, 3);
}

TEST_F(FFastXmlFile, ParsesFilesAndReportsEachFileFailure)
{
	// The feedback column tells how far each file got. A missing file starts no task, an empty one
	// ends the loading task without starting the processing one, and the loading task never offers
	// a cancel button. Progress counts UTF-16 units of the decoded text, not bytes: "café" is 4
	// units though 5 bytes, so the document measures 9 + 4 + 4 = 17.
	struct FRow
	{
		const char* Name;
		const char* Bytes; // null: no file is written
		const char* Events;
		bool bResult;
		const char16_t* Key;
		int32 Line;
		const char* Feedback;
	} Rows[] = {
		{"Missing", nullptr, "", false, u"FileNotFound", 1, ""},
		{"Empty", "", "", false, u"LoadedXMLFileWasEmpty", 1, "Begin(Loading XML file...,1,0) End"},
		{"ByteOrderMarkOnly", "\xEF\xBB\xBF", "", false, u"LoadedXMLFileWasEmpty", 1, "Begin(Loading XML file...,1,0) End"},
		{"WhitespaceOnly", " \n\t\n ", "", true, u"", 3,
			"Begin(Loading XML file...,1,0) End Begin(Processing XML file...,1,1) Q End"},
		{"Document", "<a x=\"1\">caf\xC3\xA9</a>", R"(E(a,"café",1) A(x,"1") C(a))", true, u"", 1,
			"Begin(Loading XML file...,1,0) End Begin(Processing XML file...,1,1) P(9,17) Q Q End"},
		{"ScanFailure", "<a>\n<b>", "E(a,null,2)", false, u"ElementDataNotTerminated", 2,
			"Begin(Loading XML file...,1,0) End Begin(Processing XML file...,1,1) P(3,7) Q P(7,7) End"},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		const std::string FileName = std::string(Row.Name) + ".xml";
		// For the missing file only the path is built. The folder is emptied before each test, so
		// nothing of that name can be there.
		const std::u16string Path = Row.Bytes != nullptr ? Write(FileName, Row.Bytes) : PathOf(FileName);
		FEventLog Log;
		FFeedbackLog Feedback;
		FText Message;
		int32 Line = 0;
		EXPECT_EQ(FFastXml::ParseXmlFile(&Log, Path.c_str(), nullptr, &Feedback, true, true, Message, Line), Row.bResult);
		EXPECT_EQ(Log.Log, Row.Events);
		ExpectMessage(Message, Row.Key);
		EXPECT_EQ(Line, Row.Line);
		EXPECT_EQ(Feedback.Log, Row.Feedback);
		// The depth is back to zero on failures too, and it never passes one, because loading ends
		// before processing begins.
		EXPECT_EQ(Feedback.GetSlowTaskDepth(), 0);
		EXPECT_LE(Feedback.MaxDepth, 1);
	}
}

// By path every document of the case table, written as UTF-8, gives what it gives from a buffer.
TEST_F(FFastXmlFile, ReadsEachDocumentOfTheCaseTableByPath)
{
	for (const FScanCase& Case : ScanCases)
	{
		SCOPED_TRACE(Case.Name);
		// The table holds UTF-16 text, so it is encoded for the disk and the parser must decode it
		// back to the same units for the events and line numbers to agree.
		const std::u16string Path = Write(std::string(Case.Name) + ".xml", FString(Case.Input).ToUtf8());
		FEventLog Log;
		FParseResult Result;
		Result.bResult = FFastXml::ParseXmlFile(&Log, Path.c_str(), nullptr, nullptr, false, false, Result.Message, Result.Line);
		Result.Events = Log.Log;
		ExpectCase(Case, Result);
	}
}

TEST_F(FFastXmlFile, ReportsFileThatExistsButCannotBeLoaded)
{
	FEverythingExists Platform;
	FPlatformFileManager::Get().SetPlatformFile(&Platform);
	FEventLog Log;
	FFeedbackLog Feedback;
	FText Message;
	int32 Line = 0;
	const std::u16string Path = PathOf("not-there.xml");
	const bool bResult = FFastXml::ParseXmlFile(&Log, Path.c_str(), nullptr, &Feedback, false, true, Message, Line);
	// Platform is a local of this test, so the manager has to let go of it before it goes out of
	// scope. The outcome is kept in bResult and checked only after that.
	FPlatformFileManager::Get().SetPlatformFile(nullptr);
	EXPECT_FALSE(bResult);
	ExpectMessage(Message, u"ErrorReadingFile");
	EXPECT_EQ(Line, 1);
	EXPECT_EQ(Log.Log, "");
	// The caller allowed cancelling, yet the loading task is begun with that flag off; no
	// processing task follows a failed load.
	EXPECT_EQ(Feedback.Log, "Begin(Loading XML file...,0,0) End");
}

TEST_F(FFastXmlFile, PathWinsOverContentsWhichStayUntouched)
{
	const std::u16string Path = Write("both.xml", "<f a=\"1\"/>");
	std::u16string Contents = u"<c b=\"2\">x</c>";
	const std::u16string Original = Contents;
	FEventLog Log;
	FText Message;
	int32 Line = 0;
	EXPECT_TRUE(FFastXml::ParseXmlFile(&Log, Path.c_str(), Contents.data(), nullptr, false, false, Message, Line));
	EXPECT_EQ(Log.Log, R"(E(f,null,1) A(a,"1") C(f))");
	// The parse writes into the text it loaded from the file, so the caller's buffer must come
	// back equal to the copy taken before.
	EXPECT_EQ(Contents, Original);
}

TEST_F(FFastXmlFile, ParsesEachEncodingAndChunkEdgeAsTheLoadedText)
{
	// By path the file is decoded as the host decodes a whole buffer of its bytes: UTF-16 of either
	// byte order (an odd last byte as U+FFFD), and UTF-8 read in chunks of 256 KiB with sequences cut
	// at a chunk's end. Each parse must give what that text gives from a buffer.
	const auto Utf16 = [](const std::u16string& Units, bool bLittleEndian, const char* Trailing) {
		// Trailing is appended as raw bytes after the encoded units, so a single "z" leaves half a
		// unit at the end of the file.
		return CoreTest::Utf16FileBytes(Units, bLittleEndian) + Trailing;
	};
	// The loop reads the three bytes that may be a mark first, then whole chunks: a chunk ends at
	// file offset 3 + 256 KiB. Pieces start from 7 bytes before that end to 1 byte before it.
	constexpr size_t ChunkEnd = 3 + 256 * 1024;
	const auto AtChunkEnd = [](const std::string& Head, size_t Before, const std::string& Piece) {
		// The filler is sized so that Piece starts exactly Before bytes ahead of the chunk's end.
		// With no Head and Before 1 it is 262147 - 1 - 0 - 3 = 262143 bytes, which puts Piece at
		// offset 262146: the first byte of a sequence ends one chunk and the second opens the
		// next. A Head of three bytes shortens the filler by three.
		return Head + "<a>" + std::string(ChunkEnd - Before - Head.size() - 3, 'x') + Piece + "</a>\n";
	};
	struct FRow
	{
		std::string Name;
		std::string Bytes;
		bool bResult;
		const char16_t* Key;
	};
	// A mark alone counts as an empty file, but a mark with one odd byte has text and is parsed.
	// In the pair row a two-byte mark, "<a>" and 131069 units of filler take 262146 bytes, so the
	// chunk's end at 262147 falls inside the first surrogate.
	std::vector<FRow> Rows = {
		{"Utf16LE", Utf16(u"<a x=\"1\">caf\u00e9 \U0001F600</a>", true, ""), true, u""},
		{"Utf16BE", Utf16(u"<a x=\"1\">caf\u00e9 \U0001F600</a>", false, ""), true, u""},
		{"Utf16OddByte", Utf16(u"<a>t</a>", true, "z"), true, u""},
		{"Utf16Unclosed", Utf16(u"<a>\n<b>", false, ""), false, u"ElementDataNotTerminated"},
		{"Utf16MarkOnly", Utf16(u"", true, ""), false, u"LoadedXMLFileWasEmpty"},
		{"Utf16MarkAndOddByte", Utf16(u"", false, "z"), true, u""},
		{"Utf16PairAcrossChunk", Utf16(u"<a>" + std::u16string(ChunkEnd / 2 - 4, u'x') + u"\U0001F600\r\n</a>", true, "z"), true, u""},
	};
	// Whole sequences of two, three and four bytes, two sequences cut short, stray continuation
	// bytes, a byte that UTF-8 never uses, and a line break pair. With starts from 1 to 7 bytes
	// before the edge, each multi-byte piece is split at every inner position and also tried
	// wholly before it.
	const char* const Pieces[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2\x82", "\xF0\x9F\x98", "\x80\x80\x80\x80\x80", "\xFF", "\r\n"};
	for (size_t Before = 1; Before <= 7; ++Before)
	{
		for (size_t Piece = 0; Piece < sizeof(Pieces) / sizeof(Pieces[0]); ++Piece)
		{
			const std::string Suffix = std::to_string(Before) + "-" + std::to_string(Piece);
			Rows.push_back({"Utf8AtChunkEnd-" + Suffix, AtChunkEnd("", Before, Pieces[Piece]), true, u""});
			Rows.push_back({"MarkedUtf8AtChunkEnd-" + Suffix, AtChunkEnd("\xEF\xBB\xBF", Before, Pieces[Piece]), true, u""});
		}
	}
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		const std::u16string Path = Write(Row.Name + ".xml", Row.Bytes);
		FEventLog Log;
		FText Message;
		int32 Line = 0;
		EXPECT_EQ(FFastXml::ParseXmlFile(&Log, Path.c_str(), nullptr, nullptr, false, false, Message, Line), Row.bResult);
		ExpectMessage(Message, Row.Key);
		// The reference is the whole-buffer decode, which shares no loop with the file loads.
		FString Text;
		// Without the reference text there is nothing to compare with, so this assertion ends the
		// test.
		ASSERT_TRUE(FFileHelper::BufferToString(Text, reinterpret_cast<const uint8*>(Row.Bytes.data()), static_cast<int64>(Row.Bytes.size())));
		// An empty text cannot go through ParseText for comparison: empty contents with no path
		// give the missing input message, not the one for an empty file. What is expected is
		// therefore stated here.
		if (Text.IsEmpty())
		{
			EXPECT_EQ(Log.Log, "");
			EXPECT_EQ(Line, 1);
			continue;
		}
		std::u16string Buffer(*Text, static_cast<size_t>(Text.Len()));
		const FParseResult Expected = ParseText(Buffer);
		EXPECT_EQ(Log.Log, Expected.Events);
		EXPECT_EQ(Row.bResult, Expected.bResult);
		EXPECT_EQ(Line, Expected.Line);
	}
}

// ---- Slow tasks, progress and cancellation --------------------------------------------------------------

TEST(FFastXmlFeedback, ReportsProgressAndCancelQueriesOfTheExample)
{
	// 22 code units; start tags end at 3, 8 and 12.
	const std::u16string Example = u"<a>\n<b/>\n<c>t</c>\n</a>";
	ASSERT_EQ(Example.size(), 22u);
	const std::string Begin = "Begin(Processing XML file...,1,1) ";
	// One cancel query follows each start tag and one more follows a scan that succeeded. An
	// element closed right after its tag or text is finished before the query, so cancelling at
	// query 3 still logs the close of "c", while cancelling at query 1 leaves "a" open.
	struct FRow
	{
		int32 CancelAtQuery;
		const char* Feedback;
		const char* Events;
		bool bResult;
		const char16_t* Key;
		int32 Line;
	} Rows[] = {
		{0, "P(3,22) Q P(8,22) Q P(12,22) Q Q End", R"(E(a,null,2) E(b,null,2) C(b) E(c,"t",3) C(c) C(a))", true, u"", 4},
		{1, "P(3,22) Q End", "E(a,null,2)", false, u"UserAbortedOnFile", 2},
		{2, "P(3,22) Q P(8,22) Q End", "E(a,null,2) E(b,null,2) C(b)", false, u"UserAbortedOnFile", 2},
		{3, "P(3,22) Q P(8,22) Q P(12,22) Q End", R"(E(a,null,2) E(b,null,2) C(b) E(c,"t",3) C(c))", false, u"UserAbortedOnFile", 3},
		// Pending only after the last start tag: false with an empty message.
		{4, "P(3,22) Q P(8,22) Q P(12,22) Q Q End", R"(E(a,null,2) E(b,null,2) C(b) E(c,"t",3) C(c) C(a))", false, u"", 4},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.CancelAtQuery);
		FFeedbackLog Feedback(Row.CancelAtQuery);
		const FParseResult Result = ParseText(Example, EFailOn::Nothing, &Feedback);
		EXPECT_EQ(Result.Feedback, Begin + Row.Feedback);
		EXPECT_EQ(Result.Events, Row.Events);
		EXPECT_EQ(Result.bResult, Row.bResult);
		ExpectMessage(Result.Message, Row.Key);
		EXPECT_EQ(Result.Line, Row.Line);
	}
}

TEST(FFastXmlFeedback, PairsSlowTasksOnEveryBufferPath)
{
	// The rows fix when the query is made. A failure inside the element or a refusing handler ends
	// the task without one, though progress was already sent. A mismatched close is still followed
	// by the query, so a pending cancel replaces its message. The last query, after the whole
	// scan, is made only if the scan succeeded, so whitespace alone gives one Q and "<r/>" gives
	// two.
	struct FRow
	{
		const char* Name;
		const char16_t* Input;
		EFailOn FailOn;
		int32 CancelAtQuery;
		bool bShowDialog;
		bool bAllowCancel;
		const char* Feedback;
		const char16_t* Key;
	} Rows[] = {
		{"Success", u"<r/>", EFailOn::Nothing, 0, false, true, "Begin(Processing XML file...,0,1) P(4,4) Q Q End", u""},
		{"FlagsPassedThrough", u"<r/>", EFailOn::Nothing, 0, true, false, "Begin(Processing XML file...,1,0) P(4,4) Q Q End", u""},
		{"WhitespaceOnly", u" \n ", EFailOn::Nothing, 0, true, true, "Begin(Processing XML file...,1,1) Q End", u""},
		{"ScanFailureSkipsCancelQuery", u"<a>", EFailOn::Nothing, 0, true, true, "Begin(Processing XML file...,1,1) P(3,3) End", u"ElementDataNotTerminated"},
		{"FailureAtEnd", u"<a><b/>", EFailOn::Nothing, 0, true, true, "Begin(Processing XML file...,1,1) P(3,7) Q P(7,7) Q End", u"InvalidFileFormat"},
		{"HandlerFalse", u"<r/>", EFailOn::Element, 0, true, true, "Begin(Processing XML file...,1,1) P(4,4) End", u"UserAbortedOnElement"},
		{"CommentFalseAfterText", u"<a>t<!--c--></a>", EFailOn::Comment, 0, true, true, "Begin(Processing XML file...,1,1) P(3,16) End", u"UserAbortedOnComment"},
		{"CancelReplacesCloseMismatch", u"<a></b>", EFailOn::Nothing, 1, true, true, "Begin(Processing XML file...,1,1) P(3,7) Q End", u"UserAbortedOnFile"},
		{"CloseMismatchWithoutCancel", u"<a></b>", EFailOn::Nothing, 0, true, true, "Begin(Processing XML file...,1,1) P(3,7) Q End", u"OpenCloseTagsNotMatched"},
		{"CancelAfterUnendedComment", u"<a>t<!-- x", EFailOn::Nothing, 1, true, true, "Begin(Processing XML file...,1,1) P(3,10) Q End", u"UserAbortedOnFile"},
		{"Declaration", u"<?xml version=\"1.0\"?>", EFailOn::Nothing, 0, true, true, "Begin(Processing XML file...,1,1) P(21,21) Q Q End", u""},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		std::u16string Text = Row.Input;
		FEventLog Log(Row.FailOn);
		FFeedbackLog Feedback(Row.CancelAtQuery);
		FText Message;
		int32 Line = 0;
		FFastXml::ParseXmlFile(&Log, nullptr, Text.data(), &Feedback, Row.bShowDialog, Row.bAllowCancel, Message, Line);
		EXPECT_EQ(Feedback.Log, Row.Feedback);
		EXPECT_EQ(Feedback.GetSlowTaskDepth(), 0);
		ExpectMessage(Message, Row.Key);
	}
}

TEST(FFastXmlFeedback, SendsOneNondecreasingProgressPerStartTag)
{
	std::u16string Doc = MakeDocument(500);
	const int64 Length = static_cast<int64>(Doc.size());
	struct FProgressCheck : public FFeedbackContext
	{
		void UpdateProgress(int32 Numerator, int32 Denominator) override
		{
			// Once false it stays false, so a single step backwards or past the end is remembered
			// until the check after the parse.
			bMonotonic = bMonotonic && Numerator >= Last && Numerator <= Denominator;
			Last = Numerator;
			Denominators.push_back(Denominator);
		}
		int32 Last = 0;
		bool bMonotonic = true;
		std::vector<int32> Denominators;
	} Feedback;
	FEventLog Log;
	FText Message;
	int32 Line = 0;
	EXPECT_TRUE(FFastXml::ParseXmlFile(&Log, nullptr, Doc.data(), &Feedback, false, false, Message, Line));
	// Per record: record, name, note, empty; plus the declaration and the root.
	EXPECT_EQ(Feedback.Denominators.size(), 4u * 500 + 2);
	EXPECT_TRUE(Feedback.bMonotonic);
	for (const int32 Denominator : Feedback.Denominators)
	{
		// Asserts rather than expects, so a wrong denominator is reported once and not for every
		// start tag.
		ASSERT_EQ(Denominator, Length);
	}
}

// ---- Allocation ------------------------------------------------------------------------------------------

namespace
{
	class FAllocationCounter : public IMemoryObserver
	{
	public:
		void OnMalloc(void*, SIZE_T, uint32) override { ++Mallocs; }
		void OnRealloc(void*, void*, SIZE_T, uint32) override { ++Reallocs; }
		// Only a non-null pointer is counted, since freeing null releases no block and would upset
		// the comparison with Mallocs.
		void OnFree(void* Original) override { Frees += Original != nullptr; }
		int32 Mallocs = 0;
		int32 Reallocs = 0;
		int32 Frees = 0;
	};

	// Counts events and allocates nothing.
	class FCountingHandler : public IFastXmlCallback
	{
	public:
		// The comparison is true after any increment, so one expression both counts the event and
		// tells the parser to go on. An event log would not serve here, as its growing strings are
		// work of the handler and not of the parser.
		bool OnXmlDeclaration(const char16_t*, int32) override { return ++Events > 0; }
		bool OnElement(const char16_t*, const char16_t*, int32) override { return ++Events > 0; }
		bool OnAttribute(const char16_t*, const char16_t*) override { return ++Events > 0; }
		bool OnElementClose(const char16_t*) override { return ++Events > 0; }
		bool OnComment(const char16_t*) override { return ++Events > 0; }
		int64 Events = 0;
	};
}

TEST(FFastXmlParse, AllocatesOneBlockWhateverTheDocumentSize)
{
	for (const int32 Records : {1, 1000, 40000})
	{
		SCOPED_TRACE(Records);
		std::u16string Doc = MakeDocument(Records);
		FCountingHandler Handler;
		FText Message;
		int32 Line = 0;
		FAllocationCounter Counter;
		// The observer is in place only around the call, so building the document and reporting a
		// failed check stay out of the counts. It must be removed before Counter goes out of scope
		// at the end of each round.
		FMemory::SetObserver(&Counter);
		const bool bResult = FFastXml::ParseXmlFile(&Handler, nullptr, Doc.data(), nullptr, false, false, Message, Line);
		FMemory::SetObserver(nullptr);
		EXPECT_TRUE(bResult);
		// Guards against a parse that allocates little because it did little. Each record gives 12
		// events and the rest of the document 3, so even one record gives 15, above the bound of
		// 10.
		EXPECT_GT(Handler.Events, 10 * Records);
		EXPECT_EQ(Counter.Mallocs, 1);
		EXPECT_EQ(Counter.Reallocs, 0);
		EXPECT_EQ(Counter.Frees, 1);
	}
}

TEST(FFastXmlEntryDeathTest, NullHandlerIsAFailedCheckBeforeAnythingIsRead)
{
	char16_t Text[] = u"<a/>";
	FText Error;
	int32 Line = 0;
	// The statement runs in a child process, which must die with the failed condition in its error
	// output; the test's own process carries on.
	EXPECT_DEATH(FFastXml::ParseXmlFile(nullptr, nullptr, Text, nullptr, false, false, Error, Line), "Callback != nullptr");
}
