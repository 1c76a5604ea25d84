// The scan of a UTF-8 file's bytes for the by-path load with the AVX-512 BW and VBMI2 kernel (see
// FastXmlAvx512BytesKernel.inl and FASTXML_BYTES in FastXmlRules.inl). Everything here is compiled for
// AVX-512 BW and VBMI2 and runs only where the processor has it (FastXml.cpp checks when the module loads).

#include "FastXmlScanPaths.h"

#if FASTXML_HAS_X86_PATHS

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt,lzcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt,lzcnt")
#endif

#define FASTXML_BYTES 1

namespace FastXmlScanner
{
	namespace
	{
#include "FastXmlAvx512BytesKernel.inl"

		struct FAvx512Vbmi2BytesKernel : FAvx512BytesKernel
		{
			// Writes the bytes of the long block V whose bits are in Keep, in order, from Write, those
			// whose bits are in Spaces as a space; returns the end of what it wrote. The store is
			// masked to the bytes kept.
			static uint8* CompactLong(const Long::FBlock& V, uint64 Keep, uint64 Spaces, uint8* Write)
			{
				const __m512i Spaced = _mm512_mask_mov_epi8(V, Spaces, _mm512_set1_epi8(' '));
				const uint32 Count = static_cast<uint32>(__builtin_popcountll(Keep));
				_mm512_mask_storeu_epi8(Write, _bzhi_u64(~uint64(0), Count), _mm512_maskz_compress_epi8(Keep, Spaced));
				return Write + Count;
			}
		};

#include "FastXmlRules.inl"
	}

	bool ScanBytesAvx512Vbmi2(FFastXmlScanState& State, uint8* Bytes, char16_t* Out, uint8* Names)
	{
		return ScanBytesWith<FAvx512Vbmi2BytesKernel>(State, Bytes, Out, Names);
	}
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
