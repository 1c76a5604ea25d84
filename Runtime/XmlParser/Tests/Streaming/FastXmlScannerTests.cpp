// The scanner's internals: every scan path this machine runs (scalar, SSE2, AVX2, AVX-512 BW) on
// every document of the case table, the block searches and the text length at block edges and next
// to guard pages, a differential run of each path against the scalar one, and progress values and
// line numbers too large for 32 bits.

#include "FastXmlCases.h"
#include "FastXmlFileText.h"
#include "FastXmlScanner.h"
#include "FastXmlTestSupport.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace FastXmlTest;
namespace EScanPath = FastXmlScanner::EScanPath;

namespace
{
	const char* PathName(EScanPath::Type Path)
	{
		return FastXmlScanner::ScanPathName(Path);
	}

	// Every path that this build has and this processor runs, scalar first.
	std::vector<EScanPath::Type> AvailablePaths()
	{
		std::vector<EScanPath::Type> Paths;
		for (int32 Index = EScanPath::Scalar; Index < EScanPath::Count; ++Index)
		{
			const EScanPath::Type Path = static_cast<EScanPath::Type>(Index);
			if (FastXmlScanner::HasScanPath(Path))
			{
				Paths.push_back(Path);
			}
		}
		return Paths;
	}

	// Lengths that put an end at every position of the widest blocks (64 code units) and around the
	// edges of a second one.
	bool IsLengthOfInterest(int32 Length)
	{
		return Length < 70 || (Length % 32) <= 2 || (Length % 32) >= 30;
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
#if defined(__x86_64__) && !defined(FASTXML_SCALAR_ONLY)
	EXPECT_TRUE(FastXmlScanner::HasSse2Path());
#else
	GTEST_SKIP() << "no SSE2 path in this build";
#endif
}

// Default stands for the widest path the processor runs; a forced path it lacks falls back to the
// next narrower one, and every name is known.
TEST(FFastXmlScannerBuild, ResolvesDefaultAndForcedPaths)
{
	const std::vector<EScanPath::Type> Paths = AvailablePaths();
	EXPECT_EQ(Paths.front(), EScanPath::Scalar);
	EXPECT_EQ(FastXmlScanner::ResolveScanPath(EScanPath::Default), Paths.back());
	for (int32 Index = EScanPath::Scalar; Index < EScanPath::Count; ++Index)
	{
		const EScanPath::Type Path = static_cast<EScanPath::Type>(Index);
		const EScanPath::Type Resolved = FastXmlScanner::ResolveScanPath(Path);
		EXPECT_LE(Resolved, Path);
		EXPECT_TRUE(FastXmlScanner::HasScanPath(Resolved));
		EXPECT_EQ(Resolved == Path, FastXmlScanner::HasScanPath(Path)) << PathName(Path);
		EXPECT_STRNE(PathName(Path), "?");
	}
#if defined(__x86_64__) && defined(__GNUC__) && !defined(FASTXML_SCALAR_ONLY)
	EXPECT_EQ(FastXmlScanner::HasScanPath(EScanPath::Avx2), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2"));
	EXPECT_EQ(FastXmlScanner::HasScanPath(EScanPath::Avx512),
		__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2"));
	EXPECT_EQ(FastXmlScanner::HasScanPath(EScanPath::Avx512Vbmi2), FastXmlScanner::HasScanPath(EScanPath::Avx512) && __builtin_cpu_supports("avx512vbmi2"));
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
		for (int32 Length = 0; Length < 140; ++Length)
		{
			if (!IsLengthOfInterest(Length))
			{
				continue;
			}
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

// Names and values of every length around the 8-, 16-, 32- and 64-code-unit windows, in each form
// that an attribute and a closing tag can take.
TEST_P(FFastXmlScannerPaths, ReadsNamesValuesAndClosingTagsOfEveryLength)
{
	const auto [Path, Placement] = GetParam();
	const int32 Lengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 30, 31, 32, 33, 34, 62, 63, 64, 65, 66};
	for (const int32 NameLength : Lengths)
	{
		for (int32 ValueLength = 0; ValueLength < 70; ValueLength += (ValueLength < 3 ? 1 : ValueLength < 28 ? 3 : ValueLength < 60 ? 2 : 1))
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

// Whitespace of every length around the block edges after a closing tag, an empty element and a
// start tag, and inside a text, after names of lengths around those edges: each line feed counts
// once, in the line of the next element (an element with content is reported after its text), and
// not before the closing tag's OnElementClose has returned true; in a text, a line break and all the
// whitespace after it become one space.
TEST_P(FFastXmlScannerPaths, CountsTheLineFeedsAfterTagsOfEveryLength)
{
	const auto [Path, Placement] = GetParam();
	const int32 NameLengths[] = {1, 2, 7, 14, 15, 16, 17, 29, 30, 31, 32, 33, 62, 63, 64};
	const std::u16string Patterns[] = {u"\n", u"\n\t\t", u" \r\n", u"\t"};
	for (const int32 NameLength : NameLengths)
	{
		std::u16string Name;
		for (int32 Index = 0; Index < NameLength; ++Index)
		{
			Name += static_cast<char16_t>(u'a' + Index % 26);
		}
		const std::string N = Show(Name.c_str());
		for (const std::u16string& Pattern : Patterns)
		{
			for (int32 Length = 0; Length < 70; ++Length)
			{
				std::u16string Blank;
				int32 LineFeeds = 0;
				for (int32 Index = 0; Index < Length; ++Index)
				{
					Blank += Pattern[Index % Pattern.size()];
					LineFeeds += Blank.back() == u'\n';
				}
				SCOPED_TRACE(N + " " + Show(Blank.c_str()));
				const size_t LineBreak = Blank.find_first_of(u"\r\n");
				const std::u16string Text =
					Name + (LineBreak == std::u16string::npos ? Blank : Blank.substr(0, LineBreak) + u" ") + u"y";
				{
					FGuardedText Doc(u"<r><" + Name + u"></" + Name + u">" + Blank + u"<b/>" + Blank + u"<c>" + Blank + u"<d/></c><e>" + Name + Blank +
							u"y</e></r>",
						Placement);
					const FRun Run = Parse(Doc.Get(), Path);
					EXPECT_TRUE(Run.bResult);
					EXPECT_EQ(Run.Events, "E(r,null,1) E(" + N + ",null,1) C(" + N + ") E(b,null," + std::to_string(1 + LineFeeds) + ") C(b) E(c,null," +
						std::to_string(1 + 3 * LineFeeds) + ") E(d,null," + std::to_string(1 + 3 * LineFeeds) + ") C(d) C(c) E(e,\"" + Show(Text.c_str()) +
						"\"," + std::to_string(1 + 4 * LineFeeds) + ") C(e) C(r)");
				}
				{
					FGuardedText Doc(u"<" + Name + u"></" + Name + u">" + Blank + u"<b/>", Placement);
					FEventLog Log(EFailOn::ElementClose);
					FText Message;
					int32 Line = 0;
					EXPECT_FALSE(FastXmlScanner::ParseXmlFile(&Log, nullptr, Doc.Get(), nullptr, false, true, Message, Line, Path));
					EXPECT_EQ(Log.Log, "E(" + N + ",null,1) C(" + N + ")");
					EXPECT_EQ(Line, 1);
				}
			}
		}
	}
}

INSTANTIATE_TEST_SUITE_P(EveryPathBothPlacements, FFastXmlScannerPaths,
	::testing::Combine(::testing::ValuesIn(AvailablePaths()), ::testing::Values(FGuardedText::EPlacement::FlushEnd, FGuardedText::EPlacement::FlushStart)),
	[](const auto& Info) {
		return std::string(PathName(std::get<0>(Info.param))) + PlacementName(std::get<1>(Info.param));
	});

TEST(FFastXmlScannerBlocks, FindTheFirstStopAtEveryPosition)
{
	const char16_t Fillers[] = {u'x', char16_t(0x3C00), char16_t(0x0A0D), char16_t(0x003D), char16_t(0xFF3C), char16_t(0x0100)};
	const char16_t TextStops[] = {u'<', u'\n', u'\r'};
	for (const EScanPath::Type Path : AvailablePaths())
	{
		for (const char16_t Filler : Fillers)
		{
			for (int32 Length = 0; Length < 140; ++Length)
			{
				if (!IsLengthOfInterest(Length))
				{
					continue;
				}
				// One guarded text per length; each hit is written into it and taken out again.
				FGuardedText Guarded(std::u16string(Length, Filler), FGuardedText::EPlacement::FlushEnd);
				char16_t* const Start = Guarded.Get();
				const char16_t* const Limit = Start + Length;
				for (int32 Hit = 0; Hit <= Length; ++Hit)
				{
					if (Length >= 41 && !IsLengthOfInterest(Hit) && Hit < Length - 2)
					{
						continue;
					}
					for (const char16_t Stop : TextStops)
					{
						if (Hit < Length)
						{
							Start[Hit] = Stop;
						}
						for (int32 From = 0; From <= Hit && From < 4; ++From)
						{
							ASSERT_EQ(FastXmlScanner::FindTextStop(Start + From, Limit, Path) - Start, Hit)
								<< PathName(Path) << " length " << Length << " from " << From << " filler " << int32(Filler);
						}
						if (Hit < Length)
						{
							Start[Hit] = u'-';
						}
						ASSERT_EQ(FastXmlScanner::FindCharOrEnd(Start, Limit, u'-', Path) - Start, Hit) << PathName(Path) << " length " << Length;
						if (Hit < Length)
						{
							Start[Hit] = Filler;
						}
					}
				}
			}
		}
	}
}

TEST(FFastXmlScannerBlocks, MeasuresTextNextToGuardPages)
{
	const char16_t Fillers[] = {u'x', char16_t(0x0100), char16_t(0x00FF)};
	for (const EScanPath::Type Path : AvailablePaths())
	{
		for (const FGuardedText::EPlacement Placement : {FGuardedText::EPlacement::FlushEnd, FGuardedText::EPlacement::FlushStart})
		{
			for (const char16_t Filler : Fillers)
			{
				for (int32 Length = 0; Length < 140; ++Length)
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
			u"\n", u"\r\n", u"\t", u"a", u"b", u"=", u"<a>", u"</a>", u"<b x=\"1\">", u"</b>", u"<c/>", u"<!DOCTYPE", u"<!DOCTYPE r [", u"]", u"]>", u"\u00e9", u"\u3c00", u"\U0001F600",
			u"\r", u"\x01"};
		std::u16string Doc;
		const uint32 Count = 1 + Random.Below(40);
		for (uint32 Index = 0; Index < Count; ++Index)
		{
			if (Random.Below(5) == 0)
			{
				const uint32 Run = Random.Below(Random.Below(4) == 0 ? 140 : 40);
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

// Each path against the scalar one: the same events, result, message, line and rewritten text, the
// wide paths reading from buffers with guard pages on both sides (the text's NUL against the end
// guard, or its first code unit against the start guard).
TEST(FFastXmlScannerDifferential, EveryPathAgreesWithScalarOnRandomDocuments)
{
	const std::vector<EScanPath::Type> Paths = AvailablePaths();
	FPieceRandom Random(20261220);
	for (int32 Index = 0; Index < 20000; ++Index)
	{
		const std::u16string Doc = RandomDocument(Random);
		if (Doc.empty() || Doc.find(u'\0') != std::u16string::npos)
		{
			continue;
		}
		std::u16string ScalarText = Doc;
		const FRun Scalar = Parse(ScalarText.data(), EScanPath::Scalar);
		const FGuardedText::EPlacement Placement = (Index & 1) ? FGuardedText::EPlacement::FlushStart : FGuardedText::EPlacement::FlushEnd;
		for (size_t PathIndex = 1; PathIndex < Paths.size(); ++PathIndex)
		{
			const EScanPath::Type Path = Paths[PathIndex];
			FGuardedText Text(Doc, Placement);
			const FRun Wide = Parse(Text.Get(), Path);
			ASSERT_EQ(Scalar.Events, Wide.Events) << PathName(Path) << " " << Show(Doc.c_str());
			ASSERT_EQ(Scalar.bResult, Wide.bResult) << PathName(Path) << " " << Show(Doc.c_str());
			ASSERT_EQ(Show(*Scalar.Message.GetKey()), Show(*Wide.Message.GetKey())) << PathName(Path) << " " << Show(Doc.c_str());
			ASSERT_EQ(Scalar.Line, Wide.Line) << PathName(Path) << " " << Show(Doc.c_str());
			ASSERT_EQ(ScalarText, std::u16string(Text.Get(), Doc.size())) << PathName(Path) << " " << Show(Doc.c_str());
		}
	}
}

namespace
{
	// Each path against the scalar one on Doc, read from a guarded buffer with the given placement.
	void ExpectEveryPathAsScalar(const std::u16string& Doc, FGuardedText::EPlacement Placement)
	{
		std::u16string ScalarText = Doc;
		const FRun Scalar = Parse(ScalarText.data(), EScanPath::Scalar);
		const std::vector<EScanPath::Type> Paths = AvailablePaths();
		for (size_t PathIndex = 1; PathIndex < Paths.size(); ++PathIndex)
		{
			const EScanPath::Type Path = Paths[PathIndex];
			FGuardedText Text(Doc, Placement);
			const FRun Wide = Parse(Text.Get(), Path);
			ASSERT_EQ(Scalar.Events, Wide.Events) << PathName(Path) << " " << Show(Doc.c_str());
			ASSERT_EQ(Scalar.bResult, Wide.bResult) << PathName(Path) << " " << Show(Doc.c_str());
			ASSERT_EQ(Show(*Scalar.Message.GetKey()), Show(*Wide.Message.GetKey())) << PathName(Path) << " " << Show(Doc.c_str());
			ASSERT_EQ(Scalar.Line, Wide.Line) << PathName(Path) << " " << Show(Doc.c_str());
			ASSERT_EQ(ScalarText, std::u16string(Text.Get(), Doc.size())) << PathName(Path) << " " << Show(Doc.c_str());
		}
	}
}

// A cancel at each query, on each path against the scalar one: the same events, message, line and
// queries. The block paths match a closing tag and the whitespace after it in one go; a cancel
// queried there reports the closing tag's line, as the scalar path does, not a line past the
// whitespace.
TEST(FFastXmlScannerDifferential, EveryPathCancelsAsScalarAtEveryQuery)
{
	std::vector<std::u16string> Docs = {u"<r><a></a>\n\n<b></b>\n</r>", u"<r><a>t</a>\r\n \n\t<b/>\n</r>\n\n", u"<r>\n<a x='1'></a>\n<!-- c -->\n</r>"};
	FPieceRandom Random(20261222);
	while (Docs.size() < 3000)
	{
		std::u16string Doc = RandomDocument(Random);
		if (!Doc.empty() && Doc.find(u'\0') == std::u16string::npos)
		{
			Docs.push_back(std::move(Doc));
		}
	}
	const std::vector<EScanPath::Type> Paths = AvailablePaths();
	for (const std::u16string& Doc : Docs)
	{
		for (int32 Query = 1;; ++Query)
		{
			std::u16string ScalarText = Doc;
			FFeedbackLog ScalarFeedback(Query);
			const FRun Scalar = Parse(ScalarText.data(), EScanPath::Scalar, &ScalarFeedback);
			for (size_t PathIndex = 1; PathIndex < Paths.size(); ++PathIndex)
			{
				const EScanPath::Type Path = Paths[PathIndex];
				FGuardedText Text(Doc, FGuardedText::EPlacement::FlushEnd);
				FFeedbackLog Feedback(Query);
				const FRun Wide = Parse(Text.Get(), Path, &Feedback);
				ASSERT_EQ(Scalar.Events, Wide.Events) << PathName(Path) << " query " << Query << " " << Show(Doc.c_str());
				ASSERT_EQ(Show(*Scalar.Message.GetKey()), Show(*Wide.Message.GetKey())) << PathName(Path) << " query " << Query << " " << Show(Doc.c_str());
				ASSERT_EQ(Scalar.Line, Wide.Line) << PathName(Path) << " query " << Query << " " << Show(Doc.c_str());
				ASSERT_EQ(ScalarFeedback.Log, Feedback.Log) << PathName(Path) << " query " << Query << " " << Show(Doc.c_str());
			}
			// Past the last query the parse runs as without a cancel.
			if (Scalar.bResult || Show(*Scalar.Message.GetKey()) != "UserAbortedOnFile")
			{
				break;
			}
		}
	}
}

// Documents of some thousand code units, well-formed so that the scan reads them to the end: long
// names, texts, values and comments are searched across many blocks, and the items after them fall
// at every offset from a block's start.
TEST(FFastXmlScannerDifferential, EveryPathAgreesWithScalarOnLongDocuments)
{
	FPieceRandom Random(20261221);
	for (int32 Index = 0; Index < 600; ++Index)
	{
		// Well-formed items, so that the scan goes on to the end, then a random document.
		static const char16_t* const Items[] = {u"<b x=\"1\" yy='22'>t u</b>", u"<c/>", u"<!-- c -->", u"\n  ", u"<d>\n\t<e z=\"\u00e9\"/>\r\n w</d>",
			u"<f a = \"v\" b=\"w\"/>", u"<?pi x?>", u"<g>a\n\n  b</g>"};
		std::u16string Doc = u"<r>";
		const size_t Wanted = 1000 + Random.Below(9000);
		while (Doc.size() < Wanted)
		{
			if (Random.Below(16) == 0)
			{
				// A long name, text, value or comment.
				const std::u16string Run(Random.Below(3000), Random.Below(2) == 0 ? u'x' : char16_t(0x3C00));
				const uint32 Kind = Random.Below(4);
				Doc += Kind == 0 ? u"<a>" + Run + u"</a>" : Kind == 1 ? u"<a v=\"" + Run + u"\"/>" : Kind == 2 ? u"<!--" + Run + u"-->" : u"<a" + Run + u"/>";
			}
			Doc += Items[Random.Below(sizeof(Items) / sizeof(Items[0]))];
		}
		Doc += Index % 3 == 0 ? u"</r>" : RandomDocument(Random);
		if (Doc.find(u'\0') != std::u16string::npos)
		{
			continue;
		}
		ExpectEveryPathAsScalar(Doc, (Index & 1) ? FGuardedText::EPlacement::FlushStart : FGuardedText::EPlacement::FlushEnd);
		if (HasFatalFailure())
		{
			return;
		}
	}
}

// Element texts of blanks, line breaks and letters, at every offset from a block's start: line
// breaks with the whitespace around them, whitespace runs that cross blocks, runs that reach the "<"
// or the end of the text.
TEST(FFastXmlScannerDifferential, EveryPathCompactsTextsAsScalar)
{
	static const char16_t* const Pieces[] = {u" ", u"\t", u"\n", u"\r", u"\r\n", u"a", u"bc", u"\u00e9", u"  \n  ", u"\n\n\t", u"x\ny"};
	FPieceRandom Random(20261222);
	for (int32 Index = 0; Index < 6000; ++Index)
	{
		std::u16string Text;
		const uint32 Count = 1 + Random.Below(Random.Below(4) == 0 ? 200 : 40);
		for (uint32 Piece = 0; Piece < Count; ++Piece)
		{
			Text += Random.Below(6) == 0 ? std::u16string(Random.Below(70), u" \n"[Random.Below(2)]) : Pieces[Random.Below(sizeof(Pieces) / sizeof(Pieces[0]))];
		}
		const std::u16string Name(1 + Index % 64, u'n');
		const uint32 End = Random.Below(3);
		const std::u16string Doc = u"<" + Name + u">" + Text + (End == 0 ? u"</" + Name + u">" : End == 1 ? u"<b/></" + Name + u">" : u"");
		ExpectEveryPathAsScalar(Doc, (Index & 1) ? FGuardedText::EPlacement::FlushStart : FGuardedText::EPlacement::FlushEnd);
		if (HasFatalFailure())
		{
			return;
		}
	}
}

// ---- A file's bytes scanned as they are ------------------------------------------------------------------

namespace
{
	// The bytes of a file through every path's by-path scan, against the scalar scan of the text that
	// the host decodes from them.
	void ExpectBytesAsDecodedText(const std::string& Bytes)
	{
		const uint8* const Data = reinterpret_cast<const uint8*>(Bytes.data());
		FString Decoded;
		ASSERT_TRUE(FFileHelper::BufferToString(Decoded, Data, static_cast<int64>(Bytes.size())));
		FRun Reference;
		std::u16string Text(Decoded.GetCharArray().GetData(), Decoded.Len());
		if (Text.empty())
		{
			Reference.Message = FastXmlScanner::MakeMessage(FastXmlScanner::EMessage::LoadedXMLFileWasEmpty);
			Reference.Line = 1;
		}
		else
		{
			// As ParseXmlFile scans a loaded text: a NUL at its start ends it, with success.
			FEventLog Log;
			FFastXmlScanState* State = static_cast<FFastXmlScanState*>(FMemory::Malloc(sizeof(FFastXmlScanState)));
			FastXmlScanner::ConstructScanState(State, &Log, Text.data(), static_cast<int64>(Text.size()), nullptr);
			Reference.bResult = FastXmlScanner::ScanMarkup(*State, EScanPath::Scalar);
			Reference.Message = State->ErrorText;
			Reference.Line = FastXmlScanner::ReportedLine(State->LineNumber);
			FastXmlScanner::DestructScanState(State);
			FMemory::Free(State);
			Reference.Events = Log.Log;
		}
		for (const EScanPath::Type Path : AvailablePaths())
		{
			FEventLog Log;
			FRun Run;
			Run.bResult = FastXmlScanner::ParseXmlBytes(&Log, Data, static_cast<int64>(Bytes.size()), Run.Message, Run.Line, Path);
			Run.Events = Log.Log;
			ASSERT_EQ(Reference.Events, Run.Events) << PathName(Path) << " " << Show(Text.c_str());
			ASSERT_EQ(Reference.bResult, Run.bResult) << PathName(Path) << " " << Show(Text.c_str());
			ASSERT_EQ(Show(*Reference.Message.GetKey()), Show(*Run.Message.GetKey())) << PathName(Path) << " " << Show(Text.c_str());
			ASSERT_EQ(Reference.Line, Run.Line) << PathName(Path) << " " << Show(Text.c_str());
		}
	}
}

// Random documents as UTF-8, some with a byte-order mark, some with bytes that are not well-formed
// (which the byte scans leave to the decoded text) or NUL bytes, some long.
TEST(FFastXmlScannerBytes, EveryPathGivesWhatTheDecodedTextGives)
{
	static const char* const Oddities[] = {"\xEF\xBB\xBF", "\xC3", "\xE2\x82", "\x80", "\xFF", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", std::string(1, '\0').c_str(),
		"\xF0\x9F\x98\x80", "\xC3\xA9", "\xE2\x82\xAC"};
	// After '<a x="1"/' the character that stands for the ">" is passed whole, whatever its length.
	for (const char* const After : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3"})
	{
		ExpectBytesAsDecodedText(std::string("<r><a x=\"1\"/") + After + "<b y=\"2\"/" + After + "t</r>");
	}
	FPieceRandom Random(20261223);
	for (int32 Index = 0; Index < 6000; ++Index)
	{
		std::u16string Doc = RandomDocument(Random);
		if (Index % 10 == 0)
		{
			while (Doc.size() < 3000)
			{
				Doc += u"<b x=\"1\">t\n u\u00e9</b><c/>" + RandomDocument(Random);
			}
		}
		FString Text(Doc.c_str());
		std::string Bytes = Text.ToUtf8();
		const uint32 Kind = Random.Below(4);
		if (Kind == 1)
		{
			Bytes = "\xEF\xBB\xBF" + Bytes;
		}
		else if (Kind == 2)
		{
			const uint32 Pick = Random.Below(sizeof(Oddities) / sizeof(Oddities[0]));
			const std::string Odd = Pick == 8 ? std::string(1, '\0') : std::string(Oddities[Pick]);
			Bytes.insert(Random.Below(static_cast<uint32>(Bytes.size()) + 1), Odd);
		}
		ExpectBytesAsDecodedText(Bytes);
		if (HasFatalFailure())
		{
			return;
		}
	}
}

// The block check of UTF-8 against the check by code units: every kind of fault and of well-formed
// sequence at every position around the 64-byte block edges (cut by the end of the text too), and
// random bytes near well-formed text.
TEST(FFastXmlUtf8Check, BlockCheckAgreesWithTheScalarCheck)
{
	if (!__builtin_cpu_supports("avx512bw") || !__builtin_cpu_supports("bmi2"))
	{
		GTEST_SKIP() << "no AVX-512 BW";
	}
	static const char* const Sequences[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBF", "\xED\x9F\xBF", "\xEE\x80\x80",
		// faults: stray continuations, cut sequences, overlong forms, surrogates, beyond U+10FFFF, bytes never used
		"\x80", "\xBF", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC0\xAF", "\xC1\xBF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",
		"\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8", "\xFF", "\xC3\xA9\xA9", "\xE2\x82\xAC\x80", "\xE2\x28\xA1", "\xF0\x9F\x28\x80"};
	const auto Expect = [](const std::string& Bytes) {
		const uint8* const Data = reinterpret_cast<const uint8*>(Bytes.data());
		const int64 Count = static_cast<int64>(Bytes.size());
		ASSERT_EQ(FastXmlScanner::IsWellFormedUtf8Scalar(Data, Count), FastXmlScanner::IsWellFormedUtf8Avx512(Data, Count))
			<< ::testing::PrintToString(Bytes);
	};
	for (const char* const Sequence : Sequences)
	{
		for (const size_t Before : {size_t(0), size_t(1), size_t(60), size_t(61), size_t(62), size_t(63), size_t(64), size_t(125), size_t(126), size_t(127)})
		{
			const std::string Head(Before, 'a');
			Expect(Head + Sequence);
			Expect(Head + Sequence + std::string(130 - Before, 'b'));
			Expect(Head + Sequence + "\xC3\xA9" + std::string(70, 'c'));
			if (HasFatalFailure())
			{
				return;
			}
		}
	}
	FPieceRandom Random(20261224);
	for (int32 Index = 0; Index < 20000; ++Index)
	{
		std::string Bytes = FString(RandomDocument(Random).c_str()).ToUtf8();
		for (uint32 Change = Random.Below(3); Change > 0 && !Bytes.empty(); --Change)
		{
			Bytes[Random.Below(static_cast<uint32>(Bytes.size()))] = static_cast<char>(0x80 + Random.Below(128));
		}
		Expect(Bytes);
		if (HasFatalFailure())
		{
			return;
		}
	}
}

namespace
{
	// Pages of their own with an inaccessible page on each side, and a block of Bytes placed flush
	// against one of them: any read or write outside it faults.
	class FGuardedBlock
	{
	public:
		FGuardedBlock(size_t Bytes, FGuardedText::EPlacement Placement)
		{
			const size_t PageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
			const size_t DataPages = (Bytes + PageSize - 1) / PageSize + 1;
			TotalSize = (DataPages + 2) * PageSize;
			void* const Mapped = mmap(nullptr, TotalSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
			EXPECT_NE(Mapped, MAP_FAILED);
			Base = static_cast<char*>(Mapped);
			mprotect(Base, PageSize, PROT_NONE);
			mprotect(Base + (DataPages + 1) * PageSize, PageSize, PROT_NONE);
			Data = Placement == FGuardedText::EPlacement::FlushEnd ? Base + (DataPages + 1) * PageSize - Bytes : Base + PageSize;
		}
		~FGuardedBlock() { munmap(Base, TotalSize); }
		FGuardedBlock(const FGuardedBlock&) = delete;
		FGuardedBlock& operator=(const FGuardedBlock&) = delete;

		char* Data = nullptr;

	private:
		size_t TotalSize = 0;
		char* Base = nullptr;
	};
}

// Each byte scan against the scalar scan of the decoded text, on random well-formed documents, in
// two layouts: the bytes (their NUL and padding included) and the room for the strings each flush
// against a guard page of its own, so that a block load past the padding or a write past the room
// faults; and the block of a by-path parse (FFileBytes::Place), in which the strings' room ends in
// the bytes, so that a string written over a byte still read shows. The names kept have their room
// against a guard page in both.
TEST(FFastXmlScannerBytes, EveryByteScanAgreesWithTheDecodedTextInGuardedBlocks)
{
	FPieceRandom Random(20261225);
	for (int32 Index = 0; Index < 4000; ++Index)
	{
		std::u16string Doc = RandomDocument(Random);
		if (Index % 8 == 0)
		{
			while (Doc.size() < 2000)
			{
				Doc += u"<b x=\"\u00e9\u3c00\" y='1'>t\r\n \U0001F600u</b><c z=\"\U0001F600\"/>" + RandomDocument(Random);
			}
		}
		const std::string Bytes = FString(Doc.c_str()).ToUtf8();
		// The byte scan takes a text that is not empty.
		if (Bytes.empty())
		{
			continue;
		}
		std::u16string Text = Doc;
		const FRun Reference = Parse(Text.data(), EScanPath::Scalar);
		const int64 Count = static_cast<int64>(Bytes.size());
		for (const bool bOneBlock : {false, true})
		{
			for (const FGuardedText::EPlacement Placement : {FGuardedText::EPlacement::FlushEnd, FGuardedText::EPlacement::FlushStart})
			{
				for (const EScanPath::Type Path : AvailablePaths())
				{
					if (!FastXmlScanner::HasByteScan(Path))
					{
						continue;
					}
					const size_t OutUnits = static_cast<size_t>(Count + 1 + FastXmlScanner::FFileBytes::HandPadding);
					FGuardedBlock Text8(bOneBlock ? static_cast<size_t>(FastXmlScanner::FFileBytes::BlockSize(Count))
												  : static_cast<size_t>(Count) + FastXmlScanner::BytesPadding,
						Placement);
					FGuardedBlock Out(OutUnits * sizeof(char16_t), FGuardedText::EPlacement::FlushEnd);
					FGuardedBlock Names(static_cast<size_t>(FastXmlScanner::FFileBytes::NamesSize(Count)), FGuardedText::EPlacement::FlushEnd);
					char16_t* OutAt = reinterpret_cast<char16_t*>(Out.Data);
					uint8* BytesAt = reinterpret_cast<uint8*>(Text8.Data);
					uint8* NamesAt = reinterpret_cast<uint8*>(Names.Data);
					if (bOneBlock)
					{
						FastXmlScanner::FFileBytes::Place(Text8.Data, Count, OutAt, BytesAt);
					}
					std::memcpy(BytesAt, Bytes.data(), Bytes.size());
					std::memset(BytesAt + Count, 0, FastXmlScanner::BytesPadding);
					FEventLog Log;
					FRun Run;
					Run.bResult = FastXmlScanner::ScanUtf8Bytes(&Log, BytesAt, Count, OutAt, NamesAt, Run.Message, Run.Line, Path);
					Run.Events = Log.Log;
					const std::string Where = std::string(PathName(Path)) + (bOneBlock ? " one block " : " ") + PlacementName(Placement) + " " +
						Show(Doc.c_str());
					ASSERT_EQ(Reference.Events, Run.Events) << Where;
					ASSERT_EQ(Reference.bResult, Run.bResult) << Where;
					ASSERT_EQ(Show(*Reference.Message.GetKey()), Show(*Run.Message.GetKey())) << Where;
					ASSERT_EQ(Reference.Line, Run.Line) << Where;
				}
			}
		}
	}
}

namespace
{
	class FFastXmlScannerBytesByPath : public FFileFolderTest
	{
	};
}

// By path, the byte scan against the decoding read of the same file on every path: byte-order
// marks, UTF-16 files, bytes that are not well-formed UTF-8 (decoded as the host decodes them),
// NULs, empty files, a document type, CDATA, comments, failures and texts past the 64-byte blocks.
TEST_F(FFastXmlScannerBytesByPath, GivesWhatTheDecodingReadGives)
{
	const std::string Long(300, 'x');
	// Past the 256 KB pieces in which the bytes are read and checked: three-byte characters across
	// the cuts, and a stray continuation byte or a cut sequence at one.
	std::string Euros = "<r>";
	while (Euros.size() < 300000)
	{
		Euros += "\xE2\x82\xAC";
	}
	Euros += "</r>";
	std::string StrayAtCut = Euros;
	StrayAtCut.replace(262140, 8, "aaaa\x80" "aaa");
	std::string CutAtCut = Euros;
	CutAtCut.replace(262140, 8, "aaaa\xE2\x82" "aa");
	const std::string Utf16Le("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18);
	const std::string Utf16Be("\xFE\xFF\0<\0a\0>\0\xE9\0<\0/\0a\0>", 18);
	const std::string Cases[] = {
		"<r a=\"1\" b='\xC3\xA9'>t\xE2\x82\xAC\n  u<c/><!-- \xF0\x9F\x98\x80 --></r>",
		"\xEF\xBB\xBF<r>\xC3\xA9</r>",
		"\xEF\xBB\xBF",
		"",
		Utf16Le,
		Utf16Be,
		"<r>\xC3</r>",
		"<r a=\"\xED\xA0\x80\"/>",
		"<r>\xC0\xAF<b/></r>",
		std::string("<r>a\0<b/></r>", 13),
		std::string("\0<r/>", 5),
		"<!DOCTYPE r [<!ENTITY e \"v>\">]>\n<r><![CDATA[<x>]]></r>",
		"<!DOCTYPE r",
		"<r><a x=\"1\"/\xF0\x9F\x98\x80<b/></r>",
		"<r><a x=\"1\"/\xC3\xA9t</r>",
		// Long strings with characters beyond ASCII, one after the second half of a pair that the scan
		// rewrote as a three-byte form of its own.
		"<r><a x=\"1\"/\xF0\x9F\x98\x80" + Long + "\xC3\xA9" + Long + " y=\"\xC3\xA9" + Long + "\"/></r>",
		"<r a=\"\xC3\xA9" + Long + "\xF0\x9F\x98\x80\">\xE2\x82\xAC" + Long + "<!-- \xC3\xA9" + Long + " --></r>",
		"<r x=\"" + Long + "\xC3\xA9\">" + Long + "\n\n" + Long + "\xE2\x82\xAC</r>",
		"<r><a>t</b></r>",
		"<r a=\"1>",
		"<r>text",
		Euros,
		StrayAtCut,
		CutAtCut,
	};
	// The check made piece by piece as the file is read is the check of the whole text: a miss would
	// only send the text to the decoding read, so it is asked for here.
	for (const std::string* const Bytes : {&Euros, &StrayAtCut, &CutAtCut})
	{
		FastXmlScanner::FFileBytes Loaded;
		ASSERT_EQ(FastXmlScanner::LoadFileBytes(Write("pieces.xml", *Bytes).c_str(), Loaded), FastXmlScanner::EFileText::Loaded);
		EXPECT_EQ(Loaded.bWellFormed, Bytes == &Euros);
	}
	// A file that holds more than its size said when it was opened (as one that grew while read; a
	// file of /proc claims no bytes) is left to the decoding read.
	if (std::filesystem::exists("/proc/version"))
	{
		FastXmlScanner::FFileBytes Loaded;
		EXPECT_EQ(FastXmlScanner::LoadFileBytes(u"/proc/version", Loaded), FastXmlScanner::EFileText::NotHandled);
		for (const EScanPath::Type ScanPath : AvailablePaths())
		{
			FEventLog ExpectedLog;
			FEventLog GotLog;
			FRun Expected;
			FRun Got;
			Expected.bResult = FastXmlScanner::ParseXmlFile(&ExpectedLog, u"/proc/version", nullptr, nullptr, false, false, Expected.Message, Expected.Line, ScanPath);
			Got.bResult = FastXmlScanner::ParseXmlFile(&GotLog, u"/proc/version", nullptr, nullptr, false, false, Got.Message, Got.Line, ScanPath, true);
			EXPECT_EQ(ExpectedLog.Log, GotLog.Log) << PathName(ScanPath);
			EXPECT_EQ(Expected.bResult, Got.bResult) << PathName(ScanPath);
			EXPECT_EQ(Show(*Expected.Message.GetKey()), Show(*Got.Message.GetKey())) << PathName(ScanPath);
			EXPECT_EQ(Expected.Line, Got.Line) << PathName(ScanPath);
		}
	}
	int32 Index = 0;
	for (const std::string& Bytes : Cases)
	{
		const std::u16string Path = Write("case" + std::to_string(Index++) + ".xml", Bytes);
		for (const EScanPath::Type ScanPath : AvailablePaths())
		{
			FRun Expected;
			FRun Got;
			FEventLog ExpectedLog;
			FEventLog GotLog;
			Expected.bResult = FastXmlScanner::ParseXmlFile(&ExpectedLog, Path.c_str(), nullptr, nullptr, false, false, Expected.Message, Expected.Line, ScanPath);
			Got.bResult = FastXmlScanner::ParseXmlFile(&GotLog, Path.c_str(), nullptr, nullptr, false, false, Got.Message, Got.Line, ScanPath, true);
			const std::string Where = std::string(PathName(ScanPath)) + " " + ::testing::PrintToString(Bytes);
			EXPECT_EQ(ExpectedLog.Log, GotLog.Log) << Where;
			EXPECT_EQ(Expected.bResult, Got.bResult) << Where;
			EXPECT_EQ(Show(*Expected.Message.GetKey()), Show(*Got.Message.GetKey())) << Where;
			EXPECT_EQ(Expected.Line, Got.Line) << Where;
		}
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
	for (EScanPath::Type Path : AvailablePaths())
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

// ---- Loading a file ------------------------------------------------------------------------------

// The by-path load decodes through the host's chunked loader into its own block, 256 KiB of the file
// at a time; with sequences of every kind straddling a chunk's end at every offset, and files of
// several chunks, its text must be what FFileHelper::LoadFileToString gives.
TEST(FFastXmlFileText, GivesTheTextOfLoadFileToString)
{
	const std::filesystem::path Folder = std::filesystem::temp_directory_path() / ("FastXmlFileText-" + std::to_string(getpid()));
	std::filesystem::create_directories(Folder);
	const auto Check = [&Folder](const std::string& Name, const std::string& Bytes) {
		SCOPED_TRACE(Name);
		const std::string Path8 = (Folder / Name).string();
		std::ofstream(Path8, std::ios::binary) << Bytes;
		const std::u16string Path(Path8.begin(), Path8.end()); // temp paths here are ASCII
		FString Expected;
		ASSERT_TRUE(FFileHelper::LoadFileToString(Expected, Path.c_str(), 0, 0));
		TArray<TCHAR> Text;
		ASSERT_EQ(FastXmlScanner::LoadFileText(Path.c_str(), Text), FastXmlScanner::EFileText::Loaded);
		ASSERT_EQ(Text.Num(), Expected.Len() + 1);
		EXPECT_EQ(Text[Text.Num() - 1], 0);
		EXPECT_TRUE(std::equal(Text.GetData(), Text.GetData() + Expected.Len(), *Expected));
		std::filesystem::remove(Path8);
	};
	Check("empty", "");
	Check("mark-only", "\xEF\xBB\xBF");
	Check("small", "<a x=\"1\">caf\xC3\xA9</a>");
	Check("marked", "\xEF\xBB\xBF<a/>\xE2\x82\xAC");
	constexpr size_t Chunk = 256 * 1024;
	const char* const Pieces[] = {
		"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2\x82", "\xF0\x9F\x98", "\x80\x80\x80\x80\x80", "\xFF", "\xED\xA0\x80", "\xF0\x9F\x98\x80\x80"};
	for (size_t Before = 1; Before <= 6; ++Before)
	{
		for (size_t Piece = 0; Piece < sizeof(Pieces) / sizeof(Pieces[0]); ++Piece)
		{
			std::string Bytes(Chunk - Before, 'x');
			Bytes += Pieces[Piece];
			Bytes += "<a/>";
			Check("edge-" + std::to_string(Before) + "-" + std::to_string(Piece), Bytes);
			// The same after a byte-order mark, which moves every later byte by three.
			Check("marked-edge-" + std::to_string(Before) + "-" + std::to_string(Piece), "\xEF\xBB\xBF" + Bytes);
		}
	}

	// Files of several chunks, with and without a mark, with sequences cut anywhere in the middle and a
	// truncated one at the very end.
	constexpr size_t MiB = 1024 * 1024;
	for (const size_t Size : {MiB - 1, MiB, MiB + 1, 3 * MiB + 5})
	{
		std::string Bytes("\xE2\x82\xAC<a>");
		while (Bytes.size() < Size)
		{
			Bytes.append("caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80 \xED\xA0\x80 plain words of markup text ");
		}
		Bytes.resize(Size - 3);
		Bytes.append("\xF0\x9F\x98");
		Check("large-" + std::to_string(Size), Bytes);
		std::string Marked("\xEF\xBB\xBF");
		Marked.append(Bytes);
		Check("marked-large-" + std::to_string(Size), Marked);
	}

	// A UTF-16 text is left to LoadFileToString, small or large.
	for (const size_t Size : {size_t(10), 2 * MiB})
	{
		SCOPED_TRACE(Size);
		const std::string Utf16Path = (Folder / "utf16").string();
		std::string Bytes("\xFF\xFE<\0a\0/\0>\0", 10);
		Bytes.resize(Size, ' ');
		std::ofstream(Utf16Path, std::ios::binary) << Bytes;
		const std::u16string Path(Utf16Path.begin(), Utf16Path.end());
		TArray<TCHAR> Text;
		EXPECT_EQ(FastXmlScanner::LoadFileText(Path.c_str(), Text), FastXmlScanner::EFileText::NotHandled);
		EXPECT_EQ(Text.Num(), 0);
	}
	std::filesystem::remove_all(Folder);
}

// The block is reserved from the size LoadFileText saw; the loader reads to the size its own fstat
// sees, so a file that grew in between needs more room. Too little room reserved here stands for
// that: the text must still be whole, in a block that grew, with room for the NUL after it.
TEST(FFastXmlFileText, GrowsTheBlockWhenTheFileHoldsMoreThanItsRoom)
{
	const std::filesystem::path Folder = std::filesystem::temp_directory_path() / ("FastXmlFileGrowth-" + std::to_string(getpid()));
	std::filesystem::create_directories(Folder);
	std::string Utf8("\xEF\xBB\xBF<a>");
	while (Utf8.size() < 3 * 256 * 1024 + 100)
	{
		Utf8.append("caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80 plain words of markup text\r\n");
	}
	std::string Utf16("\xFF\xFE", 2);
	for (size_t Index = 0; Index < 300 * 1024; ++Index)
	{
		Utf16 += static_cast<char>('a' + Index % 26);
		Utf16 += static_cast<char>(Index % 7 == 0 ? 0x30 : 0);
	}
	struct FRow
	{
		const char* Name;
		const std::string& Bytes;
	};
	for (const FRow& Row : {FRow{"utf-8", Utf8}, FRow{"utf-16", Utf16}})
	{
		const std::string Path8 = (Folder / Row.Name).string();
		std::ofstream(Path8, std::ios::binary) << Row.Bytes;
		const std::u16string Path(Path8.begin(), Path8.end()); // temp paths here are ASCII
		FString Expected;
		ASSERT_TRUE(FFileHelper::BufferToString(Expected, reinterpret_cast<const uint8*>(Row.Bytes.data()), static_cast<int64>(Row.Bytes.size())));
		for (const int32 Reserved : {0, 1, 1000, 300 * 1024})
		{
			SCOPED_TRACE(std::string(Row.Name) + ", room for " + std::to_string(Reserved));
			TArray<TCHAR> Text;
			Text.Reserve(Reserved);
			ASSERT_TRUE(FastXmlScanner::DecodeFileInto(Path.c_str(), Text));
			ASSERT_EQ(Text.Num(), Expected.Len());
			EXPECT_TRUE(std::equal(Text.GetData(), Text.GetData() + Text.Num(), *Expected));
			EXPECT_GT(Text.Max(), Text.Num());
		}
	}
	std::filesystem::remove_all(Folder);
}
