#pragma once

#include "CoreTypes.h"

#include <emmintrin.h>

namespace CoreStringPrivate
{
	// The index of the first '\n' or '\r' in Chars[Index, Length), or Length; eight units at a time.
	inline int32 FindLineEnd(const TCHAR* Chars, int32 Index, int32 Length)
	{
		const __m128i NewLine = _mm_set1_epi16(u'\n');
		const __m128i Return = _mm_set1_epi16(u'\r');
		while (Length - Index >= 8)
		{
			const __m128i Block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + Index));
			const int Mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(Block, NewLine), _mm_cmpeq_epi16(Block, Return)));
			if (Mask != 0)
			{
				return Index + __builtin_ctz(static_cast<unsigned>(Mask)) / 2;
			}
			Index += 8;
		}
		while (Index < Length && Chars[Index] != u'\n' && Chars[Index] != u'\r')
		{
			++Index;
		}
		return Index;
	}
}
