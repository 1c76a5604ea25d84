// The scanner's internals: both block scanners (SSE2 and scalar) on every document of the case
// table, the block searches and the text length at block edges and next to guard pages, a
// differential run of the two scanners, and progress values for texts too long for 32 bits.

#include "FastXmlCases.h"
#include "FastXmlScanner.h"
#include "FastXmlTestSupport.h"

#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

using namespace FastXmlTest;
namespace EScanPath = FastXmlScanner::EScanPath;

namespace
{
	const char* PathName(EScanPath::Type Path)
	{
		return Path == EScanPath::Scalar ? "Scalar" : "Sse2";
	}

	struct FRun
	{
		bool bResult = false;
		FText Message;
		int32 Line = 0;
		std::string Events;
	};

	FRun Parse(char16_t* Buffer, EScanPath::Type Path, FFeedbackContext* Feedback = nullptr)
	{
		FRun Run;
		FEventLog Log;
		Run.bResult = FastXmlScanner::ParseXmlFile(&Log, nullptr, Buffer, Feedback, false, true, Run.Message, Run.Line, Path);
		Run.Events = Log.Log;
		return Run;
	}

	class FFastXmlScannerPaths : public ::testing::TestWithParam<std::tuple<EScanPath::Type, FGuardedText::EPlacement>>
	{
	};
}

TEST(FFastXmlScannerBuild, HasTheSse2PathOnX86)
{
#if defined(__x86_64__)
	EXPECT_TRUE(FastXmlScanner::HasSse2Path());
#else
	GTEST_SKIP() << "no SSE2 on this machine";
#endif
}

TEST_P(FFastXmlScannerPaths, GivesEventLogForEachDocument)
{
	const auto [Path, Placement] = GetParam();
	for (const FScanCase& Case : ScanCases)
	{
		SCOPED_TRACE(Case.Name);
		FGuardedText Text(Case.Input, Placement);
		const FRun Run = Parse(Text.Get(), Path);
		EXPECT_EQ(Run.Events, Case.Events);
		EXPECT_EQ(Run.bResult, Case.bResult);
		ExpectMessage(Run.Message, Case.Key);
		EXPECT_EQ(Run.Line, Case.Line);
	}
}

// Long runs cross the 8- and 16-code-unit blocks at every offset; the runs hold code units whose
// high or low byte alone would match a searched character.
TEST_P(FFastXmlScannerPaths, ReadsLongRunsAtEveryLength)
{
	const auto [Path, Placement] = GetParam();
	const std::u16string Fillers[] = {u"x", std::u16string(1, char16_t(0x3C00)), std::u16string(1, char16_t(0x0A22)), std::u16string(1, char16_t(0x2D27))};
	for (const std::u16string& Filler : Fillers)
	{
		for (int32 Length = 0; Length < 40; ++Length)
		{
			SCOPED_TRACE(std::to_string(Length) + " of " + std::to_string(int32(Filler[0])));
			std::u16string Run;
			for (int32 Index = 0; Index < Length; ++Index)
			{
				Run += Filler;
			}
			const std::string Shown = Show(Run.c_str());
			const std::string Text = Run.empty() ? "null" : "\"" + Shown + "\"";
			{
				FGuardedText Doc(u"<a v=\"" + Run + u"\" w='" + Run + u"'>" + Run + u"<!--" + Run + u"--></a>", Placement);
				EXPECT_EQ(Parse(Doc.Get(), Path).Events, "E(a," + Text + ",1) A(v,\"" + Shown + "\") A(w,\"" + Shown + "\") K(\"" + Shown + "\") C(a)");
			}
			{
				// The run at the very end of the text: an unterminated text, value and comment.
				FGuardedText Doc(u"<a>" + Run, Placement);
				EXPECT_FALSE(Parse(Doc.Get(), Path).bResult);
				FGuardedText Value(u"<a v=\"" + Run, Placement);
				ExpectMessage(Parse(Value.Get(), Path).Message, u"NoClosingQuoteForAttribute");
				FGuardedText Comment(u"<!--" + Run, Placement);
				EXPECT_TRUE(Parse(Comment.Get(), Path).bResult);
			}
		}
	}
}

