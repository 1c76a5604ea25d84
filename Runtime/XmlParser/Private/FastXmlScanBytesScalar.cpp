// The scan of a UTF-8 file's bytes for the by-path load with no block kernel (see FASTXML_BYTES in
// FastXmlRules.inl): the reference for the wide byte scans, as the scalar path is for the others.

#include "FastXmlScanPaths.h"

#define FASTXML_BYTES 1

namespace FastXmlScanner
{
	namespace
	{
		struct FScalarBytesKernel
		{
			static constexpr bool bBlocks = false;
		};

#include "FastXmlRules.inl"
	}

	bool ScanBytesScalar(FFastXmlScanState& State, uint8* Bytes, char16_t* Out, uint8* Names)
	{
		return ScanBytesWith<FScalarBytesKernel>(State, Bytes, Out, Names);
	}
}
