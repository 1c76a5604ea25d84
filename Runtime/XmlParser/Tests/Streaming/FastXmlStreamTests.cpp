// The streamed parse by path against the whole-file parse of the same file: every window size from a
// few code units up, items and UTF-8 sequences across every window end, UTF-16 files, handler stops,
// cancellation, failures and their lines, the growth bound, and the lifetime of the strings passed.

#include "CoreTestFileBytes.h"
#include "FastXmlCases.h"
#include "FastXmlScanner.h"
#include "FastXmlTestSupport.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace FastXmlTest;
namespace EScanPath = FastXmlScanner::EScanPath;

namespace
{
	struct FOutcome
	{
		bool bResult = false;
		std::string Events;
		std::string Message; // namespace, key and text
		int64 Line = -1;
		std::string Feedback;
	};

	std::string Describe(const FText& Message)
	{
		return Show(*Message.GetNamespace()) + "/" + Show(*Message.GetKey()) + "/" + Show(*Message.ToString());
	}

	// The feedback log without its progress values, which count code units by path and bytes streamed.
	std::string WithoutProgress(const std::string& Log)
	{
		std::string Out;
		size_t At = 0;
		while (At < Log.size())
		{
			size_t End = Log.find(' ', At);
			End = End == std::string::npos ? Log.size() : End;
			const std::string Entry = Log.substr(At, End - At);
			if (Entry.rfind("P(", 0) != 0)
			{
				Out += (Out.empty() ? "" : " ") + Entry;
			}
			At = End + 1;
		}
		return Out;
	}

	FOutcome ParseWhole(const std::u16string& Path, EScanPath::Type ScanPath, EFailOn FailOn = EFailOn::Nothing, int32 CancelAt = -1)
	{
		FOutcome Out;
		FEventLog Log(FailOn);
		FFeedbackLog Feedback(CancelAt < 0 ? 0 : CancelAt);
		FText Message;
		int32 Line = 0;
		Out.bResult = FastXmlScanner::ParseXmlFile(&Log, Path.c_str(), nullptr, CancelAt < 0 ? nullptr : &Feedback, false, true, Message, Line, ScanPath);
		Out.Events = Log.Log;
		Out.Message = Describe(Message);
		Out.Line = Line;
		Out.Feedback = WithoutProgress(Feedback.Log);
		return Out;
	}

	FOutcome ParseStreamed(const std::u16string& Path, int64 WindowBytes, EScanPath::Type ScanPath, EFailOn FailOn = EFailOn::Nothing,
		int32 CancelAt = -1, int64 MaxWindowBytes = int64(256) << 20, std::string* OutProgress = nullptr)
	{
		FOutcome Out;
		FEventLog Log(FailOn);
		FFeedbackLog Feedback(CancelAt < 0 ? 0 : CancelAt);
		FText Message;
		FFastXmlStreamOptions Options;
		Options.WindowBytes = WindowBytes;
		Options.MaxWindowBytes = MaxWindowBytes;
		Options.bShowCancelButton = true;
		Out.bResult =
			FastXmlScanner::ParseXmlFileStreamed(&Log, Path.c_str(), CancelAt < 0 ? nullptr : &Feedback, Message, Out.Line, Options, ScanPath);
		Out.Events = Log.Log;
		Out.Message = Describe(Message);
		Out.Feedback = WithoutProgress(Feedback.Log);
		if (OutProgress != nullptr)
		{
			*OutProgress = Feedback.Log;
		}
		return Out;
	}

	void ExpectSame(const FOutcome& Streamed, const FOutcome& Whole)
	{
		EXPECT_EQ(Streamed.Events, Whole.Events);
		EXPECT_EQ(Streamed.bResult, Whole.bResult);
		EXPECT_EQ(Streamed.Message, Whole.Message);
		EXPECT_EQ(Streamed.Line, Whole.Line);
		EXPECT_EQ(Streamed.Feedback, Whole.Feedback);
	}

