// The AVX2 scan path: short blocks of 16 code units, long blocks of 32. The compare results are
// narrowed to bytes with a saturating pack, which works within each 128-bit half, so the halves are
// put back in order before the byte mask is taken. Everything here is compiled for AVX2 and runs only
// where the processor has it (FastXml.cpp checks when the module loads).

#include "FastXmlScanPaths.h"

#if FASTXML_HAS_X86_PATHS

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt,lzcnt")
#endif

namespace FastXmlScanner
{
	namespace
	{
		struct FAvx2Kernel
		{
			static constexpr bool bBlocks = true;

			struct Short
			{
				static constexpr int64 Units = 16;
				using FBlock = __m256i;
				using FHits = __m256i;
				static FBlock Load(const char16_t* At) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(At)); }
				static FHits Eq(FBlock V, char16_t C) { return _mm256_cmpeq_epi16(V, _mm256_set1_epi16(static_cast<short>(C))); }
				static FHits Eq(FBlock V, FBlock W) { return _mm256_cmpeq_epi16(V, W); }
				static FHits Below(FBlock V, int16 C) { return _mm256_cmpgt_epi16(_mm256_set1_epi16(C), V); }
				static FHits Or(FHits A, FHits B) { return _mm256_or_si256(A, B); }
				static uint64 Bits(FHits H)
				{
					return static_cast<uint32>(_mm256_movemask_epi8(_mm256_permute4x64_epi64(_mm256_packs_epi16(H, _mm256_setzero_si256()), 0xD8)));
				}
			};

			struct Long
			{
				static constexpr int64 Units = 32;
				struct FBlock
				{
					__m256i A;
					__m256i B;
				};
				using FHits = FBlock;
				static FBlock Load(const char16_t* At) { return {Short::Load(At), Short::Load(At + 16)}; }
				static FHits Eq(FBlock V, char16_t C)
				{
					const __m256i Wanted = _mm256_set1_epi16(static_cast<short>(C));
					return {_mm256_cmpeq_epi16(V.A, Wanted), _mm256_cmpeq_epi16(V.B, Wanted)};
				}
				static FHits Eq(FBlock V, FBlock W) { return {_mm256_cmpeq_epi16(V.A, W.A), _mm256_cmpeq_epi16(V.B, W.B)}; }
				static FHits Below(FBlock V, int16 C)
				{
					const __m256i Bound = _mm256_set1_epi16(C);
					return {_mm256_cmpgt_epi16(Bound, V.A), _mm256_cmpgt_epi16(Bound, V.B)};
				}
				static FHits Or(FHits X, FHits Y) { return {_mm256_or_si256(X.A, Y.A), _mm256_or_si256(X.B, Y.B)}; }
				static uint64 Bits(FHits H) { return static_cast<uint32>(_mm256_movemask_epi8(_mm256_permute4x64_epi64(_mm256_packs_epi16(H.A, H.B), 0xD8))); }
			};

			using Attribute = Long;
			using ClosingName = Short;

			static uint32 PopCount(uint64 Value) { return static_cast<uint32>(__builtin_popcountll(Value)); }

			FASTXML_NO_ADDRESS_CHECK static uint64 NulBits64(const char16_t* At)
			{
				const __m256i* const Blocks = reinterpret_cast<const __m256i*>(At);
				const __m256i Zero = _mm256_setzero_si256();
				return Long::Bits({_mm256_cmpeq_epi16(_mm256_load_si256(Blocks), Zero), _mm256_cmpeq_epi16(_mm256_load_si256(Blocks + 1), Zero)});
			}
		};

#include "FastXmlRules.inl"
	}

#if defined(FASTXML_SCAN_WINDOW)
	bool ScanWindowOnAvx2(FFastXmlScanState& State)
	{
		return ScanWindowWith<FAvx2Kernel>(State);
	}
#else
	const FScanPathFunctions Avx2PathFunctions = MakePathFunctions<FAvx2Kernel>(&ScanWindowOnAvx2);
#endif
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