// Names and values of every length around the 8- and 16-code-unit windows, in each form that an
// attribute and a closing tag can take.
TEST_P(FFastXmlScannerPaths, ReadsNamesValuesAndClosingTagsOfEveryLength)
{
	const auto [Path, Placement] = GetParam();
	for (int32 NameLength = 1; NameLength < 20; ++NameLength)
	{
		for (int32 ValueLength = 0; ValueLength < 20; ValueLength += (ValueLength < 3 ? 1 : 3))
		{
			SCOPED_TRACE(std::to_string(NameLength) + "/" + std::to_string(ValueLength));
			std::u16string Name;
			for (int32 Index = 0; Index < NameLength; ++Index)
			{
				Name += static_cast<char16_t>(u'a' + Index % 26);
			}
			const std::u16string Value(ValueLength, u'v');
			const std::string N = Show(Name.c_str());
			const std::string V = Show(Value.c_str());
			struct FForm
			{
				std::u16string Input;
				std::string Events;
				bool bResult;
			} Forms[] = {
				{u"<" + Name + u" " + Name + u"=\"" + Value + u"\" x=\"1\"></" + Name + u">",
					"E(" + N + ",null,1) A(" + N + ",\"" + V + "\") A(x,\"1\") C(" + N + ")", true},
				{u"<" + Name + u" " + Name + u" = '" + Value + u"'/>", "E(" + N + ",null,1) A(" + N + ",\"" + V + "\") C(" + N + ")", true},
				{u"<" + Name + u" " + Name + u"=\"" + Value + u"\"" + Name + u"=\"" + Value + u"\"/>",
					"E(" + N + ",null,1) A(" + N + ",\"" + V + "\") A(" + N + ",\"" + V + "\") C(" + N + ")", true},
				{u"<" + Name + u" " + Name + u"=\"" + Value, "", false},
				{u"<" + Name + u">" + Value + u"</" + Name + u"x>", "E(" + N + "," + (ValueLength ? "\"" + V + "\"" : "null") + ",1)", false},
				// A shorter closing name; for a one-letter name that is "</>", which closes it.
				{u"<" + Name + u"></" + Name.substr(0, Name.size() - 1) + u">", "E(" + N + ",null,1)" + (NameLength == 1 ? " C(a)" : ""), NameLength == 1},
				{u"<" + Name + u"></" + Name, "E(" + N + ",null,1) C(" + N + ")", true},
			};
			for (const FForm& Form : Forms)
			{
				SCOPED_TRACE(Show(Form.Input.c_str()));
				FGuardedText Doc(Form.Input, Placement);
				const FRun Run = Parse(Doc.Get(), Path);
				EXPECT_EQ(Run.Events, Form.Events);
				EXPECT_EQ(Run.bResult, Form.bResult);
			}
		}
	}
}

INSTANTIATE_TEST_SUITE_P(BothPathsBothPlacements, FFastXmlScannerPaths,
	::testing::Combine(
		::testing::Values(EScanPath::Scalar, EScanPath::Sse2), ::testing::Values(FGuardedText::EPlacement::FlushEnd, FGuardedText::EPlacement::FlushStart)),
	[](const auto& Info) {
		return std::string(PathName(std::get<0>(Info.param))) + PlacementName(std::get<1>(Info.param));
	});

TEST(FFastXmlScannerBlocks, FindTheFirstStopAtEveryPosition)
{
	const char16_t Fillers[] = {u'x', char16_t(0x3C00), char16_t(0x0A0D), char16_t(0x003D), char16_t(0xFF3C), char16_t(0x0100)};
	const char16_t TextStops[] = {u'<', u'\n', u'\r'};
	for (const EScanPath::Type Path : {EScanPath::Scalar, EScanPath::Sse2})
	{
		for (const char16_t Filler : Fillers)
		{
			for (int32 Length = 0; Length < 41; ++Length)
			{
				for (int32 Hit = 0; Hit <= Length; ++Hit)
				{
					for (const char16_t Stop : TextStops)
					{
						std::u16string Text(Length, Filler);
						if (Hit < Length)
						{
							Text[Hit] = Stop;
						}
						FGuardedText Guarded(Text, FGuardedText::EPlacement::FlushEnd);
						char16_t* const Start = Guarded.Get();
						const char16_t* const Limit = Start + Length;
						for (int32 From = 0; From <= Hit && From < 4; ++From)
						{
							ASSERT_EQ(FastXmlScanner::FindTextStop(Start + From, Limit, Path) - Start, Hit)
								<< PathName(Path) << " length " << Length << " from " << From << " filler " << int32(Filler);
						}
						Guarded.Get()[Hit] = Hit < Length ? u'-' : 0;
						ASSERT_EQ(FastXmlScanner::FindCharOrEnd(Start, Limit, u'-', Path) - Start, Hit) << PathName(Path) << " length " << Length;
					}
				}
			}
		}
	}
}

