// The AVX-512 scan path with VBMI2: the AVX-512 BW kernel, and element texts compacted 64 code units
// at a time by a compress of the units kept (see CompactTextBlocks in FastXmlRules.inl) instead of a
// copy per line. Everything here is compiled for AVX-512 BW and VBMI2 and runs only where the
// processor has both (FastXml.cpp checks when the module loads).

#include "FastXmlScanPaths.h"

#if FASTXML_HAS_X86_PATHS

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt,lzcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt,lzcnt")
#endif

namespace FastXmlScanner
{
	namespace
	{
#include "FastXmlAvx512Kernel.inl"

		struct FAvx512Vbmi2Kernel : FAvx512Kernel
		{
			// Writes the code units of the long block V whose bits are in Keep, in order, from Write,
			// those whose bits are in Spaces as a space; returns the end of what it wrote. Nothing
			// else is written: the stores are masked to the units kept.
			static char16_t* CompactLong(const Long::FBlock& V, uint64 Keep, uint64 Spaces, char16_t* Write)
			{
				const __m512i Space = _mm512_set1_epi16(u' ');
				const __mmask32 KeepLow = static_cast<__mmask32>(Keep);
				const __mmask32 KeepHigh = static_cast<__mmask32>(Keep >> 32);
				const __m512i Low = _mm512_mask_mov_epi16(V.A, static_cast<__mmask32>(Spaces), Space);
				const __m512i High = _mm512_mask_mov_epi16(V.B, static_cast<__mmask32>(Spaces >> 32), Space);
				const uint32 LowCount = static_cast<uint32>(__builtin_popcount(KeepLow));
				const uint32 HighCount = static_cast<uint32>(__builtin_popcount(KeepHigh));
				_mm512_mask_storeu_epi16(Write, static_cast<__mmask32>(_bzhi_u32(~0u, LowCount)), _mm512_maskz_compress_epi16(KeepLow, Low));
				Write += LowCount;
				_mm512_mask_storeu_epi16(Write, static_cast<__mmask32>(_bzhi_u32(~0u, HighCount)), _mm512_maskz_compress_epi16(KeepHigh, High));
				return Write + HighCount;
			}
		};

#include "FastXmlRules.inl"
	}

#if defined(FASTXML_SCAN_WINDOW)
	bool ScanWindowOnAvx512Vbmi2(FFastXmlScanState& State)
	{
		return ScanWindowWith<FAvx512Vbmi2Kernel>(State);
	}
#else
	const FScanPathFunctions Avx512Vbmi2PathFunctions = MakePathFunctions<FAvx512Vbmi2Kernel>(&ScanWindowOnAvx512Vbmi2);
#endif
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
