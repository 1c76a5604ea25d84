#include "XmlFile.h"

#include "XmlFileMessages.h"
#include "XmlFileWriter.h"

#include <array>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <string_view>
#include <sys/mman.h>

// The writer measures the text of a subtree first, without the escapes of attribute values (reading
// only lengths, not the values), reserves it with some spare room and then writes through a raw
// cursor: a large document is not copied again at every growth of the string, and only an escape
// checks for room. Tags and attribute values are copied eight code units at a time, each block
// tested at once for the characters that end or change the copy.
//
// Save checks, in the same walk, that what it writes reads back as the same tree: every name is an
// XML name, every attribute value decodes to itself, and every text is read as the words it holds
// (see WriteContent). The first thing that would not stops the walk, and nothing is written.

namespace
{
	constexpr int32 Lanes = 8; // UTF-16 code units in one SSE2 register

	inline __m128i LoadBlock(const TCHAR* Chars)
	{
		return _mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars));
	}

	inline void StoreBlock(TCHAR* Out, __m128i Block)
	{
		_mm_storeu_si128(reinterpret_cast<__m128i*>(Out), Block);
	}

	inline __m128i Equal(__m128i Block, char16_t Char)
	{
		return _mm_cmpeq_epi16(Block, _mm_set1_epi16(static_cast<short>(Char)));
	}

	// The index of the first code unit whose two mask bits are set.
	inline int32 FirstLane(int Mask)
	{
		return __builtin_ctz(static_cast<unsigned>(Mask)) / 2;
	}

	inline int32 LaneCount(int Mask)
	{
		return __builtin_popcount(static_cast<unsigned>(Mask)) / 2;
	}

	// Two mask bits per code unit of Block that ends a formatted text (a zero) or is escaped in an
	// attribute value: '"', '&' and '\'' (0x26 and 0x27 differ in the low bit only), '<' and '>'
	// (0x3C and 0x3E differ in one bit only).
	inline int SpecialMask(__m128i Block)
	{
		const __m128i Zero = _mm_cmpeq_epi16(Block, _mm_setzero_si128());
		const __m128i Quote = Equal(Block, u'"');
		const __m128i AmpersandOrApostrophe = Equal(_mm_or_si128(Block, _mm_set1_epi16(1)), u'\'');
		const __m128i Angle = Equal(_mm_or_si128(Block, _mm_set1_epi16(2)), u'>');
		return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(Zero, Quote), _mm_or_si128(AmpersandOrApostrophe, Angle)));
	}

	// What the reference of each escaped character adds to the length; zero for the others.
	inline int32 EscapeGrowthOf(TCHAR Char)
	{
		switch (Char)
		{
		case u'&':
			return 4;
		case u'"':
		case u'\'':
			return 5;
		case u'<':
		case u'>':
			return 3;
		default:
			return 0;
		}
	}

	inline bool IsSpecial(TCHAR Char)
	{
		return Char == 0 || EscapeGrowthOf(Char) != 0;
	}

	// Two mask bits per code unit of Block that a checked value looks at besides those of SpecialMask:
	// a control character, a surrogate, U+FFFE and U+FFFF.
	inline int CheckedSpecialMask(__m128i Block)
	{
		const __m128i Control = _mm_cmpeq_epi16(_mm_subs_epu16(Block, _mm_set1_epi16(0x1F)), _mm_setzero_si128());
		const __m128i Surrogate = Equal(_mm_and_si128(Block, _mm_set1_epi16(static_cast<short>(0xF800))), 0xD800);
		const __m128i NonCharacter = Equal(_mm_or_si128(Block, _mm_set1_epi16(1)), 0xFFFF);
		return _mm_movemask_epi8(_mm_or_si128(Control, _mm_or_si128(Surrogate, NonCharacter)));
	}

	// IsSpecial or what CheckedSpecialMask finds, for one code unit: below U+0040 a control character,
	// '"', '&', '\'', '<' or '>'; from U+0040 on, a surrogate, U+FFFE or U+FFFF.
	inline bool IsCheckedSpecial(TCHAR Char)
	{
		constexpr uint64 Below40 = 0xFFFFFFFFull | (1ull << u'"') | (1ull << u'&') | (1ull << u'\'') | (1ull << u'<') | (1ull << u'>');
		return Char < 0x40 ? ((Below40 >> Char) & 1) != 0 : Char >= 0xD800 && ((Char & 0xF800) == 0xD800 || Char >= 0xFFFE);
	}

	// The characters the escapes of Value add to its length, counted over the whole value.
	int64 EscapeGrowth(const FString& Value)
	{
		const TCHAR* Chars = *Value;
		const int32 Length = Value.Len();
		int64 Growth = 0;
		int32 Index = 0;
		for (; Length - Index >= Lanes; Index += Lanes)
		{
			const __m128i Block = LoadBlock(Chars + Index);
			const int Ampersands = _mm_movemask_epi8(Equal(Block, u'&'));
			const int Quotes = _mm_movemask_epi8(_mm_or_si128(Equal(Block, u'"'), Equal(Block, u'\'')));
			const int Angles = _mm_movemask_epi8(Equal(_mm_or_si128(Block, _mm_set1_epi16(2)), u'>'));
			if ((Ampersands | Quotes | Angles) != 0)
			{
				Growth += 4 * LaneCount(Ampersands) + 5 * LaneCount(Quotes) + 3 * LaneCount(Angles);
			}
		}
		for (; Index < Length; ++Index)
		{
			Growth += EscapeGrowthOf(Chars[Index]);
		}
		return Growth;
	}

	inline bool IsHighSurrogate(TCHAR Char)
	{
		return (Char & 0xFC00) == 0xD800;
	}

	inline bool IsLowSurrogate(TCHAR Char)
	{
		return (Char & 0xFC00) == 0xDC00;
	}

	// Why a text or name would not read back as written. Save stops at the first one it meets.
	enum class EReason : uint8
	{
		NotAName,
		LessThan,
		GreaterThan,
		SlashGreaterThan,
		CdataEnd,
		BareAmpersand,
		BadCharacterReference,
		LineBreak,
		ControlCharacter,
		UnpairedSurrogate,
		NonCharacter,
		DecodedReference,
	};

	enum class EUnreadable : uint8
	{
		None,
		Tag,
		AttributeName,
		AttributeValue,
		Content,
	};

	// The first thing in writing order that would not read back as written, for the message.
	struct FSaveCheck
	{
		EUnreadable What = EUnreadable::None;
		EReason Reason = EReason::NotAName;
		const FXmlNode* Node = nullptr;
		int32 Attribute = -1; // in the node's attributes
		int32 Position = 0;   // the code unit at fault in the value or text
	};

	// Per ASCII code: bit 0, a name may hold it; bit 1, a name may begin with it.
	constexpr std::array<uint8, 128> AsciiNameBits = [] {
		std::array<uint8, 128> Bits{};
		for (int Code = 'a'; Code <= 'z'; ++Code)
		{
			Bits[Code] = 3;
			Bits[Code - 'a' + 'A'] = 3;
		}
		for (int Code = '0'; Code <= '9'; ++Code)
		{
			Bits[Code] = 1;
		}
		Bits['_'] = 3;
		Bits[':'] = 3;
		Bits['-'] = 1;
		Bits['.'] = 1;
		return Bits;
	}();

	// XML's name characters above ASCII: those a name may begin with, and those it may hold after.
	bool IsNameStartCode(uint32 Code)
	{
		return (Code >= 0xC0 && Code <= 0xD6) || (Code >= 0xD8 && Code <= 0xF6) || (Code >= 0xF8 && Code <= 0x2FF) || (Code >= 0x370 && Code <= 0x37D) ||
			(Code >= 0x37F && Code <= 0x1FFF) || (Code >= 0x200C && Code <= 0x200D) || (Code >= 0x2070 && Code <= 0x218F) ||
			(Code >= 0x2C00 && Code <= 0x2FEF) || (Code >= 0x3001 && Code <= 0xD7FF) || (Code >= 0xF900 && Code <= 0xFDCF) ||
			(Code >= 0xFDF0 && Code <= 0xFFFD) || (Code >= 0x10000 && Code <= 0xEFFFF);
	}

	bool IsNameCode(uint32 Code)
	{
		return IsNameStartCode(Code) || Code == 0xB7 || (Code >= 0x300 && Code <= 0x36F) || (Code >= 0x203F && Code <= 0x2040);
	}

	// Whether Chars[0, Length) is an XML name: not empty, a start character first, name characters after.
	bool IsXmlName(const TCHAR* Chars, int32 Length)
	{
		if (Length == 0)
		{
			return false;
		}
		uint8 Wanted = 2;
		for (int32 Index = 0; Index < Length; ++Index, Wanted = 1)
		{
			const TCHAR Char = Chars[Index];
			if (Char < 0x80)
			{
				if ((AsciiNameBits[Char] & Wanted) == 0)
				{
					return false;
				}
				continue;
			}
			uint32 Code = Char;
			if (IsHighSurrogate(Char) && Index + 1 < Length && IsLowSurrogate(Chars[Index + 1]))
			{
				Code = 0x10000 + ((Code - 0xD800) << 10) + (Chars[Index + 1] - 0xDC00);
				++Index;
			}
			if (!(Wanted == 2 ? IsNameStartCode(Code) : IsNameCode(Code)))
			{
				return false;
			}
		}
		return true;
	}

	// Copies a tag or attribute name, as WriteFormatted would, and checks that it is an XML name: null
	// when it is not. An ASCII name is checked by table as it is copied; one with other characters
	// is checked whole afterwards.
	inline TCHAR* WriteName(TCHAR* Out, const FString& Name)
	{
		const TCHAR* Chars = *Name;
		const int32 Length = Name.Len();
		if (Length == 0)
		{
			return nullptr;
		}
		uint8 Bits = AsciiNameBits[Chars[0] & 0x7F] >> 1;
		TCHAR Above = 0;
		for (int32 Index = 0; Index < Length; ++Index)
		{
			const TCHAR Char = Chars[Index];
			Out[Index] = Char;
			Bits &= AsciiNameBits[Char & 0x7F];
			Above |= Char;
		}
		if (Above >= 0x80 ? !IsXmlName(Chars, Length) : (Bits & 1) == 0)
		{
			return nullptr;
		}
		return Out + Length;
	}

	// The characters XML allows in a document.
	bool IsXmlCharCode(uint32 Code)
	{
		return Code == 0x9 || Code == 0xA || Code == 0xD || (Code >= 0x20 && Code <= 0xD7FF) || (Code >= 0xE000 && Code <= 0xFFFD) ||
			(Code >= 0x10000 && Code <= 0x10FFFF);
	}

	// Whether Chars[Index], an '&', begins a reference: "&name;", "&#digits;" or "&#xhexdigits;", where
	// a character reference names a character XML allows. Reads no further than the reference, or
	// than the first character that cannot continue one.
	bool IsReference(const TCHAR* Chars, int32 Index, int32 Length, EReason& OutReason)
	{
		OutReason = EReason::BareAmpersand;
		int32 Cursor = Index + 1;
		if (Cursor < Length && Chars[Cursor] == u'#')
		{
			++Cursor;
			const bool bHex = Cursor < Length && Chars[Cursor] == u'x';
			Cursor += bHex ? 1 : 0;
			const int32 DigitsStart = Cursor;
			uint32 Code = 0;
			for (; Cursor < Length; ++Cursor)
			{
				const uint32 Char = Chars[Cursor];
				uint32 Digit;
				if (Char >= u'0' && Char <= u'9')
				{
					Digit = Char - u'0';
				}
				else if (bHex && (Char | 0x20) >= u'a' && (Char | 0x20) <= u'f')
				{
					Digit = (Char | 0x20) - u'a' + 10;
				}
				else
				{
					break;
				}
				// Past the last code point the value only has to stay too large.
				Code = Code <= 0x10FFFF ? Code * (bHex ? 16 : 10) + Digit : Code;
			}
			if (Cursor == DigitsStart || Cursor == Length || Chars[Cursor] != u';')
			{
				return false;
			}
			OutReason = EReason::BadCharacterReference;
			return IsXmlCharCode(Code);
		}
		const int32 NameStart = Cursor;
		while (Cursor < Length && Chars[Cursor] != u';' && (Chars[Cursor] >= 0x80 || AsciiNameBits[Chars[Cursor]] != 0))
		{
			++Cursor;
		}
		return Cursor < Length && Chars[Cursor] == u';' && IsXmlName(Chars + NameStart, Cursor - NameStart);
	}

	// The code units below U+0040 that a text may need more than copying for: every control character,
	// '"', '&', '<' and '>'.
	constexpr uint64 ContentSpecialsBelow40 = 0xFFFFFFFFull | (1ull << u'"') | (1ull << u'&') | (1ull << u'<') | (1ull << u'>');

	// Whether a code unit of text may need more than copying: one of ContentSpecialsBelow40, a
	// surrogate, U+FFFE or U+FFFF.
	inline bool IsContentSpecial(TCHAR Char)
	{
		return Char < 0x40 ? ((ContentSpecialsBelow40 >> Char) & 1) != 0 : Char >= 0xD800 && ((Char & 0xF800) == 0xD800 || Char >= 0xFFFE);
	}

	// All ones in the 16-bit lanes of Block that hold a surrogate, U+FFFE or U+FFFF.
	inline __m128i HighSpecialLanes(__m128i Block)
	{
		const __m128i Surrogate = Equal(_mm_and_si128(Block, _mm_set1_epi16(static_cast<short>(0xF800))), 0xD800);
		return _mm_or_si128(Surrogate, Equal(_mm_or_si128(Block, _mm_set1_epi16(1)), 0xFFFF));
	}

	// One bit per code unit of the sixteen in Low and High, narrowed to Bytes, that IsContentSpecial
	// holds. The units are narrowed with signed saturation, which keeps every unit below U+0080 as
	// it is, turns U+0080 to U+7FFF into 0x7F and every unit from U+8000 on into a byte with its top
	// bit set; only when there is one of those are the units themselves looked at for surrogates,
	// U+FFFE and U+FFFF.
	inline uint32 ContentSpecialBits(__m128i Low, __m128i High, __m128i Bytes)
	{
		const __m128i Control = _mm_cmpeq_epi8(_mm_subs_epu8(Bytes, _mm_set1_epi8(0x1F)), _mm_setzero_si128());
		const __m128i QuoteOrAmpersand = _mm_cmpeq_epi8(_mm_or_si128(Bytes, _mm_set1_epi8(4)), _mm_set1_epi8('&'));
		const __m128i Angle = _mm_cmpeq_epi8(_mm_or_si128(Bytes, _mm_set1_epi8(2)), _mm_set1_epi8('>'));
		const uint32 Specials = static_cast<uint32>(_mm_movemask_epi8(_mm_or_si128(Control, _mm_or_si128(QuoteOrAmpersand, Angle))));
		if (_mm_movemask_epi8(Bytes) == 0)
		{
			return Specials;
		}
		return Specials | static_cast<uint32>(_mm_movemask_epi8(_mm_packs_epi16(HighSpecialLanes(Low), HighSpecialLanes(High))));
	}

	// All ones in the bytes of Bytes (sixteen units narrowed as for ContentSpecialBits) whose unit
	// IsContentSpecial may hold: a signed compare below 0x20 takes the control characters and every
	// unit from U+8000 on at once, so a block of plain text is passed with one test.
	inline __m128i MaybeContentSpecialBytes(__m128i Bytes)
	{
		const __m128i ControlOrHigh = _mm_cmpgt_epi8(_mm_set1_epi8(0x20), Bytes);
		const __m128i QuoteOrAmpersand = _mm_cmpeq_epi8(_mm_or_si128(Bytes, _mm_set1_epi8(4)), _mm_set1_epi8('&'));
		const __m128i Angle = _mm_cmpeq_epi8(_mm_or_si128(Bytes, _mm_set1_epi8(2)), _mm_set1_epi8('>'));
		return _mm_or_si128(ControlOrHigh, _mm_or_si128(QuoteOrAmpersand, Angle));
	}

	// Two mask bits per code unit of Block that IsContentSpecial holds.
	inline int ContentSpecialMask(__m128i Block)
	{
		const __m128i Control = _mm_cmpeq_epi16(_mm_subs_epu16(Block, _mm_set1_epi16(0x1F)), _mm_setzero_si128());
		const __m128i QuoteOrAmpersand = Equal(_mm_or_si128(Block, _mm_set1_epi16(4)), u'&');
		const __m128i Angle = Equal(_mm_or_si128(Block, _mm_set1_epi16(2)), u'>');
		return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(Control, QuoteOrAmpersand), _mm_or_si128(Angle, HighSpecialLanes(Block))));
	}

	// Whether the processor has AVX2, asked once when the module loads.
	const bool bHasAvx2 = [] {
		__builtin_cpu_init();
		return __builtin_cpu_supports("avx2") != 0;
	}();

	[[gnu::target("avx2")]] inline __m256i LoadBlockAvx2(const TCHAR* Chars)
	{
		return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Chars));
	}

	[[gnu::target("avx2")]] inline void StoreBlockAvx2(TCHAR* Out, __m256i Block)
	{
		_mm256_storeu_si256(reinterpret_cast<__m256i*>(Out), Block);
	}

	// MaybeContentSpecialBytes of thirty-two bytes.
	[[gnu::target("avx2")]] inline __m256i MaybeContentSpecialBytesAvx2(__m256i Bytes)
	{
		const __m256i ControlOrHigh = _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), Bytes);
		const __m256i QuoteOrAmpersand = _mm256_cmpeq_epi8(_mm256_or_si256(Bytes, _mm256_set1_epi8(4)), _mm256_set1_epi8('&'));
		const __m256i Angle = _mm256_cmpeq_epi8(_mm256_or_si256(Bytes, _mm256_set1_epi8(2)), _mm256_set1_epi8('>'));
		return _mm256_or_si256(ControlOrHigh, _mm256_or_si256(QuoteOrAmpersand, Angle));
	}

	// With AVX2: copies the text Chars[Index, Length) to Out[Index, Length) while it holds no unit
	// that IsContentSpecial may hold, as MaybeContentSpecialBytes tests (here on units narrowed in
	// AVX2's two lanes, which changes their order but not whether there is one). Sixty-four units at
	// a time, then thirty-two, then what is left in two blocks that may overlap, as in
	// CopyToContentSpecial. Returns Length for a plain text, or else where the first block that may
	// hold such a unit begins, or where fewer than four units are left; that block is stored too.
	[[gnu::target("avx2")]] int32 CopyPlainContentAvx2(TCHAR* Out, const TCHAR* Chars, int32 Index, int32 Length)
	{
		for (; Length - Index >= 8 * Lanes; Index += 8 * Lanes)
		{
			const __m256i Block0 = LoadBlockAvx2(Chars + Index);
			const __m256i Block1 = LoadBlockAvx2(Chars + Index + 2 * Lanes);
			const __m256i Block2 = LoadBlockAvx2(Chars + Index + 4 * Lanes);
			const __m256i Block3 = LoadBlockAvx2(Chars + Index + 6 * Lanes);
			StoreBlockAvx2(Out + Index, Block0);
			StoreBlockAvx2(Out + Index + 2 * Lanes, Block1);
			StoreBlockAvx2(Out + Index + 4 * Lanes, Block2);
			StoreBlockAvx2(Out + Index + 6 * Lanes, Block3);
			const __m256i Maybe = _mm256_or_si256(
				MaybeContentSpecialBytesAvx2(_mm256_packs_epi16(Block0, Block1)), MaybeContentSpecialBytesAvx2(_mm256_packs_epi16(Block2, Block3)));
			if (!_mm256_testz_si256(Maybe, Maybe))
			{
				return Index;
			}
		}
		if (Length - Index >= 4 * Lanes)
		{
			const __m256i Block0 = LoadBlockAvx2(Chars + Index);
			const __m256i Block1 = LoadBlockAvx2(Chars + Index + 2 * Lanes);
			StoreBlockAvx2(Out + Index, Block0);
			StoreBlockAvx2(Out + Index + 2 * Lanes, Block1);
			const __m256i Maybe = MaybeContentSpecialBytesAvx2(_mm256_packs_epi16(Block0, Block1));
			if (!_mm256_testz_si256(Maybe, Maybe))
			{
				return Index;
			}
			Index += 4 * Lanes;
		}
		const int32 Left = Length - Index;
		if (Left >= 2 * Lanes)
		{
			const __m256i Block0 = LoadBlockAvx2(Chars + Index);
			const __m256i Block1 = LoadBlockAvx2(Chars + Length - 2 * Lanes);
			StoreBlockAvx2(Out + Index, Block0);
			StoreBlockAvx2(Out + Length - 2 * Lanes, Block1);
			const __m256i Maybe = MaybeContentSpecialBytesAvx2(_mm256_packs_epi16(Block0, Block1));
			return _mm256_testz_si256(Maybe, Maybe) ? Length : Index;
		}
		__m128i Block;
		if (Left >= Lanes)
		{
			const __m128i Block0 = LoadBlock(Chars + Index);
			const __m128i Block1 = LoadBlock(Chars + Length - Lanes);
			StoreBlock(Out + Index, Block0);
			StoreBlock(Out + Length - Lanes, Block1);
			Block = _mm_packs_epi16(Block0, Block1);
		}
		else if (Left >= 4)
		{
			const __m128i Half0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Chars + Index));
			const __m128i Half1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Chars + Length - Lanes / 2));
			_mm_storel_epi64(reinterpret_cast<__m128i*>(Out + Index), Half0);
			_mm_storel_epi64(reinterpret_cast<__m128i*>(Out + Length - Lanes / 2), Half1);
			const __m128i Halves = _mm_unpacklo_epi64(Half0, Half1);
			Block = _mm_packs_epi16(Halves, Halves);
		}
		else
		{
			return Left == 0 ? Length : Index;
		}
		const __m128i Maybe = MaybeContentSpecialBytes(Block);
		return _mm_testz_si128(Maybe, Maybe) ? Length : Index;
	}

	// Copies the text Chars[Index, Length) to Out[Index, Length) up to its first code unit that
	// IsContentSpecial holds, that unit included, and returns the unit's index, or Length. A text is
	// copied and tested with AVX2 first when the processor has it (CopyPlainContentAvx2); then thirty-two
	// units at a time, then sixteen, then what is left in at most two blocks of eight, the last of
	// which ends at the text's end and may go back over units already looked at; a text shorter than
	// a block one unit at a time. Blocks are stored whole before they are tested, so the copy may
	// reach past the unit returned, with the text's own units and never past Length. Nothing outside
	// the text is read.
	[[gnu::always_inline]] inline int32 CopyToContentSpecial(TCHAR* Out, const TCHAR* Chars, int32 Index, int32 Length)
	{
		if (bHasAvx2 && Length - Index >= 4 * Lanes)
		{
			Index = CopyPlainContentAvx2(Out, Chars, Index, Length);
			if (Index == Length)
			{
				return Length;
			}
		}
		for (; Length - Index >= 4 * Lanes; Index += 4 * Lanes)
		{
			const __m128i Block0 = LoadBlock(Chars + Index);
			const __m128i Block1 = LoadBlock(Chars + Index + Lanes);
			const __m128i Block2 = LoadBlock(Chars + Index + 2 * Lanes);
			const __m128i Block3 = LoadBlock(Chars + Index + 3 * Lanes);
			StoreBlock(Out + Index, Block0);
			StoreBlock(Out + Index + Lanes, Block1);
			StoreBlock(Out + Index + 2 * Lanes, Block2);
			StoreBlock(Out + Index + 3 * Lanes, Block3);
			const __m128i Bytes01 = _mm_packs_epi16(Block0, Block1);
			const __m128i Bytes23 = _mm_packs_epi16(Block2, Block3);
			if (_mm_movemask_epi8(_mm_or_si128(MaybeContentSpecialBytes(Bytes01), MaybeContentSpecialBytes(Bytes23))) != 0) [[unlikely]]
			{
				const uint64 Special = ContentSpecialBits(Block0, Block1, Bytes01) | uint64(ContentSpecialBits(Block2, Block3, Bytes23)) << 16;
				if (Special != 0)
				{
					return Index + __builtin_ctzll(Special);
				}
			}
		}
		// What is left, from four units on, is stored and tested at once in blocks that may overlap
		// (and go back before Index, over units already written and looked at): plain, it is done.
		const int32 Left = Length - Index;
		if (Left >= 4)
		{
			__m128i Bytes;
			if (Left >= 2 * Lanes)
			{
				const __m128i Block0 = LoadBlock(Chars + Index);
				const __m128i Block1 = LoadBlock(Chars + Index + Lanes);
				const __m128i Block2 = LoadBlock(Chars + Length - 2 * Lanes);
				const __m128i Block3 = LoadBlock(Chars + Length - Lanes);
				StoreBlock(Out + Index, Block0);
				StoreBlock(Out + Index + Lanes, Block1);
				StoreBlock(Out + Length - 2 * Lanes, Block2);
				StoreBlock(Out + Length - Lanes, Block3);
				Bytes = _mm_or_si128(MaybeContentSpecialBytes(_mm_packs_epi16(Block0, Block1)), MaybeContentSpecialBytes(_mm_packs_epi16(Block2, Block3)));
			}
			else if (Left >= Lanes)
			{
				const __m128i Block0 = LoadBlock(Chars + Index);
				const __m128i Block1 = LoadBlock(Chars + Length - Lanes);
				StoreBlock(Out + Index, Block0);
				StoreBlock(Out + Length - Lanes, Block1);
				Bytes = MaybeContentSpecialBytes(_mm_packs_epi16(Block0, Block1));
			}
			else
			{
				const __m128i Half0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Chars + Index));
				const __m128i Half1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Chars + Length - Lanes / 2));
				_mm_storel_epi64(reinterpret_cast<__m128i*>(Out + Index), Half0);
				_mm_storel_epi64(reinterpret_cast<__m128i*>(Out + Length - Lanes / 2), Half1);
				const __m128i Block = _mm_unpacklo_epi64(Half0, Half1);
				Bytes = MaybeContentSpecialBytes(_mm_packs_epi16(Block, Block));
			}
			if (_mm_movemask_epi8(Bytes) == 0)
			{
				return Length;
			}
		}
		// Found one (or a unit from U+8000 on that may be one): where, sixteen units at a time first.
		if (Length - Index >= 2 * Lanes)
		{
			const __m128i Block0 = LoadBlock(Chars + Index);
			const __m128i Block1 = LoadBlock(Chars + Index + Lanes);
			const __m128i Bytes = _mm_packs_epi16(Block0, Block1);
			const uint32 Special = ContentSpecialBits(Block0, Block1, Bytes);
			if (Special != 0)
			{
				return Index + __builtin_ctz(Special);
			}
			Index += 2 * Lanes;
		}
		if (Length >= Lanes)
		{
			while (Index < Length)
			{
				const int32 Start = Length - Index >= Lanes ? Index : Length - Lanes;
				const __m128i Block = LoadBlock(Chars + Start);
				StoreBlock(Out + Start, Block);
				const int Special = ContentSpecialMask(Block) >> (2 * (Index - Start));
				if (Special != 0)
				{
					return Index + FirstLane(Special);
				}
				Index = Start + Lanes;
			}
			return Length;
		}
		for (; Index < Length; ++Index)
		{
			Out[Index] = Chars[Index];
			if (IsContentSpecial(Chars[Index]))
			{
				return Index;
			}
		}
		return Length;
	}

	// What a code unit that is none of the escaped characters makes of a text or value, when it
	// needs more than copying and is not a tab: a fault.
	EReason FaultOf(TCHAR Char)
	{
		if (Char == u'\n' || Char == u'\r')
		{
			return EReason::LineBreak;
		}
		if (Char < 0x20)
		{
			return EReason::ControlCharacter;
		}
		return (Char & 0xF800) == 0xD800 ? EReason::UnpairedSurrogate : EReason::NonCharacter;
	}

	// WriteContent from the first code unit of the text Chars[0, Length) that may need more than
	// copying, at Index, on.
	[[gnu::noinline]] bool WriteContentFrom(TCHAR* Out, const TCHAR* Chars, int32 Index, int32 Length, EReason& OutReason, int32& OutPosition)
	{
		// Within the text, a word is open exactly when the unit before is no blank or quotes are open.
		bool bInQuotes = false;
		for (; Index < Length; Index = CopyToContentSpecial(Out, Chars, Index + 1, Length))
		{
			const TCHAR Char = Chars[Index];
			OutPosition = Index;
			switch (Char)
			{
			case u'\t':
				break;
			case u'\n':
			case u'\r':
				// The text goes on on a new line, where no quotes are open.
				bInQuotes = false;
				break;
			case u'"':
				bInQuotes = !bInQuotes && Index > 0 && Chars[Index - 1] > 0x20;
				break;
			case u'&':
				if (!IsReference(Chars, Index, Length, OutReason))
				{
					return false;
				}
				break;
			case u'<':
				OutReason = EReason::LessThan;
				return false;
			case u'>':
				if (Index > 0 && Chars[Index - 1] == u'/')
				{
					OutReason = EReason::SlashGreaterThan;
					OutPosition = Index - 1;
					return false;
				}
				if (Index > 1 && Chars[Index - 1] == u']' && Chars[Index - 2] == u']')
				{
					OutReason = EReason::CdataEnd;
					OutPosition = Index - 2;
					return false;
				}
				if (!bInQuotes)
				{
					OutReason = EReason::GreaterThan;
					return false;
				}
				break;
			default:
				if (IsHighSurrogate(Char) && Index + 1 < Length && IsLowSurrogate(Chars[Index + 1]))
				{
					// The copy holds the pair's first half; the second is passed over.
					++Index;
					Out[Index] = Chars[Index];
					break;
				}
				OutReason = FaultOf(Char);
				return false;
			}
		}
		return true;
	}

	// Whether a text, written between its element's start and end tag, is read back as the words it
	// holds. The reader cuts a text into words at blanks (code units up to U+0020) and line ends, and
	// joins the words with single spaces: runs of blanks, blanks at either end and line breaks are
	// not kept, by design, and are not checked. What is checked is that every word stays text, as the
	// tokenizer reads it: no '<'; no "/>"; no '>' except inside double quotes, that is after a '"'
	// that stands inside a word (not at its start) and before the next '"' on that line; every '&'
	// begins a reference; and no character that XML or UTF-8 cannot hold.
	//
	// The text is copied to Out as it is checked, in the same pass; when it fails, what Out holds is
	// not to be used. A text with nothing to look at, the usual one, is done in the copy.
	inline bool WriteContent(TCHAR* Out, const FString& Content, EReason& OutReason, int32& OutPosition)
	{
		const TCHAR* Chars = *Content;
		const int32 Length = Content.Len();
		const int32 Index = CopyToContentSpecial(Out, Chars, 0, Length);
		return Index == Length || WriteContentFrom(Out, Chars, Index, Length, OutReason, OutPosition);
	}

	// Whether Chars[Index, Length) begins with a reference that the reader decodes after "&amp;", so
	// that a value holding it, escaped "&amp;" first, reads back as the character it stands for.
	bool DecodesAfterAmpersand(const TCHAR* Chars, int32 Index, int32 Length)
	{
		auto Holds = [&](std::u16string_view Text) {
			return Length - Index >= static_cast<int32>(Text.size()) && std::u16string_view(Chars + Index, Text.size()) == Text;
		};
		return Holds(u"lt;") || Holds(u"gt;") || Holds(u"apos;");
	}

	template <int32 Count>
	inline TCHAR* WriteLiteral(TCHAR* Out, const char16_t (&Literal)[Count])
	{
		std::memcpy(Out, Literal, (Count - 1) * sizeof(TCHAR));
		return Out + Count - 1;
	}

	inline TCHAR* WriteRaw(TCHAR* Out, const TCHAR* Chars, int32 Count)
	{
		std::memcpy(Out, Chars, static_cast<SIZE_T>(Count) * sizeof(TCHAR));
		return Out + Count;
	}

	// The characters of Chars[0, Length) before its first zero: what a "%s" format writes of it.
	// Whole blocks are stored before they are tested, which stays inside the room measured for them.
	inline TCHAR* WriteFormatted(TCHAR* Out, const TCHAR* Chars, int32 Length)
	{
		int32 Index = 0;
		for (; Length - Index >= Lanes; Index += Lanes)
		{
			const __m128i Block = LoadBlock(Chars + Index);
			StoreBlock(Out + Index, Block);
			const int Zeros = _mm_movemask_epi8(_mm_cmpeq_epi16(Block, _mm_setzero_si128()));
			if (Zeros != 0)
			{
				return Out + Index + FirstLane(Zeros);
			}
		}
		for (; Index < Length && Chars[Index] != 0; ++Index)
		{
			Out[Index] = Chars[Index];
		}
		return Out + Index;
	}

	inline TCHAR* WriteFormatted(TCHAR* Out, const FString& Text)
	{
		return WriteFormatted(Out, *Text, Text.Len());
	}

	inline TCHAR* WriteReference(TCHAR* Out, TCHAR Char)
	{
		switch (Char)
		{
		case u'&':
			return WriteLiteral(Out, u"&amp;");
		case u'"':
			return WriteLiteral(Out, u"&quot;");
		case u'\'':
			return WriteLiteral(Out, u"&apos;");
		case u'<':
			return WriteLiteral(Out, u"&lt;");
		default:
			return WriteLiteral(Out, u"&gt;");
		}
	}

	// A large text is written into fresh memory, and taking that memory a 4 KB page at a time costs
	// more than writing it (a fault, a charge and a zeroing per page). Asking the system for 2 MB pages
	// over the whole 2 MB blocks inside the buffer makes that a few hundred faults instead of tens of
	// thousands; the pages are the same memory, so nothing else changes (and a system without them
	// ignores the request).
	void AdviseLargePages(const TArray<TCHAR>& Chars)
	{
		constexpr uintptr_t LargePage = uintptr_t(2) << 20;
		const SIZE_T Bytes = static_cast<SIZE_T>(Chars.Max()) * sizeof(TCHAR);
		if (Bytes < 2 * LargePage)
		{
			return;
		}
		const uintptr_t Begin = reinterpret_cast<uintptr_t>(Chars.GetData());
		const uintptr_t First = (Begin + LargePage - 1) & ~(LargePage - 1);
		const uintptr_t Last = (Begin + Bytes) & ~(LargePage - 1);
		if (Last > First)
		{
			::madvise(reinterpret_cast<void*>(First), Last - First, MADV_HUGEPAGE);
		}
	}

	// Where the text being written began in the output string, its measured length without escapes,
	// and the room beyond it that escapes may still take. The room left after the cursor is never less
	// than the measured length of what remains plus Spare, so only an escape needs a check.
	struct FEscapeRoom
	{
		FString& Output;
		TCHAR* Begin;
		int64 Measured;
		int64 Spare;
		int64 Escaped = 0; // what the escapes written so far added
	};

	// Grows the output so that at least Growth more spare units fit, by what the escapes so far
	// suggest the rest of the text needs. Returns the cursor Out in the moved string.
	[[gnu::noinline]] TCHAR* MakeSpareRoom(FEscapeRoom& Room, TCHAR* Out, int64 Growth)
	{
		TArray<TCHAR>& Chars = Room.Output.GetCharArray();
		const int64 BeginIndex = Room.Begin - Chars.GetData();
		const int64 Written = Out - Room.Begin;
		const int64 MeasuredDone = Written - Room.Escaped;
		const int64 MeasuredLeft = Room.Measured - MeasuredDone;
		const int64 Expected = MeasuredDone > 0 ? Room.Escaped * MeasuredLeft / MeasuredDone : 0;
		const int64 Spare = Growth + Expected + Expected / 8 + Room.Measured / 64 + 64;
		const int64 Needed = BeginIndex + Written + MeasuredLeft + Growth;
		CORE_CHECKF(Needed < FFileHelper::MaxTextLength, u"A text of %lld characters does not fit a string", static_cast<long long>(Needed));
		const int64 Wanted = Needed - Growth + Spare < FFileHelper::MaxTextLength ? Needed - Growth + Spare : FFileHelper::MaxTextLength - 1;

		// The text written so far becomes the string's own, so that the move keeps it.
		Chars.SetNumUninitialized(static_cast<int32>(BeginIndex + Written + 1), false);
		Room.Output.Reserve(static_cast<int32>(Wanted));
		AdviseLargePages(Chars);
		Room.Begin = Chars.GetData() + BeginIndex;
		Room.Spare = Chars.Max() - 1 - (BeginIndex + Written + MeasuredLeft);
		return Room.Begin + Written;
	}

	// The value before its first zero with '&', '"', '\'', '<' and '>' replaced by their entity
	// references. One pass gives what replacing the five in that order would: the inserted references
	// hold none of the characters replaced after '&'.
	//
	// Checked (Save), the value must read back as itself: a zero, a line break, another control
	// character but the tab, an unpaired surrogate, U+FFFE, U+FFFF, or an '&' that begins "&lt;",
	// "&gt;" or "&apos;" make it return null, with the reason and the position in Check.
	template <bool bCheck>
	inline TCHAR* WriteEscaped(TCHAR* Out, const FString& Value, FEscapeRoom& Room, FSaveCheck* Check)
	{
		const TCHAR* Chars = *Value;
		const int32 Length = Value.Len();
		int32 Index = 0;
		while (Index < Length)
		{
			TCHAR Char;
			if (Length - Index >= Lanes)
			{
				const __m128i Block = LoadBlock(Chars + Index);
				const int Special = bCheck ? SpecialMask(Block) | CheckedSpecialMask(Block) : SpecialMask(Block);
				StoreBlock(Out, Block);
				if (Special == 0)
				{
					Index += Lanes;
					Out += Lanes;
					continue;
				}
				const int32 Plain = FirstLane(Special);
				Index += Plain;
				Out += Plain;
				Char = Chars[Index];
			}
			else
			{
				Char = Chars[Index];
				if (bCheck ? !IsCheckedSpecial(Char) : !IsSpecial(Char))
				{
					*Out++ = Char;
					++Index;
					continue;
				}
			}
			// Char, at Index, is a zero or an escaped character, or (checked) another one to look at.
			const int32 Growth = EscapeGrowthOf(Char);
			if constexpr (bCheck)
			{
				if (Growth == 0)
				{
					if (Char == u'\t')
					{
						*Out++ = Char;
						++Index;
						continue;
					}
					if (IsHighSurrogate(Char) && Index + 1 < Length && IsLowSurrogate(Chars[Index + 1]))
					{
						Out = WriteRaw(Out, Chars + Index, 2);
						Index += 2;
						continue;
					}
					Check->Reason = FaultOf(Char);
					Check->Position = Index;
					return nullptr;
				}
				if (Char == u'&' && DecodesAfterAmpersand(Chars, Index + 1, Length))
				{
					Check->Reason = EReason::DecodedReference;
					Check->Position = Index;
					return nullptr;
				}
			}
			else if (Char == 0)
			{
				break;
			}
			if (Room.Spare < Growth) [[unlikely]]
			{
				Out = MakeSpareRoom(Room, Out, Growth);
			}
			Room.Spare -= Growth;
			Room.Escaped += Growth;
			Out = WriteReference(Out, Char);
			++Index;
		}
		return Out;
	}

	inline TCHAR* WriteIndent(TCHAR* Out, const FString& Indent, int32 Depth)
	{
		Out = WriteRaw(Out, *Indent, Indent.Len());
		for (int32 Level = 0; Level < Depth; ++Level)
		{
			Out[Level] = u'\t';
		}
		return Out + Depth;
	}

	bool HasChildren(const FXmlNode& Node)
	{
		const TArray<FXmlNode*>& Children = Node.GetChildrenNodes();
		return Children.Num() > 0 && Children[0] != nullptr;
	}

	// Indent, '<tag attr="value" ...' and, for a node without children, the rest of its line.
	// Checked (Save), a tag, attribute name, value or written text that would not read back as
	// written makes it return null, with what and why in Check.
	template <bool bCheck>
	TCHAR* WriteNodeStart(TCHAR* Out, const FXmlNode& Node, const FString& Indent, int32 Depth, FEscapeRoom& Room, FSaveCheck* Check)
	{
		auto Fail = [&](EUnreadable What, int32 Attribute) {
			Check->What = What;
			Check->Node = &Node;
			Check->Attribute = Attribute;
			return nullptr;
		};
		Out = WriteIndent(Out, Indent, Depth);
		*Out++ = u'<';
		if constexpr (bCheck)
		{
			Out = WriteName(Out, Node.GetTag());
			if (Out == nullptr)
			{
				return Fail(EUnreadable::Tag, -1);
			}
		}
		else
		{
			Out = WriteFormatted(Out, Node.GetTag());
		}
		const TArray<FXmlAttribute>& Attributes = Node.GetAttributes();
		for (int32 Index = 0; Index < Attributes.Num(); ++Index)
		{
			const FXmlAttribute& Attribute = Attributes[Index];
			*Out++ = u' ';
			if constexpr (bCheck)
			{
				Out = WriteName(Out, Attribute.GetTag());
				if (Out == nullptr)
				{
					return Fail(EUnreadable::AttributeName, Index);
				}
			}
			else
			{
				Out = WriteFormatted(Out, Attribute.GetTag());
			}
			Out = WriteLiteral(Out, u"=\"");
			Out = WriteEscaped<bCheck>(Out, Attribute.GetValue(), Room, Check);
			if (bCheck && Out == nullptr)
			{
				return Fail(EUnreadable::AttributeValue, Index);
			}
			*Out++ = u'"';
		}

		const FString& Content = Node.GetContent();
		const bool bChildren = HasChildren(Node);
		if (Content.IsEmpty())
		{
			return bChildren ? WriteLiteral(Out, u">\n") : WriteLiteral(Out, u" />\n");
		}
		*Out++ = u'>';
		if constexpr (bCheck)
		{
			if (!WriteContent(Out, Content, Check->Reason, Check->Position))
			{
				return Fail(EUnreadable::Content, -1);
			}
			Out += Content.Len();
		}
		else
		{
			Out = WriteRaw(Out, *Content, Content.Len());
		}
		// An element with children and content: the content stands on the opening line, before the
		// children's lines, where the loader reads it back as the element's content.
		if (bChildren)
		{
			return WriteLiteral(Out, u"\n");
		}
		Out = WriteLiteral(Out, u"</");
		Out = WriteFormatted(Out, Node.GetTag());
		return WriteLiteral(Out, u">\n");
	}

	TCHAR* WriteNodeEnd(TCHAR* Out, const FXmlNode& Node, const FString& Indent, int32 Depth)
	{
		Out = WriteIndent(Out, Indent, Depth);
		Out = WriteLiteral(Out, u"</");
		Out = WriteFormatted(Out, Node.GetTag());
		return WriteLiteral(Out, u">\n");
	}

	// An element whose children are being visited, and the next of them (followed through NextNode).
	struct FOpenElement
	{
		const FXmlNode* Node;
		const FXmlNode* NextChild;
	};

	// Visits the subtree in writing order with a stack of open elements instead of one call per
	// level: Start(Node, Depth) for every node, End(Node, Depth) after the children of a node that
	// has children (its first entry non-null), which are reached from the first through NextNode.
	// A false result of Start ends the visit there.
	template <typename StartType, typename EndType>
	void VisitInWritingOrder(const FXmlNode& Root, StartType&& Start, EndType&& End)
	{
		TArray<FOpenElement> Open;
		if (!Start(Root, 0))
		{
			return;
		}
		if (HasChildren(Root))
		{
			Open.Push(FOpenElement{&Root, Root.GetFirstChildNode()});
		}

		while (!Open.IsEmpty())
		{
			FOpenElement& Top = Open.Last();
			const FXmlNode* Child = Top.NextChild;
			if (Child == nullptr)
			{
				const FXmlNode* Closed = Top.Node;
				Open.Pop(false);
				End(*Closed, Open.Num());
				continue;
			}

			Top.NextChild = Child->GetNextNode();
			if (!Start(*Child, Open.Num()))
			{
				return;
			}
			if (HasChildren(*Child))
			{
				Open.Push(FOpenElement{Child, Child->GetFirstChildNode()});
			}
		}
	}

	// The length of the text WriteNodeHierarchy gives for Node, with the escapes of attribute values
	// or without them, and the length of all attribute values. With the escapes it is never less than
	// the text (a tag or value holding a zero character is written only up to it).
	struct FMeasure
	{
		int64 Size = 0;
		int64 ValueLength = 0;
	};

	template <bool bCountEscapes>
	FMeasure MeasureNodeHierarchy(const FXmlNode& Node, int64 IndentLength)
	{
		FMeasure Measure;
		VisitInWritingOrder(
			Node,
			[&Measure, IndentLength](const FXmlNode& Visited, int32 Depth) {
				const int64 TagLength = Visited.GetTag().Len();
				int64 Size = IndentLength + Depth + 1 + TagLength;
				for (const FXmlAttribute& Attribute : Visited.GetAttributes())
				{
					const int64 ValueLength = Attribute.GetValue().Len();
					Size += 4 + Attribute.GetTag().Len() + ValueLength;
					Measure.ValueLength += ValueLength;
					if constexpr (bCountEscapes)
					{
						Size += EscapeGrowth(Attribute.GetValue());
					}
				}
				if (HasChildren(Visited))
				{
					Size += 2 + Visited.GetContent().Len();
				}
				else if (Visited.GetContent().IsEmpty())
				{
					Size += 4;
				}
				else
				{
					Size += 5 + Visited.GetContent().Len() + TagLength;
				}
				Measure.Size += Size;
				return true;
			},
			[&Measure, IndentLength](const FXmlNode& Visited, int32 Depth) {
				Measure.Size += IndentLength + Depth + 4 + Visited.GetTag().Len();
			});
		return Measure;
	}

	const TCHAR Declaration[] = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

	// Makes room for Size more characters after the text of Output, and for Spare more if it fits, and
	// returns the room. The room grows geometrically, so that a caller appending many small subtrees
	// to one string stays linear.
	FEscapeRoom BeginWrite(FString& Output, int64 Size, int64 Spare)
	{
		TArray<TCHAR>& Chars = Output.GetCharArray();
		const int64 Length = Output.Len();
		const int64 Needed = Length + Size;
		CORE_CHECKF(Needed < FFileHelper::MaxTextLength, u"A text of %lld characters does not fit a string", static_cast<long long>(Needed));
		const int64 Capacity = Chars.Max();
		if (Needed + Spare + 1 > Capacity)
		{
			const int64 Grown = Capacity + Capacity / 2;
			const int64 Wanted = Needed + Spare > Grown ? Needed + Spare : Grown;
			Output.Reserve(static_cast<int32>(Wanted < FFileHelper::MaxTextLength ? Wanted : FFileHelper::MaxTextLength - 1));
			AdviseLargePages(Chars);
		}
		return FEscapeRoom{Output, Chars.GetData() + Length, Size, Chars.Max() - 1 - Needed};
	}

	// Ends the text of the output string at End.
	void EndWrite(FEscapeRoom& Room, const TCHAR* End)
	{
		TArray<TCHAR>& Chars = Room.Output.GetCharArray();
		const int64 Length = End - Chars.GetData();
		CORE_CHECK(End >= Room.Begin && Length < Chars.Max());
		Chars.SetNumUninitialized(static_cast<int32>(Length + 1), false);
		Chars.GetData()[Length] = 0;
	}

	// Writes Node's text at Out, the cursor of Room, and returns its end. Checked, it stops at the
	// first node that would not read back as written and returns null, with what is wrong in Check.
	template <bool bCheck>
	TCHAR* WriteHierarchy(TCHAR* Out, const FXmlNode& Node, const FString& Indent, FEscapeRoom& Room, FSaveCheck* Check)
	{
		VisitInWritingOrder(
			Node,
			[&Out, &Indent, &Room, Check](const FXmlNode& Visited, int32 Depth) {
				Out = WriteNodeStart<bCheck>(Out, Visited, Indent, Depth, Room, Check);
				return !bCheck || Out != nullptr;
			},
			[&Out, &Indent](const FXmlNode& Visited, int32 Depth) {
				Out = WriteNodeEnd(Out, Visited, Indent, Depth);
			});
		return Out;
	}

	FString ReasonText(EReason Reason)
	{
		switch (Reason)
		{
		case EReason::LessThan:
			return XmlFileMessages::SaveLessThan();
		case EReason::GreaterThan:
			return XmlFileMessages::SaveGreaterThan();
		case EReason::SlashGreaterThan:
			return XmlFileMessages::SaveSlashGreaterThan();
		case EReason::CdataEnd:
			return XmlFileMessages::SaveCdataEnd();
		case EReason::BareAmpersand:
			return XmlFileMessages::SaveBareAmpersand();
		case EReason::BadCharacterReference:
			return XmlFileMessages::SaveBadCharacterReference();
		case EReason::LineBreak:
			return XmlFileMessages::SaveLineBreak();
		case EReason::ControlCharacter:
			return XmlFileMessages::SaveControlCharacter();
		case EReason::UnpairedSurrogate:
			return XmlFileMessages::SaveUnpairedSurrogate();
		case EReason::NonCharacter:
			return XmlFileMessages::SaveNonCharacter();
		case EReason::DecodedReference:
			return XmlFileMessages::SaveDecodedReference();
		case EReason::NotAName:
			break;
		}
		return FString();
	}

	// The message of a failed check, naming the element and what is wrong with it.
	FString CheckMessage(const FSaveCheck& Check)
	{
		const FString& Tag = Check.Node->GetTag();
		const FString Position = FString::Printf(u"%d", Check.Position + 1);
		switch (Check.What)
		{
		case EUnreadable::Tag:
			return XmlFileMessages::Format(XmlFileMessages::SaveInvalidTag(), {Tag});
		case EUnreadable::AttributeName:
			return XmlFileMessages::Format(XmlFileMessages::SaveInvalidAttributeName(), {Tag, Check.Node->GetAttributes()[Check.Attribute].GetTag()});
		case EUnreadable::AttributeValue:
			return XmlFileMessages::Format(
				XmlFileMessages::SaveInvalidAttributeValue(), {Tag, Check.Node->GetAttributes()[Check.Attribute].GetTag(), ReasonText(Check.Reason), Position});
		case EUnreadable::Content:
			return XmlFileMessages::Format(XmlFileMessages::SaveInvalidContent(), {Tag, ReasonText(Check.Reason), Position});
		case EUnreadable::None:
			break;
		}
		return FString();
	}

	// Spare room for escapes when their number is not known: enough for a few in every hundred characters.
	int64 UsualSpare(int64 Size)
	{
		return Size / 64 + 64;
	}
}