TEST(FFastXmlScannerBlocks, MeasuresTextNextToGuardPages)
{
	const char16_t Fillers[] = {u'x', char16_t(0x0100), char16_t(0x00FF)};
	for (const EScanPath::Type Path : {EScanPath::Scalar, EScanPath::Sse2})
	{
		for (const FGuardedText::EPlacement Placement : {FGuardedText::EPlacement::FlushEnd, FGuardedText::EPlacement::FlushStart})
		{
			for (const char16_t Filler : Fillers)
			{
				for (int32 Length = 0; Length < 70; ++Length)
				{
					FGuardedText Text(std::u16string(Length, Filler), Placement);
					ASSERT_EQ(FastXmlScanner::MeasureText(Text.Get(), Path), Length) << PathName(Path) << " " << PlacementName(Placement);
				}
			}
		}
	}
}

// ---- The two scanners agree -----------------------------------------------------------------------------

namespace
{
	class FPieceRandom
	{
	public:
		explicit FPieceRandom(uint64 Seed)
			: State(Seed * 0x9E3779B97F4A7C15ull + 1)
		{
		}
		uint32 Below(uint32 Bound)
		{
			State ^= State << 13;
			State ^= State >> 7;
			State ^= State << 17;
			return static_cast<uint32>(State % Bound);
		}

	private:
		uint64 State;
	};

	// Documents of the dialect's pieces, with runs long enough to cross blocks.
	std::u16string RandomDocument(FPieceRandom& Random)
	{
		static const char16_t* const Pieces[] = {u"<", u"</", u"/>", u">", u"<!--", u"-->", u"-", u"<?xml", u"?>", u"?", u"=\"", u"\"", u"='", u"'", u" ",
			u"\n", u"\r\n", u"\t", u"a", u"b", u"=", u"<a>", u"</a>", u"<b x=\"1\">", u"</b>", u"<c/>", u"<!DOCTYPE", u"\u00e9", u"\u3c00", u"\U0001F600",
			u"\r", u"\x01"};
		std::u16string Doc;
		const uint32 Count = 1 + Random.Below(40);
		for (uint32 Index = 0; Index < Count; ++Index)
		{
			if (Random.Below(5) == 0)
			{
				const uint32 Run = Random.Below(40);
				for (uint32 Unit = 0; Unit < Run; ++Unit)
				{
					const uint32 Pick = Random.Below(20);
					Doc += Pick == 0 ? u'\n' : Pick == 1 ? u' ' : Pick == 2 ? u'-' : static_cast<char16_t>(u'a' + Pick);
				}
			}
			else
			{
				Doc += Pieces[Random.Below(sizeof(Pieces) / sizeof(Pieces[0]))];
			}
		}
		return Doc;
	}
}

TEST(FFastXmlScannerDifferential, ScalarAndSse2AgreeOnRandomDocuments)
{
	FPieceRandom Random(20261220);
	for (int32 Index = 0; Index < 20000; ++Index)
	{
		const std::u16string Doc = RandomDocument(Random);
		if (Doc.empty() || Doc.find(u'\0') != std::u16string::npos)
		{
			continue;
		}
		std::u16string ScalarText = Doc;
		std::u16string Sse2Text = Doc;
		const FRun Scalar = Parse(ScalarText.data(), EScanPath::Scalar);
		const FRun Sse2 = Parse(Sse2Text.data(), EScanPath::Sse2);
		ASSERT_EQ(Scalar.Events, Sse2.Events) << Show(Doc.c_str());
		ASSERT_EQ(Scalar.bResult, Sse2.bResult) << Show(Doc.c_str());
		ASSERT_EQ(Show(*Scalar.Message.GetKey()), Show(*Sse2.Message.GetKey())) << Show(Doc.c_str());
		ASSERT_EQ(Scalar.Line, Sse2.Line) << Show(Doc.c_str());
		ASSERT_EQ(ScalarText, Sse2Text) << Show(Doc.c_str());
	}
}

// ---- Texts longer than 32 bits can count ----------------------------------------------------------------

