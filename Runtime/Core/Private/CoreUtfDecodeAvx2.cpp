// The AVX2 decode path: the block loop of CoreUtfDecode.h with 32-byte blocks of ASCII. Everything
// here is compiled for AVX2 and runs only where the processor has it (CoreUtf.cpp checks on first use).

#include "CoreUtfPrivate.h"

#if CORE_UTF_HAS_X86_PATHS

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif

#include "CoreUtfDecode.h"

namespace
{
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
}

int64 CoreUtfPrivate::DecodeUtf8Avx2(const uint8* Bytes, int64 Count, TCHAR* Out)
{
	return CoreUtfDecode::DecodeBlocks<FAvx2Kernel>(Bytes, Count, Out);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