	std::string Utf8Of(const std::u16string& Text)
	{
		TArray<uint8> Bytes;
		FUtf::Utf16ToUtf8(Text.data(), static_cast<int64>(Text.size()), Bytes);
		return std::string(reinterpret_cast<const char*>(Bytes.GetData()), static_cast<size_t>(Bytes.Num()));
	}

	// The scan paths that this processor runs, each once.
	std::vector<EScanPath::Type> Paths()
	{
		std::vector<EScanPath::Type> Out;
		for (int32 Path = EScanPath::Scalar; Path < EScanPath::Count; ++Path)
		{
			if (FastXmlScanner::HasScanPath(static_cast<EScanPath::Type>(Path)))
			{
				Out.push_back(static_cast<EScanPath::Type>(Path));
			}
		}
		return Out;
	}

	// Items of every kind, with the forms that look back or ahead: a name cut at its "/", the code
	// unit passed over after '<a .../', "<?/" closing tags, unquoted values, stretches before "=",
	// CR LF runs, non-ASCII names and texts (two-, three- and four-byte UTF-8), comments after texts.
	const char16_t* const Mixed =
		u"<?xml version=\"1.0\"?>\r\n<root a=\"1\" b='two'>\n  <!--  a comment -->\n  <item id=\"x\">text\r\n   more</item>\n"
		u"  <e x=\"1\"/?>\n  <f y=\"2\"/>\n  <caf\u00e9 \u540d=\"\u5024\">\u20ac \U0001F600 tail</caf\u00e9>\n"
		u"  <g b c=\"3\" d=4 e=\"5\">t<!-- c --></g>\n  <?p?><h>x<i/></h>\n  <w>\n\n\t</w>\n  <deep><deeper><deepest>z</deepest></deeper></deep>\n"
		u"  <k/><l></l><m>a<n/></m>\n</root>\n<!-- after -->\n";

	// Items before the root that the scan reads as it reads them after it (a comment, processing
	// instructions, one ending '.../>' and one with a text and a closing tag), then a document type
	// over several lines whose internal subset holds quoted ">", a comment and a processing
	// instruction with "]" and ">", then the mixed items.
	const std::u16string WithDocType = std::u16string(u"<?xml version=\"1.0\"?>\n<!-- before -->\n<?pi a=\"1\"/>\n<?p>t</p>\n"
										u"<!DOCTYPE root SYSTEM \"r.dtd\" [\n  <!ENTITY e \"a>b\">\n  <!-- ] > -->\n  <?pi ]>?>\n]>\n") +
		(Mixed + 23);

	class FFastXmlStream : public FFileFolderTest
	{
	};
}

TEST_F(FFastXmlStream, GivesTheWholeFileEventsForEveryCaseAtEveryWindow)
{
	const int64 Windows[] = {16, 18, 20, 22, 26, 30, 34, 40, 48, 64, 100, 256, 4096, int64(1) << 20};
	for (const FScanCase& Case : ScanCases)
	{
		SCOPED_TRACE(Case.Name);
		const std::u16string Path = Write("case.xml", Utf8Of(Case.Input));
		for (const EScanPath::Type ScanPath : Paths())
		{
			SCOPED_TRACE(FastXmlScanner::ScanPathName(ScanPath));
			const FOutcome Whole = ParseWhole(Path, ScanPath);
			for (const int64 Window : Windows)
			{
				SCOPED_TRACE(Window);
				ExpectSame(ParseStreamed(Path, Window, ScanPath), Whole);
			}
		}
	}
}

