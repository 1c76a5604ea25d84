/*
 * Checks the conversions between UTF-8 and UTF-16 by running the same input through several
 * implementations and comparing the results. Decoding compares the scalar decoder, the one FUtf
 * picks and, in some tests, each block path the processor can run; encoding compares the fast and
 * scalar encoders, the length count and FString::ToUtf8. ICU, set to replace bad input with
 * U+FFFD, is the outside reference. Inputs come from hand-written tables, from sweeps that move
 * one odd sequence through filler text of many lengths, and from random generators with fixed
 * seeds.
 */
#include "CoreTestUtil.h"
#include "CoreUtfPrivate.h"

#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

namespace
{
	using FBytes = std::vector<uint8>;

	std::u16string Decode(const FBytes& Bytes, bool bFast)
	{
		TArray<TCHAR> Out;
		const bool bOk = bFast ? FUtf::Utf8ToUtf16(Bytes.data(), static_cast<int64>(Bytes.size()), Out)
							   : FUtf::Utf8ToUtf16Scalar(Bytes.data(), static_cast<int64>(Bytes.size()), Out);
		EXPECT_TRUE(bOk);
		// An empty result may come without storage, so an empty literal stands in for a null
		// pointer.
		return std::u16string(Out.GetData() ? Out.GetData() : u"", static_cast<SIZE_T>(Out.Num()));
	}

	// The reference: ICU with U+FFFD substitution.
	std::u16string DecodeWithIcu(const FBytes& Bytes)
	{
		// UTF-8 never decodes to more UTF-16 units than it has bytes, even when each bad byte
		// becomes one U+FFFD. The extra unit leaves ICU room for its terminator.
		std::u16string Out(Bytes.size() + 1, u'\0');
		int32_t Length = 0;
		int32_t Substitutions = 0;
		UErrorCode Error = U_ZERO_ERROR;
		u_strFromUTF8WithSub(reinterpret_cast<UChar*>(Out.data()), static_cast<int32_t>(Out.size()), &Length,
			reinterpret_cast<const char*>(Bytes.data()), static_cast<int32_t>(Bytes.size()), 0xFFFD, &Substitutions, &Error);
		EXPECT_TRUE(U_SUCCESS(Error)) << u_errorName(Error);
		Out.resize(static_cast<SIZE_T>(Length));
		return Out;
	}

	FBytes Bytes(const char* Text)
	{
		// The length stops at the first zero byte, so input that contains one has to be built as a
		// byte list, as WithNul is below.
		return FBytes(reinterpret_cast<const uint8*>(Text), reinterpret_cast<const uint8*>(Text) + std::char_traits<char>::length(Text));
	}

	void AppendUtf8(FBytes& Out, uint32 Code)
	{
		// Each branch keeps the top bits for the lead and puts six bits in each continuation. For
		// 0x20AC the lead is 0xE0 | 2 = E2, then 0x80 | 0x02 = 82 and 0x80 | 0x2C = AC. Surrogates
		// and codes above 0x10FFFF are not refused here, so the caller has to keep them out.
		if (Code < 0x80)
		{
			Out.push_back(static_cast<uint8>(Code));
		}
		else if (Code < 0x800)
		{
			Out.push_back(static_cast<uint8>(0xC0 | (Code >> 6)));
			Out.push_back(static_cast<uint8>(0x80 | (Code & 0x3F)));
		}
		else if (Code < 0x10000)
		{
			Out.push_back(static_cast<uint8>(0xE0 | (Code >> 12)));
			Out.push_back(static_cast<uint8>(0x80 | ((Code >> 6) & 0x3F)));
			Out.push_back(static_cast<uint8>(0x80 | (Code & 0x3F)));
		}
		else
		{
			Out.push_back(static_cast<uint8>(0xF0 | (Code >> 18)));
			Out.push_back(static_cast<uint8>(0x80 | ((Code >> 12) & 0x3F)));
			Out.push_back(static_cast<uint8>(0x80 | ((Code >> 6) & 0x3F)));
			Out.push_back(static_cast<uint8>(0x80 | (Code & 0x3F)));
		}
	}
}

