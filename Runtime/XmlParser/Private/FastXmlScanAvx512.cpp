// The AVX-512 BW scan path: short blocks of 32 code units (one register), long blocks of 64. Compares
// of 16-bit lanes give bit masks directly, so nothing is narrowed (the kernel is in
// FastXmlAvx512Kernel.inl). Everything here is compiled for AVX-512 BW and runs only where the
// processor has it (FastXml.cpp checks when the module loads).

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
#include "FastXmlAvx512Kernel.inl"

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