TEST_F(FFastXmlStream, ReadsItemsCrossingTheWindowEndAtEveryOffset)
{
	// A shift of 0 to 80 leading spaces moves every item across each window end in turn; the windows
	// are small enough that every kind of item, the UTF-8 sequences and the CR LF pairs meet one.
	struct FRow
	{
		const char* Name;
		std::string Head;
		bool bUtf16;
	} Rows[] = {
		{"Utf8", "", false},
		{"Utf8WithMark", "\xEF\xBB\xBF", false},
		{"Utf16LE", "", true},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		for (int32 Shift = 0; Shift <= 80; ++Shift)
		{
			SCOPED_TRACE(Shift);
			for (const std::u16string& Document : {std::u16string(Mixed), WithDocType})
			{
				const std::u16string Text = std::u16string(static_cast<size_t>(Shift), u' ') + Document;
				const std::u16string Path = Write("mixed.xml", Row.bUtf16 ? CoreTest::Utf16FileBytes(Text, true) : Row.Head + Utf8Of(Text));
				for (const EScanPath::Type ScanPath : {EScanPath::Scalar, EScanPath::Default})
				{
					const FOutcome Whole = ParseWhole(Path, ScanPath);
					ASSERT_TRUE(Whole.bResult);
					for (const int64 Window : {16, 24, 40, 66, 128})
					{
						SCOPED_TRACE(Window);
						ExpectSame(ParseStreamed(Path, Window, ScanPath), Whole);
					}
				}
			}
		}
	}
}

TEST_F(FFastXmlStream, DecodesEachEncodingAsTheWholeFileLoad)
{
	const auto Utf16 = [](const std::u16string& Units, bool bLittleEndian, const char* Trailing) {
		return CoreTest::Utf16FileBytes(Units, bLittleEndian) + Trailing;
	};
	struct FRow
	{
		const char* Name;
		std::string Bytes;
	} Rows[] = {
		{"Utf16BE", Utf16(Mixed, false, "")},
		{"Utf16OddByte", Utf16(u"<a>t</a>", true, "z")},
		{"Utf16Unclosed", Utf16(u"<a>\n<b>", false, "")},
		{"Utf16MarkOnly", Utf16(u"", true, "")},
		{"Utf16MarkAndOddByte", Utf16(u"", false, "z")},
		{"Utf16LonePairHalves", Utf16(u"<a>\xD83D x \xDE00</a>", true, "")},
		{"Utf8Malformed", "<a>\xC3 \xE2\x82 \xF0\x9F\x98 \x80\x80 \xFF \xED\xA0\x80</a>"},
		{"Utf8TruncatedAtEnd", "<a>x</a>\xF0\x9F\x98"},
		{"MarkOnly", "\xEF\xBB\xBF"},
		{"Empty", ""},
		{"OneSpace", " "},
		{"NulEndsTheText", std::string("<a>x</a>\0<b>", 12)},
		{"NulInsideAnItem", std::string("<a>\n\nx\0</a>", 11)},
		{"NulFirst", std::string("\0<a/>", 5)},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		const std::u16string Path = Write("encoded.xml", Row.Bytes);
		const FOutcome Whole = ParseWhole(Path, EScanPath::Default);
		for (const int64 Window : {16, 20, 32, 64, 1024})
		{
			SCOPED_TRACE(Window);
			ExpectSame(ParseStreamed(Path, Window, EScanPath::Default), Whole);
		}
	}
}

TEST_F(FFastXmlStream, StopsAtEachHandlerRefusalAndCancelAsTheWholeFileParse)
{
	// The second file ends at a NUL after a closing tag and whitespace: where the scan stops at a
	// cancel there depends on the units after the NUL, which the whole-file scan's blocks still see.
	const std::string WithNul = std::string("<r>\n<w>x</w>\n  \0\0\0", 18) + std::string(80, 'z');
	for (const std::u16string& Path : {Write("mixed.xml", Utf8Of(Mixed)), Write("nul.xml", WithNul)})
	for (const int64 Window : {16, 30, 64, 4096})
	{
		SCOPED_TRACE(Window);
		for (const EFailOn FailOn : {EFailOn::Declaration, EFailOn::Element, EFailOn::Attribute, EFailOn::ElementClose, EFailOn::Comment})
		{
			SCOPED_TRACE(static_cast<int32>(FailOn));
			ExpectSame(ParseStreamed(Path, Window, EScanPath::Default, FailOn), ParseWhole(Path, EScanPath::Default, FailOn));
		}
		// A cancel request at each query in turn, and never.
		for (int32 CancelAt = 0; CancelAt <= 30; ++CancelAt)
		{
			SCOPED_TRACE(CancelAt);
			ExpectSame(ParseStreamed(Path, Window, EScanPath::Default, EFailOn::Nothing, CancelAt),
				ParseWhole(Path, EScanPath::Default, EFailOn::Nothing, CancelAt));
		}
	}
}

