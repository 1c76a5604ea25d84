// The AVX-512 decode path. A block of 64 bytes is classified at once (ASCII, continuation, two- and
// three-byte leads); its longest prefix that holds only whole, well-formed one- to three-byte
// sequences is converted without a branch per character: every byte position computes the unit that a
// sequence starting there would give (from itself and the two bytes after it), and the positions that
// do start a sequence are compressed together. A four-byte lead, a byte that starts nothing, and any
// block whose bytes do not fit the pattern go to the per-sequence decoder of the scalar path, from the
// same sequence boundary, so the output is the scalar one. Everything here is compiled for AVX-512 BW
// and VBMI2 and runs only where the processor has them (CoreUtf.cpp checks on first use).

#include "CoreUtfPrivate.h"

#if CORE_UTF_HAS_X86_PATHS

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt")
#endif

#include "CoreUtfDecode.h"

namespace
{
	using CoreUtfDecode::DecodeOne;

	// Up to this many bytes that are not ASCII in a block, the sequences are decoded one by one, which
	// costs less than the block conversion for a letter or two in markup.
	constexpr int SparseBytes = 3;

	struct FAvx2Kernel
	{
		static constexpr int64 Width = 32;
		static uint64 Widen(const uint8* Bytes, TCHAR* Out)
		{
			const __m256i Chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Bytes));
			_mm256_storeu_si256(reinterpret_cast<__m256i*>(Out), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(Chunk)));
			_mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(Chunk, 1)));
			return static_cast<uint32>(_mm256_movemask_epi8(Chunk));
		}
	};

	// The units of the 32 byte positions from At whose bits are set in Starts (each the start of a
	// well-formed sequence of the kind that Lead2 or Lead3 tells, ASCII otherwise), stored together at
	// Out (32 units are written). Reads At[0, 34). Returns the number of units.
	inline int64 ConvertHalf(const uint8* At, uint32 Starts, uint32 Lead2, uint32 Lead3, TCHAR* Out)
	{
		const __m512i B0 = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(At)));
		const __m512i B1 = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(At + 1)));
		const __m512i B2 = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(At + 2)));
		const __m512i Low6 = _mm512_set1_epi16(0x3F);
		const __m512i Tail1 = _mm512_and_si512(B1, Low6);
		const __m512i Two = _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(B0, _mm512_set1_epi16(0x1F)), 6), Tail1);
		const __m512i Three = _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(B0, 12), _mm512_slli_epi16(Tail1, 6)), _mm512_and_si512(B2, Low6));
		__m512i Units = _mm512_mask_blend_epi16(Lead2, B0, Two);
		Units = _mm512_mask_blend_epi16(Lead3, Units, Three);
		_mm512_storeu_si512(Out, _mm512_maskz_compress_epi16(Starts, Units));
		return _mm_popcnt_u32(Starts);
	}
}