TEST(FFastXmlScannerProgress, ScalesValuesThatDoNotFit32Bits)
{
	constexpr int64 Max32 = std::numeric_limits<int32>::max();
	constexpr int64 Max64 = std::numeric_limits<int64>::max();
	struct FRow
	{
		int64 Position;
		int64 Length;
		int32 Numerator;
		int32 Denominator;
	} Rows[] = {
		{0, 0, 0, 0},
		{3, 22, 3, 22},
		{Max32, Max32, int32(Max32), int32(Max32)},
		{Max32, Max32 + 1, int32(Max32 / 2), int32((Max32 + 1) / 2)},
		{Max32 + 1, Max32 + 1, int32((Max32 + 1) / 2), int32((Max32 + 1) / 2)},
		{1500000000, 3000000000, 750000000, 1500000000},
		{3000000000, 3000000000, 1500000000, 1500000000},
		{Max64, Max64, int32(Max32), int32(Max32)},
		{1, Max64, 0, int32(Max32)},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(std::to_string(Row.Position) + "/" + std::to_string(Row.Length));
		const FastXmlScanner::FProgress Progress = FastXmlScanner::ScaleProgress(Row.Position, Row.Length);
		EXPECT_EQ(Progress.Numerator, Row.Numerator);
		EXPECT_EQ(Progress.Denominator, Row.Length <= Max32 ? Row.Length : Row.Denominator);
	}
}

// The scalar scan reads the length only for progress, so a state can claim a longer text than it has.
TEST(FFastXmlScannerProgress, ReportsScaledProgressForAFakedLongText)
{
	struct FRow
	{
		int64 FakedLength;
		const char* Feedback;
	} Rows[] = {
		{22, "P(3,22) Q P(8,22) Q P(12,22) Q"},
		{3000000000, "P(1,1500000000) Q P(4,1500000000) Q P(6,1500000000) Q"},
		{int64(1) << 40, "P(0,1073741824) Q P(0,1073741824) Q P(0,1073741824) Q"},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.FakedLength);
		std::u16string Text = u"<a>\n<b/>\n<c>t</c>\n</a>";
		FEventLog Log;
		FFeedbackLog Feedback;
		FFastXmlScanState* State = static_cast<FFastXmlScanState*>(FMemory::Malloc(sizeof(FFastXmlScanState)));
		FastXmlScanner::ConstructScanState(State, &Log, Text.data(), Row.FakedLength, &Feedback);
		EXPECT_TRUE(FastXmlScanner::ScanMarkup(*State, EScanPath::Scalar));
		EXPECT_EQ(Feedback.Log, Row.Feedback);
		EXPECT_EQ(Log.Log, R"(E(a,null,2) E(b,null,2) C(b) E(c,"t",3) C(c) C(a))");
		FastXmlScanner::DestructScanState(State);
		FMemory::Free(State);
	}
}

// A caller's text may hold more than 2^31 line feeds; the scan counts on from the line a state
// starts at, so a large start stands for them. Reported lines stop at the largest 32-bit value.
TEST(FFastXmlScannerLines, SaturatesAtTheLargest32BitValue)
{
	constexpr int64 Max32 = std::numeric_limits<int32>::max();
	struct FRow
	{
		int64 StartLine;
		const char* Events;
		int32 ErrorLine;
	} Rows[] = {
		{1, R"(E(a,null,2) E(b,null,2) C(b) E(c,"t u",4) C(c))", 27},
		{Max32 - 3, R"(E(a,null,2147483645) E(b,null,2147483645) C(b) E(c,"t u",2147483647) C(c))", int32(Max32)},
		{Max32 - 2, R"(E(a,null,2147483646) E(b,null,2147483646) C(b) E(c,"t u",2147483647) C(c))", int32(Max32)},
		{Max32, R"(E(a,null,2147483647) E(b,null,2147483647) C(b) E(c,"t u",2147483647) C(c))", int32(Max32)},
		{int64(1) << 40, R"(E(a,null,2147483647) E(b,null,2147483647) C(b) E(c,"t u",2147483647) C(c))", int32(Max32)},
	};
	for (EScanPath::Type Path : {EScanPath::Scalar, EScanPath::Sse2})
	{
		for (const FRow& Row : Rows)
		{
			SCOPED_TRACE(std::string(PathName(Path)) + " from " + std::to_string(Row.StartLine));
			// Unclosed at the end, so the scan fails and reports the line where it stopped.
			std::u16string Text = u"<a>\n<b/>\n<c>t\n u</c>\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n";
			FEventLog Log;
			FFastXmlScanState* State = static_cast<FFastXmlScanState*>(FMemory::Malloc(sizeof(FFastXmlScanState)));
			FastXmlScanner::ConstructScanState(State, &Log, Text.data(), static_cast<int64>(Text.size()), nullptr);
			State->LineNumber = Row.StartLine;
			EXPECT_FALSE(FastXmlScanner::ScanMarkup(*State, Path));
			EXPECT_EQ(Log.Log, Row.Events);
			EXPECT_EQ(FastXmlScanner::ReportedLine(State->LineNumber), Row.ErrorLine);
			FastXmlScanner::DestructScanState(State);
			FMemory::Free(State);
		}
	}
}