TEST_F(FFastXmlStream, ReportsFailuresAndEndsWithTheirLinesAcrossWindows)
{
	// Each failure or early end comes after enough lines that it is read in a later window than the first.
	const std::u16string Lines = u"<r>\n" + std::u16string(40, u'\n');
	const std::u16string Deep = [] {
		std::u16string Doc;
		for (int32 Index = 0; Index < 2049; ++Index)
		{
			Doc += u"<element-with-a-long-name>\n";
		}
		return Doc;
	}();
	struct FRow
	{
		const char* Name;
		std::u16string Text;
	} Rows[] = {
		{"Unclosed", Lines + u"<a>text"},
		{"Mismatch", Lines + u"<a>\n</b>"},
		{"NoClosingQuote", Lines + u"<a b=\"1>\n\n"},
		{"QuestionMarkWithoutGreater", Lines + u"<a b=\"1\"?x>"},
		{"EndInsideName", Lines + u"<a\n\n"},
		{"EndInsideAttributes", Lines + u"<a b=\"1\" c"},
		{"EndInsideClosingTag", Lines + u"<a></a"},
		{"UnendedComment", Lines + u"<!-- no end <a>x</a>\n"},
		{"UnendedCommentsAfterText", Lines + u"<a>t<!-- one </a>\n<!-- two"},
		{"OpenAtEnd", Lines + u"<a>\n"},
		{"TooDeep", Deep},
		{"CloseWithoutOpen", u"\n\n\n</a>"},
		{"DocTypeNotTerminated", u"<!-- a comment before it -->\n\n<!DOCTYPE r [\n <!ENTITY e \"x\">\n\n"},
		{"SecondDocTypeReadAsElement", u"<!DOCTYPE r>\n<!DOCTYPE s>\n<r/>"},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		const std::u16string Path = Write("failure.xml", Utf8Of(Row.Text));
		const FOutcome Whole = ParseWhole(Path, EScanPath::Default);
		for (const int64 Window : {16, 22, 48, 200})
		{
			SCOPED_TRACE(Window);
			ExpectSame(ParseStreamed(Path, Window, EScanPath::Default), Whole);
		}
	}
}

TEST_F(FFastXmlStream, GrowsTheWindowForALargeItemUpToItsBound)
{
	// A text of 3000 code units in a window of 16 bytes: read whole while the bound allows 8 KiB of
	// window, refused with its own message (at the line the item starts on) when it allows 1 KiB.
	const std::u16string Text = u"<r>\n<a b=\"1\">" + std::u16string(3000, u'x') + u"</a>\n</r>";
	const std::u16string Path = Write("large-item.xml", Utf8Of(Text));
	const FOutcome Whole = ParseWhole(Path, EScanPath::Default);
	ExpectSame(ParseStreamed(Path, 16, EScanPath::Default, EFailOn::Nothing, -1, 8192), Whole);

	const FOutcome Refused = ParseStreamed(Path, 16, EScanPath::Default, EFailOn::Nothing, -1, 1024);
	EXPECT_FALSE(Refused.bResult);
	EXPECT_EQ(Refused.Events, "E(r,null,2)");
	EXPECT_EQ(Refused.Message, "FastXml/ItemLargerThanWindow/An item of the XML file is larger than the streaming window allows");
	EXPECT_EQ(Refused.Line, 2);
}

