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

	const FScanPathFunctions ScalarPathFunctions = MakePathFunctions<FScalarKernel>();
}