TEST(FUtfDecode, EachMaximalIllFormedSubsequenceIsOneReplacement)
{
	struct FRow
	{
		const char* Name;
		const char* Input;
		std::u16string Expected;
	};
	// The number of replacements depends on how far a sequence could still have been valid. E2 82
	// is the start of a valid sequence, so the two bytes share one U+FFFD. In E0 80 AF the byte 80
	// may not follow E0, so the lead is replaced alone and the two continuations after it get one
	// each.
	const FRow Rows[] = {
		{"ascii", "abc", u"abc"},
		{"two, three, four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00e9\u20ac\U0001F600"},
		{"lone continuation", "a\x80z", u"a\uFFFDz"},
		{"two continuations", "\x80\xBF", u"\uFFFD\uFFFD"},
		{"overlong two-byte lead", "\xC0\xAF", u"\uFFFD\uFFFD"},
		{"C1 lead", "\xC1\xBF", u"\uFFFD\uFFFD"},
		{"truncated two-byte", "\xC3", u"\uFFFD"},
		{"truncated three-byte", "\xE2\x82", u"\uFFFD"},
		{"truncated three-byte then ascii", "\xE2\x82z", u"\uFFFDz"},
		{"truncated four-byte", "\xF0\x9F\x98", u"\uFFFD"},
		{"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
		{"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
		{"overlong four-byte", "\xF0\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
		{"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
		{"F5 lead", "\xF5\x80", u"\uFFFD\uFFFD"},
		{"FF byte", "\xFF", u"\uFFFD"},
		{"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
		{"lead then lead", "\xE2\xF0\x9F\x98\x80", u"\uFFFD\U0001F600"},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		const FBytes Input = Bytes(Row.Input);
		EXPECT_EQ(Decode(Input, false), Row.Expected);
		EXPECT_EQ(Decode(Input, true), Row.Expected);
		EXPECT_EQ(DecodeWithIcu(Input), Row.Expected);
	}
	// The decoders go by the byte count, so a zero byte is an ordinary character and must not end
	// the text. The expected string needs its explicit length of 3 for the same reason.
	const FBytes WithNul{'a', 0, 'b'};
	EXPECT_EQ(Decode(WithNul, true), std::u16string(u"a\0b", 3));
}

TEST(FUtfDecode, FastPathMatchesScalarAtEveryLengthAndPosition)
{
	const char* const Inserts[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xE2\x82", "\xF0\x9F", "\xFF"};
	for (int Length = 0; Length <= 64; ++Length)
	{
		for (const char* Insert : Inserts)
		{
			// Position counts letters before the insert and runs up to Length itself, so the
			// insert is also tried after the last letter.
			for (int Position = 0; Position <= Length; ++Position)
			{
				FBytes Input;
				for (int I = 0; I < Length; ++I)
				{
					if (I == Position)
					{
						const FBytes Extra = Bytes(Insert);
						Input.insert(Input.end(), Extra.begin(), Extra.end());
					}
					Input.push_back(static_cast<uint8>('a' + I % 26));
				}
				// The loop above can insert only in front of a letter. The position at the very
				// end is handled here, where truncated inserts such as E2 82 meet the end of the
				// input; for Length 0 it is the only position.
				if (Position == Length)
				{
					const FBytes Extra = Bytes(Insert);
					Input.insert(Input.end(), Extra.begin(), Extra.end());
				}
				const std::u16string Scalar = Decode(Input, false);
				ASSERT_EQ(Decode(Input, true), Scalar) << "length " << Length << " position " << Position;
				ASSERT_EQ(DecodeWithIcu(Input), Scalar) << "length " << Length << " position " << Position;
			}
		}
		// Pure ASCII of this length, and a truncated sequence at the very end.
		FBytes Ascii(static_cast<SIZE_T>(Length), 'x');
		ASSERT_EQ(Decode(Ascii, true), std::u16string(static_cast<SIZE_T>(Length), u'x'));
	}
}

namespace
{
	namespace EDecodePath = CoreUtfPrivate::EDecodePath;

	// The paths that this processor runs, each as itself (not a fallback to a narrower one).
	std::vector<EDecodePath::Type> RunnablePaths()
	{
		std::vector<EDecodePath::Type> Paths;
		for (int Path = EDecodePath::Scalar; Path < EDecodePath::Count; ++Path)
		{
			const EDecodePath::Type Type = static_cast<EDecodePath::Type>(Path);
			// A path that exists but resolves to another one would test that other path twice
			// under a wrong name. Going upwards from Scalar also puts Scalar first, which the test
			// below checks.
			if (CoreUtfPrivate::HasDecodePath(Type) && CoreUtfPrivate::ResolveDecodePath(Type) == Type)
			{
				Paths.push_back(Type);
			}
		}
		return Paths;
	}

	// The raw decoder on one path, into exactly the room it may use (Count units).
	std::u16string DecodeOnPath(const FBytes& Bytes, EDecodePath::Type Path)
	{
		// One unit per byte is enough: sequences of one, two or three bytes give one unit, and
		// four bytes give two. With no slack after it, a block store that runs too far leaves the
		// vector's memory, where an address checker can catch it.
		std::vector<TCHAR> Out(Bytes.size());
		const int64 Units = CoreUtfPrivate::DecodeUtf8OnPath(Bytes.data(), static_cast<int64>(Bytes.size()), Out.data(), Path);
		EXPECT_LE(Units, static_cast<int64>(Bytes.size()));
		return std::u16string(Out.data(), static_cast<SIZE_T>(Units));
	}
}

TEST(FUtfDecode, EveryPathMatchesScalarAcrossBlockEdges)
{
	const std::vector<EDecodePath::Type> Paths = RunnablePaths();
	// This must stop the test, because front() on an empty vector is undefined.
	ASSERT_FALSE(Paths.empty());
	EXPECT_EQ(Paths.front(), EDecodePath::Scalar);
	// Text that the wide paths take in blocks: ASCII, three-byte, and a mix that puts leads and
	// continuations at every offset of a block.
	const char* const Fillers[][4] = {{"a", "b", "c", "d"}, {"\xE4\xB8\xAD", "\xE6\x96\x87", "\xEF\xBF\xBD", "\xE0\xA0\x80"},
		{"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xED\x9F\xBF"}};
	// What the blocks must leave to the per-sequence decoder, or take only when well-formed.
	const char* const Inserts[] = {"", "\xF0\x9F\x98\x80", "\x80", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xE0\x80\xAF", "\xE0\x9F\xBF", "\xED\xA0\x80",
		"\xC0\xAF", "\xFF", "\xF4\x90\x80\x80", "\xE2\x82\xC3\xA9", "\xC3\xA9\xBF", "\xE2\xE2\x82\xAC"};
	// Lengths around the 16-, 32- and 64-byte blocks and the 66 bytes the widest block reads.
	std::vector<int> Lengths;
	for (int Length = 0; Length <= 200; ++Length)
	{
		// Trying every length would multiply with all fillers, inserts, positions and paths, so
		// only those near block edges are kept. Length counts filler characters, not bytes: 22
		// characters of the three-byte row already make 66 bytes.
		if (Length <= 8 || (Length >= 14 && Length <= 24) || (Length >= 58 && Length <= 72) || (Length >= 124 && Length <= 136) || Length == 200)
		{
			Lengths.push_back(Length);
		}
	}
	for (int Kind = 0; Kind < 3; ++Kind)
	{
		for (const char* Insert : Inserts)
		{
			for (const int Length : Lengths)
			{
				for (int Position = 0; Position <= Length; ++Position)
				{
					FBytes Input;
					for (int I = 0; I <= Length; ++I)
					{
						if (I == Position)
						{
							const FBytes Extra = Bytes(Insert);
							Input.insert(Input.end(), Extra.begin(), Extra.end());
						}
						if (I < Length)
						{
							// Four characters of the mixed row take 1 + 2 + 3 + 3 = 9 bytes. Since
							// 9 is odd, each further cycle starts at another offset within a
							// 16-byte block, until all offsets have come up.
							const FBytes Char = Bytes(Fillers[Kind][I % 4]);
							Input.insert(Input.end(), Char.begin(), Char.end());
						}
					}
					const std::u16string Scalar = DecodeOnPath(Input, EDecodePath::Scalar);
					for (const EDecodePath::Type Path : Paths)
					{
						// Paths includes Scalar, so for that entry the comparison is with itself;
						// the random test below holds it against ICU.
						ASSERT_EQ(DecodeOnPath(Input, Path), Scalar)
							<< CoreUtfPrivate::DecodePathName(Path) << " filler " << Kind << " length " << Length << " position " << Position;
					}
				}
			}
		}
	}
	// The decoder chosen for FUtf is one of them, and agrees with the scalar one.
	const FBytes Sample = Bytes("<t>\xE4\xB8\xAD\xE6\x96\x87 caf\xC3\xA9 \xF0\x9F\x98\x80 \xED\xA0\x80</t> and enough ASCII to fill a block or two of it");
	EXPECT_EQ(Decode(Sample, true), Decode(Sample, false));
	EXPECT_NE(CoreUtfPrivate::ResolveDecodePath(EDecodePath::Default), EDecodePath::Default);
}

TEST(FUtfDecode, DifferentialAgainstIcuOnRandomAndMalformedBytes)
{
	// The seed is fixed, so the case number in a failure message is enough to reproduce the input.
	std::mt19937 Random(12345);
	// Bytes that sit on the edges of the UTF-8 grammar.
	const uint8 Edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
	for (int Case = 0; Case < 4000; ++Case)
	{
		FBytes Input;
		const int Length = static_cast<int>(Random() % 200);
		const int Kind = Case % 3;
		// The bound is tested before each addition, so a four-byte code point can take the input
		// up to three bytes past Length.
		while (static_cast<int>(Input.size()) < Length)
		{
			if (Kind == 0)
			{
				Input.push_back(static_cast<uint8>(Random()));
			}
			else if (Kind == 1)
			{
				const uint32 Pick = Random() % 10;
				// Four picks in ten are letters and six are edge bytes, so bad sequences often
				// touch ASCII. sizeof serves as the element count because the elements are single
				// bytes.
				Input.push_back(Pick < 4 ? static_cast<uint8>('a' + Random() % 26) : Edges[Random() % sizeof(Edges)]);
			}
			else
			{
				// Valid text with damage: runs of ASCII, encoded code points, dropped and flipped bytes.
				const uint32 Pick = Random() % 8;
				if (Pick < 4)
				{
					Input.push_back(static_cast<uint8>(' ' + Random() % 90));
				}
				else
				{
					uint32 Code = Random() % 0x110000;
					if (Code >= 0xD800 && Code <= 0xDFFF)
					{
						// AppendUtf8 would encode a surrogate as three ill-formed bytes. Using
						// U+E000 instead keeps the text valid up to here, so that damage comes
						// only from the two steps below.
						Code = 0xE000;
					}
					// Marks where this code point starts, so that the bit flip below hits its
					// bytes and not earlier text.
					const SIZE_T Before = Input.size();
					AppendUtf8(Input, Code);
					if (Random() % 5 == 0)
					{
						Input.pop_back();
					}
					// If a one-byte code was just dropped, the size is back at Before; without the
					// second condition the modulo below would divide by zero.
					if (Random() % 7 == 0 && Input.size() > Before)
					{
						// Flips one bit of one byte. Flipping bit 6 of the continuation 82, for
						// example, gives C2, which is a lead.
						Input[Before + Random() % (Input.size() - Before)] ^= static_cast<uint8>(1u << (Random() % 8));
					}
				}
			}
		}
		const std::u16string Expected = DecodeWithIcu(Input);
		ASSERT_EQ(Decode(Input, false), Expected) << "case " << Case;
		ASSERT_EQ(Decode(Input, true), Expected) << "case " << Case;
		for (const EDecodePath::Type Path : RunnablePaths())
		{
			ASSERT_EQ(DecodeOnPath(Input, Path), Expected) << CoreUtfPrivate::DecodePathName(Path) << " case " << Case;
		}
	}
}

TEST(FUtfDecode, AppendsAfterExistingUnits)
{
	TArray<TCHAR> Out;
	Out.Add(u'>');
	const FBytes Input = Bytes("\xC3\xA9t\xC3\xA9");
	ASSERT_TRUE(FUtf::Utf8ToUtf16(Input.data(), static_cast<int64>(Input.size()), Out));
	// Four units are expected: the one already there plus three from the five input bytes. A
	// decoder that started again at index 0 would lose the '>'.
	EXPECT_EQ(std::u16string(Out.GetData(), 4), std::u16string(u">\u00e9t\u00e9"));
	// A null pointer is accepted with a count of 0, and the array stays as it was.
	EXPECT_TRUE(FUtf::Utf8ToUtf16(nullptr, 0, Out));
	EXPECT_EQ(Out.Num(), 4);
}

TEST(FUtfEncode, WritesUtf8AndReplacesLoneSurrogates)
{
	struct FRow
	{
		std::u16string Input;
		std::string Expected;
	};
	const FRow Rows[] = {
		{u"abc", "abc"},
		{u"\u00e9\u20ac\U0001F600", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
		{std::u16string(1, static_cast<char16_t>(0xD83D)), "\xEF\xBF\xBD"},
		{std::u16string(1, static_cast<char16_t>(0xDE00)) + u"x", "\xEF\xBF\xBDx"},
		{std::u16string{static_cast<char16_t>(0xD83D), static_cast<char16_t>(0xD83D), static_cast<char16_t>(0xDE00)}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Expected);
		TArray<uint8> Out;
		FUtf::Utf16ToUtf8(Row.Input.data(), static_cast<int64>(Row.Input.size()), Out);
		EXPECT_EQ(std::string(reinterpret_cast<const char*>(Out.GetData()), static_cast<SIZE_T>(Out.Num())), Row.Expected);
	}
}

namespace
{
	std::string Encode(const std::u16string& Units, bool bFast)
	{
		TArray<uint8> Out;
		if (bFast)
		{
			FUtf::Utf16ToUtf8(Units.data(), static_cast<int64>(Units.size()), Out);
		}
		else
		{
			FUtf::Utf16ToUtf8Scalar(Units.data(), static_cast<int64>(Units.size()), Out);
		}
		return std::string(reinterpret_cast<const char*>(Out.GetData()), static_cast<SIZE_T>(Out.Num()));
	}

	// The reference: ICU with U+FFFD for lone surrogates.
	std::string EncodeWithIcu(const std::u16string& Units)
	{
		// Three bytes per unit is the worst case: a single unit takes at most three, a lone
		// surrogate becomes the three bytes of U+FFFD, and a pair spends two units on four bytes.
		// The extra byte is for ICU's terminator.
		std::string Out(Units.size() * 3 + 1, '\0');
		int32_t Length = 0;
		int32_t Substitutions = 0;
		UErrorCode Error = U_ZERO_ERROR;
		u_strToUTF8WithSub(Out.data(), static_cast<int32_t>(Out.size()), &Length, reinterpret_cast<const UChar*>(Units.data()),
			static_cast<int32_t>(Units.size()), 0xFFFD, &Substitutions, &Error);
		EXPECT_TRUE(U_SUCCESS(Error)) << u_errorName(Error);
		Out.resize(static_cast<SIZE_T>(Length));
		return Out;
	}

	// Fast and scalar encodes, the length, FString::ToUtf8 and ICU all agree on Units.
	void ExpectEncodesAlike(const std::u16string& Units)
	{
		// A failing ASSERT returns from this helper only, so the calling loop goes on with its
		// next input. The caller's SCOPED_TRACE tells which input failed.
		const std::string Scalar = Encode(Units, false);
		ASSERT_EQ(Encode(Units, true), Scalar);
		ASSERT_EQ(EncodeWithIcu(Units), Scalar);
		ASSERT_EQ(FUtf::Utf8Length(Units.data(), static_cast<int64>(Units.size())), static_cast<int64>(Scalar.size()));
		ASSERT_EQ(FString(static_cast<int32>(Units.size()), Units.data()).ToUtf8(), Scalar);
	}
}

TEST(FUtfEncode, FastPathMatchesScalarAtEveryLengthAndPosition)
{
	// These sit on both sides of the changes in encoded size: U+07FF is the last two-byte
	// character and U+0800 the first with three bytes. The reversed pair DE00 D83D must give two
	// replacements, six bytes, not one character.
	const std::u16string Inserts[] = {u"\u00E9", u"\u07FF", u"\u0800", u"\u4E2D", u"\uFFFF", u"\U0001F600", std::u16string(1, char16_t(0xD83D)),
		std::u16string(1, char16_t(0xDE00)), std::u16string{char16_t(0xDE00), char16_t(0xD83D)}};
	// Around ASCII, and around three-byte characters, which outgrow the room the encode first guesses.
	for (const bool bWide : {false, true})
	{
		for (int Length = 0; Length <= 48; ++Length)
		{
			for (const std::u16string& Insert : Inserts)
			{
				for (int Position = 0; Position <= Length; ++Position)
				{
					std::u16string Units;
					for (int I = 0; I < Length; ++I)
					{
						// The wide filler runs from U+4E00 to at most U+4E2F, so each unit takes
						// three bytes.
						Units += bWide ? static_cast<char16_t>(0x4E00 + I) : static_cast<char16_t>('a' + I % 26);
					}
					Units.insert(static_cast<SIZE_T>(Position), Insert);
					SCOPED_TRACE(std::string(bWide ? "wide" : "ascii") + " length " + std::to_string(Length) + " position " + std::to_string(Position));
					ExpectEncodesAlike(Units);
				}
			}
		}
	}
}

TEST(FUtfEncode, FastPathMatchesScalarOnRandomUnits)
{
	// Mostly ASCII with runs of every other kind, surrogates paired, lone and reversed; long enough
	// that the block counts of the length are summed more than once.
	std::mt19937 Random(2026);
	const char16_t Pool[] = {u'a', u'~', 0, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
	for (int Case = 0; Case < 300; ++Case)
	{
		// The last ten cases hold at least 90000 units and the others start from fewer than 200.
		// Runs are added whole, so a text can end up to 23 units past Length.
		const SIZE_T Length = Case < 290 ? Random() % 200 : 90000 + Random() % 1000;
		std::u16string Units;
		while (Units.size() < Length)
		{
			const int Kind = static_cast<int>(Random() % 8);
			const int Run = 1 + static_cast<int>(Random() % 24);
			for (int I = 0; I < Run; ++I)
			{
				// Five kinds out of eight give printable ASCII, for runs a block can take at once.
				// The others draw every unit anew from Pool, so pairs, lone halves and reversed
				// halves arise by chance.
				Units += Kind < 5 ? static_cast<char16_t>(' ' + Random() % 95) : Pool[Random() % (sizeof(Pool) / sizeof(Pool[0]))];
			}
		}
		SCOPED_TRACE("case " + std::to_string(Case));
		ExpectEncodesAlike(Units);
	}
	// Three bytes in every lane of every block, for longer than one partial sum may run.
	ExpectEncodesAlike(std::u16string(200000, u'\u4E2D'));
}

TEST(FUtfEncode, AppendsAfterExistingBytes)
{
	TArray<uint8> Out;
	Out.Add('>');
	const std::u16string Units = u"\u00E9t\u00E9 and some more text to use a block";
	FUtf::Utf16ToUtf8(Units.data(), static_cast<int64>(Units.size()), Out);
	// Built with append: g++ 12 at -O3 flags "literal" + std::string with a false -Wrestrict.
	std::string Expected(">");
	// Encode starts from an empty array, so Expected is the old byte followed by what the text
	// gives on its own.
	Expected.append(Encode(Units, false));
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(Out.GetData()), static_cast<SIZE_T>(Out.Num())), Expected);
	// Empty input with a null pointer must add nothing, not even a terminator, as the count below
	// confirms.
	FUtf::Utf16ToUtf8(nullptr, 0, Out);
	EXPECT_EQ(Out.Num(), 1 + static_cast<int32>(Encode(Units, false).size()));
	EXPECT_EQ(FUtf::Utf8Length(nullptr, 0), 0);
}
