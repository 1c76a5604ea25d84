// The AVX-512 BW scan path: short blocks of 32 code units (one register), long blocks of 64. Compares
// of 16-bit lanes give bit masks directly, so nothing is narrowed. Everything here is compiled for
// AVX-512 BW and runs only where the processor has it (FastXml.cpp checks when the module loads).

#include "FastXmlScanPaths.h"

#if FASTXML_HAS_X86_PATHS

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx2,bmi,bmi2,popcnt,lzcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx2,bmi,bmi2,popcnt,lzcnt")
#endif

namespace FastXmlScanner
{
	namespace
	{
		struct FAvx512Kernel
		{
			static constexpr bool bBlocks = true;

			struct Short
			{
				static constexpr int64 Units = 32;
				using FBlock = __m512i;
				using FHits = uint64;
				static FBlock Load(const char16_t* At) { return _mm512_loadu_si512(At); }
				static FHits Eq(FBlock V, char16_t C) { return _mm512_cmpeq_epi16_mask(V, _mm512_set1_epi16(static_cast<short>(C))); }
				static FHits Eq(FBlock V, FBlock W) { return _mm512_cmpeq_epi16_mask(V, W); }
				static FHits Below(FBlock V, int16 C) { return _mm512_cmplt_epi16_mask(V, _mm512_set1_epi16(C)); }
				static FHits Or(FHits A, FHits B) { return A | B; }
				static uint64 Bits(FHits H) { return H; }
			};

			struct Long
			{
				static constexpr int64 Units = 64;
				struct FBlock
				{
					__m512i A;
					__m512i B;
				};
				using FHits = uint64;
				static FBlock Load(const char16_t* At) { return {Short::Load(At), Short::Load(At + 32)}; }
				static FHits Join(uint64 Low, uint64 High) { return Low | (High << 32); }
				static FHits Eq(FBlock V, char16_t C)
				{
					const __m512i Wanted = _mm512_set1_epi16(static_cast<short>(C));
					return Join(_mm512_cmpeq_epi16_mask(V.A, Wanted), _mm512_cmpeq_epi16_mask(V.B, Wanted));
				}
				static FHits Eq(FBlock V, FBlock W) { return Join(_mm512_cmpeq_epi16_mask(V.A, W.A), _mm512_cmpeq_epi16_mask(V.B, W.B)); }
				static FHits Below(FBlock V, int16 C)
				{
					const __m512i Bound = _mm512_set1_epi16(C);
					return Join(_mm512_cmplt_epi16_mask(V.A, Bound), _mm512_cmplt_epi16_mask(V.B, Bound));
				}
				static FHits Or(FHits A, FHits B) { return A | B; }
				static uint64 Bits(FHits H) { return H; }
			};

			using Attribute = Short;
			using ClosingName = Short;

			static uint32 PopCount(uint64 Value) { return static_cast<uint32>(__builtin_popcountll(Value)); }

			FASTXML_NO_ADDRESS_CHECK static uint64 NulBits64(const char16_t* At)
			{
				return _mm512_cmpeq_epi16_mask(_mm512_load_si512(At), _mm512_setzero_si512());
			}
		};

#include "FastXmlRules.inl"
	}

#if defined(FASTXML_SCAN_WINDOW)
	bool ScanWindowOnAvx512(FFastXmlScanState& State)
	{
		return ScanWindowWith<FAvx512Kernel>(State);
	}
#else
	const FScanPathFunctions Avx512PathFunctions = MakePathFunctions<FAvx512Kernel>(&ScanWindowOnAvx512);
#endif
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