int64 CoreUtfPrivate::DecodeUtf8Avx512(const uint8* Bytes, int64 Count, TCHAR* Out)
{
	const uint8* const End = Bytes + Count;
	TCHAR* const OutStart = Out;
	// A block reads two bytes past its 64 (the last positions' would-be continuations). Out never runs
	// ahead of Bytes, so the 64 units a block may store fit too.
	while (End - Bytes >= 66)
	{
		const __m512i Block = _mm512_loadu_si512(Bytes);
		const uint64 NotAscii = _mm512_movepi8_mask(Block);
		if (NotAscii == 0)
		{
			// Widened from two loads of the halves (the same cache line) rather than extracted halves.
			_mm512_storeu_si512(Out, _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Bytes))));
			_mm512_storeu_si512(Out + 32, _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Bytes + 32))));
			Bytes += 64;
			Out += 64;
			continue;
		}
		if (__builtin_popcountll(NotAscii) <= SparseBytes)
		{
			// A few sequences in ASCII (letters in markup): widen the block, keep the ASCII before the
			// first sequence, and decode sequences one by one until ASCII comes back.
			_mm512_storeu_si512(Out, _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Bytes))));
			_mm512_storeu_si512(Out + 32, _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Bytes + 32))));
			const int Ascii = static_cast<int>(__builtin_ctzll(NotAscii));
			Bytes += Ascii;
			Out += Ascii;
			do
			{
				const uint8 Lead = Bytes[0];
				if (End - Bytes >= 3)
				{
					if (Lead >= 0xC2 && Lead <= 0xDF && CoreUtfDecode::IsContinuation(Bytes[1]))
					{
						*Out++ = static_cast<TCHAR>(((Lead & 0x1F) << 6) | (Bytes[1] & 0x3F));
						Bytes += 2;
						continue;
					}
					if (Lead >= 0xE1 && Lead <= 0xEF && Lead != 0xED && CoreUtfDecode::IsContinuation(Bytes[1]) && CoreUtfDecode::IsContinuation(Bytes[2]))
					{
						*Out++ = static_cast<TCHAR>(((Lead & 0x0F) << 12) | ((Bytes[1] & 0x3F) << 6) | (Bytes[2] & 0x3F));
						Bytes += 3;
						continue;
					}
				}
				int32 Produced;
				Bytes += DecodeOne<true>(Bytes, End, Out, &Produced);
				Out += Produced;
			} while (Bytes < End && *Bytes >= 0x80);
			continue;
		}
		const uint64 Continuation =
			_mm512_cmpeq_epi8_mask(_mm512_and_si512(Block, _mm512_set1_epi8(static_cast<char>(0xC0))), _mm512_set1_epi8(static_cast<char>(0x80)));
		const uint64 Lead2 =
			_mm512_cmpge_epu8_mask(Block, _mm512_set1_epi8(static_cast<char>(0xC2))) & _mm512_cmple_epu8_mask(Block, _mm512_set1_epi8(static_cast<char>(0xDF)));
		const uint64 Lead3 =
			_mm512_cmpeq_epi8_mask(_mm512_and_si512(Block, _mm512_set1_epi8(static_cast<char>(0xF0))), _mm512_set1_epi8(static_cast<char>(0xE0)));
		// Bytes that the block does not take: four-byte leads and bytes that start nothing. The block
		// ends before the first of them, and before a lead whose sequence would run past that end.
		const uint64 Other = NotAscii & ~(Continuation | Lead2 | Lead3);
		int Taken = Other != 0 ? static_cast<int>(__builtin_ctzll(Other)) : 64;
		if (Taken >= 1 && ((Lead2 | Lead3) >> (Taken - 1)) & 1)
		{
			Taken -= 1;
		}
		else if (Taken >= 2 && (Lead3 >> (Taken - 2)) & 1)
		{
			Taken -= 2;
		}
		const uint64 Range = Taken == 64 ? ~uint64(0) : (uint64(1) << Taken) - 1;
		const uint64 TakenLead2 = Lead2 & Range;
		const uint64 TakenLead3 = Lead3 & Range;
		// Well-formed: the continuations in the range are exactly those that its leads call for (none
		// past the range: a lead whose sequence would reach past the block's end was cut above, and one
		// that reaches past a shorter range calls for a bit outside it), no overlong E0 form (second byte
		// below A0) and no surrogate (ED with a second byte from A0).
		const uint64 Called = ((TakenLead2 | TakenLead3) << 1) | (TakenLead3 << 2);
		const uint64 SecondBelowA0 = _mm512_cmplt_epu8_mask(Block, _mm512_set1_epi8(static_cast<char>(0xA0)));
		const uint64 AfterE0 = (_mm512_cmpeq_epi8_mask(Block, _mm512_set1_epi8(static_cast<char>(0xE0))) & Range) << 1;
		const uint64 AfterED = (_mm512_cmpeq_epi8_mask(Block, _mm512_set1_epi8(static_cast<char>(0xED))) & Range) << 1;
		const bool bWellFormed = Called == (Continuation & Range) && (AfterE0 & SecondBelowA0) == 0 && (AfterED & ~SecondBelowA0) == 0;
		if (Taken > 0 && bWellFormed)
		{
			const uint64 Starts = ~Continuation & Range;
			// A whole half of ASCII (markup around a few non-ASCII letters) is only widened.
			if (static_cast<uint32>(NotAscii) == 0)
			{
				_mm512_storeu_si512(Out, _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Bytes))));
				Out += 32;
			}
			else
			{
				Out += ConvertHalf(Bytes, static_cast<uint32>(Starts), static_cast<uint32>(TakenLead2), static_cast<uint32>(TakenLead3), Out);
			}
			if (Taken == 64 && (NotAscii >> 32) == 0)
			{
				_mm512_storeu_si512(Out, _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Bytes + 32))));
				Out += 32;
			}
			else if (Taken > 32)
			{
				Out += ConvertHalf(
					Bytes + 32, static_cast<uint32>(Starts >> 32), static_cast<uint32>(TakenLead2 >> 32), static_cast<uint32>(TakenLead3 >> 32), Out);
			}
			Bytes += Taken;
			continue;
		}
		// Something the block does not take at its start, or bytes that do not fit: the per-sequence
		// decoder, over at least one sequence and up to the end of the range.
		const uint8* const Until = Bytes + (Taken > 0 ? Taken : 1);
		do
		{
			if (*Bytes < 0x80)
			{
				*Out++ = *Bytes++;
				continue;
			}
			int32 Produced;
			Bytes += DecodeOne<true>(Bytes, End, Out, &Produced);
			Out += Produced;
		} while (Bytes < Until);
	}
	return (Out - OutStart) + CoreUtfDecode::DecodeBlocks<FAvx2Kernel>(Bytes, End - Bytes, Out);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