// The text of an element with children is an opening line (with its content, when it has one), the
// lines of its children and a closing line. A text longer than a host string can hold (the indentation grows
// with the square of the depth) stops at a check; Save measures first and reports such a tree as a
// failed save instead.
void FXmlFile::WriteNodeHierarchy(const FXmlNode& Node, const FString& Indent, FString& Output)
{
	// Output is about to move: an indent that is the same string is read from a copy.
	const FString IndentCopy = &Indent == &Output ? Indent : FString();
	const FString& UsedIndent = &Indent == &Output ? IndentCopy : Indent;

	const int64 Size = MeasureNodeHierarchy<false>(Node, UsedIndent.Len()).Size;
	FEscapeRoom Room = BeginWrite(Output, Size, UsualSpare(Size));
	EndWrite(Room, WriteHierarchy<false>(Room.Begin, Node, UsedIndent, Room, nullptr));
}

bool FXmlFile::Save(const FString& Path)
{
	// A tree whose text would not fit a host string, or whose UTF-8 form would not fit the host's
	// byte array, cannot be written: a failed save, not a stop. The escapes are counted only when
	// they could make the difference (an escape adds at most five characters).
	constexpr int64 DeclarationLength = sizeof(Declaration) / sizeof(TCHAR) - 1;
	int64 Size = DeclarationLength;
	int64 Escapes = 0;
	if (RootNode != nullptr)
	{
		const FMeasure Measure = MeasureNodeHierarchy<false>(*RootNode, 0);
		Size += Measure.Size;
		if (Size + 5 * Measure.ValueLength >= FFileHelper::MaxTextLength)
		{
			Escapes = MeasureNodeHierarchy<true>(*RootNode, 0).Size - Measure.Size;
		}
	}
	// A tree that would not read back as itself is not written at all: the file keeps what it held.
	FSaveCheck Check;
	bool bSaved = false;
	if (Size + Escapes < FFileHelper::MaxTextLength)
	{
		FString Xml;
		FEscapeRoom Room = BeginWrite(Xml, Size, Escapes > 0 ? Escapes : UsualSpare(Size));
		TCHAR* Out = WriteLiteral(Room.Begin, Declaration);
		if (RootNode != nullptr)
		{
			Out = WriteHierarchy<true>(Out, *RootNode, FString(), Room, &Check);
		}
		if (Check.What != EUnreadable::None)
		{
			LastErrorText = CheckMessage(Check);
			return false;
		}
		EndWrite(Room, Out);

		// A code unit takes at most three bytes; only a text that could be too long is counted.
		const int64 Length = Xml.Len();
		const int64 Utf8Length = Length <= XmlFileWriter::MaxSaveBytes / 3 ? 3 * Length : FUtf::Utf8Length(*Xml, Length);
		bSaved = XmlFileWriter::SaveUtf8(Xml.View(), Utf8Length, *Path);
	}

	if (!bSaved)
	{
		LastErrorText = XmlFileMessages::FileSaveFail();
		LastErrorText += FString::Printf(u"\"%s\"", *Path);
	}
	return bSaved;
}
