// The well-formedness check of a UTF-8 text with AVX-512 BW, 64 bytes at a time: a block
// with no byte from 0x80 up passes with one test; any other is checked whole by three table lookups
// on the nibbles of each byte and the byte before it, which flag every invalid pair (a stray or
// missing continuation byte, an overlong form, a surrogate, a value above U+10FFFF), and a test that
// the third and fourth bytes of the longer forms are continuation bytes. A sequence cut by a block's
// end is seen through the bytes before each byte, taken from the block before. Compiled for that
// instruction set; FastXmlFileText.cpp calls it only where the processor has it.

#include "FastXmlFileText.h"
#include "FastXmlScanPaths.h"

#if FASTXML_HAS_X86_PATHS

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,bmi,bmi2")
#endif

namespace FastXmlScanner
{
	namespace
	{
		// What a pair of bytes (the one before, then the byte) may be wrong by; a pair is invalid when
		// the three lookups agree on a bit.
		constexpr uint8 TooShort = 1 << 0;  // a lead byte, then a lead byte or ASCII
		constexpr uint8 TooLong = 1 << 1;   // ASCII, then a continuation byte
		constexpr uint8 Overlong3 = 1 << 2; // E0, then 80..9F
		constexpr uint8 TooLarge = 1 << 3;  // F4, then 90..BF; or F5..FF, then a continuation
		constexpr uint8 Surrogate = 1 << 4; // ED, then A0..BF
		constexpr uint8 Overlong2 = 1 << 5; // C0 or C1, then a continuation
		constexpr uint8 TooLarge1000 = 1 << 6; // F5..FF, then 80..8F
		constexpr uint8 Overlong4 = 1 << 6;    // F0, then 80..8F
		constexpr uint8 TwoConts = 1 << 7;     // a continuation, then a continuation
		constexpr uint8 Carry = TooShort | TooLong | TwoConts;

		__m512i Table(const uint8 (&Entries)[16])
		{
			// The 16 entries in each 128-bit lane, as the byte shuffle looks them up.
			alignas(64) uint8 Wide[64];
			for (int32 Lane = 0; Lane < 64; ++Lane)
			{
				Wide[Lane] = Entries[Lane & 15];
			}
			return _mm512_load_si512(Wide);
		}
	}

	bool IsWellFormedUtf8Avx512(const uint8* Bytes, int64 Count)
	{
		// By the high nibble of the byte before.
		const __m512i Byte1High = Table({TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TwoConts, TwoConts, TwoConts, TwoConts,
			TooShort | Overlong2, TooShort, TooShort | Overlong3 | Surrogate, TooShort | TooLarge | TooLarge1000 | Overlong4});
		// By the low nibble of the byte before.
		const __m512i Byte1Low = Table({Carry | Overlong3 | Overlong2 | Overlong4, Carry | Overlong2, Carry, Carry, Carry | TooLarge,
			Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
			Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
			Carry | TooLarge | TooLarge1000 | Surrogate, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000});
		// By the high nibble of the byte.
		const __m512i Byte2High = Table({TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort,
			TooLong | Overlong2 | TwoConts | Overlong3 | TooLarge1000 | Overlong4, TooLong | Overlong2 | TwoConts | Overlong3 | TooLarge,
			TooLong | Overlong2 | TwoConts | Surrogate | TooLarge, TooLong | Overlong2 | TwoConts | Surrogate | TooLarge, TooShort, TooShort, TooShort,
			TooShort});
		const __m512i LowNibble = _mm512_set1_epi8(0x0F);
		// Above these, the last three bytes of a block start a sequence that needs more bytes than the
		// block has left.
		alignas(64) uint8 IncompleteBounds[64];
		FMemory::Memset(IncompleteBounds, 0xFF, 64);
		IncompleteBounds[61] = 0xF0 - 1;
		IncompleteBounds[62] = 0xE0 - 1;
		IncompleteBounds[63] = 0xC0 - 1;
		const __m512i Incomplete = _mm512_load_si512(IncompleteBounds);

		__m512i Error = _mm512_setzero_si512();
		__m512i Previous = _mm512_setzero_si512();
		__m512i PreviousIncomplete = _mm512_setzero_si512();
		const auto Block = [&](__m512i Input) {
			if (_mm512_movepi8_mask(Input) == 0)
			{
				// ASCII: fine unless the block before ended inside a sequence.
				Error = _mm512_or_si512(Error, PreviousIncomplete);
				PreviousIncomplete = _mm512_setzero_si512();
			}
			else
			{
				// Each 128-bit lane of Input after the lane before it (the first after the previous
				// block's last), so that byte shifts within lanes reach across them.
				const __m512i LaneBefore = _mm512_maskz_alignr_epi64(0xFF, Input, Previous, 6);
				const __m512i Prev1 = _mm512_alignr_epi8(Input, LaneBefore, 15);
				const __m512i Prev2 = _mm512_alignr_epi8(Input, LaneBefore, 14);
				const __m512i Prev3 = _mm512_alignr_epi8(Input, LaneBefore, 13);
				const __m512i Special =
					_mm512_and_si512(_mm512_and_si512(_mm512_shuffle_epi8(Byte1High, _mm512_and_si512(_mm512_srli_epi16(Prev1, 4), LowNibble)),
										 _mm512_shuffle_epi8(Byte1Low, _mm512_and_si512(Prev1, LowNibble))),
						_mm512_shuffle_epi8(Byte2High, _mm512_and_si512(_mm512_srli_epi16(Input, 4), LowNibble)));
				// The third byte of a three- or four-byte form and the fourth of a four-byte form must
				// be continuation bytes (the lookups flag TwoConts there instead).
				const __m512i IsThird = _mm512_subs_epu8(Prev2, _mm512_set1_epi8(static_cast<char>(0xE0 - 0x80)));
				const __m512i IsFourth = _mm512_subs_epu8(Prev3, _mm512_set1_epi8(static_cast<char>(0xF0 - 0x80)));
				const __m512i Must = _mm512_and_si512(_mm512_or_si512(IsThird, IsFourth), _mm512_set1_epi8(static_cast<char>(0x80)));
				Error = _mm512_or_si512(Error, _mm512_xor_si512(Must, Special));
				PreviousIncomplete = _mm512_subs_epu8(Input, Incomplete);
			}
			Previous = Input;
		};

		int64 At = 0;
		for (; Count - At >= 64; At += 64)
		{
			Block(_mm512_loadu_si512(Bytes + At));
			// Stops early at a fault, every 4 KB.
			if ((At & 4095) == 4032 && _mm512_test_epi8_mask(Error, Error) != 0)
			{
				return false;
			}
		}
		if (At < Count)
		{
			// The tail by a masked load, which reads nothing past the text; the zeros after it are ASCII.
			Block(_mm512_maskz_loadu_epi8(_bzhi_u64(~uint64(0), static_cast<uint32>(Count - At)), Bytes + At));
		}
		// A text that ends inside a sequence.
		Error = _mm512_or_si512(Error, PreviousIncomplete);
		return _mm512_test_epi8_mask(Error, Error) == 0;
	}
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
