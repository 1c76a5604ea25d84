// The scan of a UTF-8 file's bytes for the by-path load with the AVX-512 BW kernel (see
// FastXmlAvx512BytesKernel.inl and FASTXML_BYTES in FastXmlRules.inl). Everything here is compiled for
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

#define FASTXML_BYTES 1

namespace FastXmlScanner
{
	namespace
	{
#include "FastXmlAvx512BytesKernel.inl"

#include "FastXmlRules.inl"
	}

	bool ScanBytesAvx512(FFastXmlScanState& State, uint8* Bytes, char16_t* Out, uint8* Names)
	{
		return ScanBytesWith<FAvx512BytesKernel>(State, Bytes, Out, Names);
	}
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