TEST_F(FFastXmlStream, RefusesMissingAndUnreadableFilesBeforeAnyTask)
{
	FOutcome Missing = ParseStreamed(Write("dir-placeholder", "") + u".missing", 64, EScanPath::Default, EFailOn::Nothing, 0);
	EXPECT_FALSE(Missing.bResult);
	EXPECT_EQ(Missing.Message, "FastXml/FileNotFound/Couldn't find the specified XML file on disk");
	EXPECT_EQ(Missing.Line, 1);
	EXPECT_EQ(Missing.Feedback, "");

	FEventLog Log;
	FText Message;
	int64 Line = 0;
	EXPECT_FALSE(FFastXml::ParseXmlFileStreamed(&Log, u"", nullptr, Message, Line));
	EXPECT_EQ(Show(*Message.GetKey()), "NoFileNameOrContentsPassedIn");
	EXPECT_EQ(Line, 1);
}

TEST_F(FFastXmlStream, ReportsProgressByBytesReadOfTheFileSize)
{
	std::u16string Text = u"<r>\n";
	for (int32 Index = 0; Index < 200; ++Index)
	{
		Text += u"<item n=\"1\">some text</item>\n";
	}
	Text += u"</r>\n";
	const std::string Bytes = Utf8Of(Text);
	const std::u16string Path = Write("progress.xml", Bytes);
	std::string Progress;
	const FOutcome Streamed = ParseStreamed(Path, 256, EScanPath::Default, EFailOn::Nothing, 0, int64(256) << 20, &Progress);
	EXPECT_TRUE(Streamed.bResult);
	EXPECT_EQ(Streamed.Feedback, ParseWhole(Path, EScanPath::Default, EFailOn::Nothing, 0).Feedback);
	// One value per start tag, nondecreasing, over the file's size, the last at most a window short of it.
	const std::string Total = "," + std::to_string(Bytes.size()) + ")";
	int64 Last = -1;
	int32 Count = 0;
	for (size_t At = Progress.find("P("); At != std::string::npos; At = Progress.find("P(", At + 1))
	{
		const size_t Comma = Progress.find(',', At);
		const int64 Value = std::stoll(Progress.substr(At + 2, Comma - At - 2));
		EXPECT_EQ(Progress.compare(Comma, Total.size(), Total), 0) << Progress.substr(At, 30);
		EXPECT_GE(Value, Last);
		Last = Value;
		++Count;
	}
	EXPECT_EQ(Count, 201);
	EXPECT_LE(Last, static_cast<int64>(Bytes.size()));
	EXPECT_GE(Last, static_cast<int64>(Bytes.size()) - 256);
}

#if defined(__SANITIZE_ADDRESS__)
namespace
{
	// Keeps the first element name it is given and reads it again at every later event.
	class FKeepsPointers : public FEventLog
	{
	public:
		bool OnElement(const char16_t* Name, const char16_t* Data, int32 Line) override
		{
			if (Kept == nullptr)
			{
				Kept = Name;
			}
			Sum += Kept[0];
			return FEventLog::OnElement(Name, Data, Line);
		}
		const char16_t* Kept = nullptr;
		uint32 Sum = 0;
	};
}

TEST_F(FFastXmlStream, StringKeptPastItsCallIsAUseAfterFreeOnceTheWindowMoves)
{
	std::u16string Text = u"<r>\n";
	for (int32 Index = 0; Index < 100; ++Index)
	{
		Text += u"<item>text</item>\n";
	}
	Text += u"</r>\n";
	const std::u16string Path = Write("kept.xml", Utf8Of(Text));
	EXPECT_DEATH(
		{
			FKeepsPointers Log;
			FText Message;
			int64 Line = 0;
			FFastXmlStreamOptions Options;
			Options.WindowBytes = 256;
			FFastXml::ParseXmlFileStreamed(&Log, Path.c_str(), nullptr, Message, Line, Options);
		},
		"heap-use-after-free");
}
#endif
