// The scalar scan path: the rules with no block kernel. Every machine has it; it is the reference
// that the other paths are compared with.

#include "FastXmlScanPaths.h"

namespace FastXmlScanner
{
	namespace
	{
		struct FScalarKernel
		{
			static constexpr bool bBlocks = false;
		};

#include "FastXmlRules.inl"
	}

#if defined(FASTXML_SCAN_WINDOW)
	bool ScanWindowOnScalar(FFastXmlScanState& State)
	{
		return ScanWindowWith<FScalarKernel>(State);
	}
#else
	const FScanPathFunctions ScalarPathFunctions = MakePathFunctions<FScalarKernel>(&ScanWindowOnScalar);
#endif
}
