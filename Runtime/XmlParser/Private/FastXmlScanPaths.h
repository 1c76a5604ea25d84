#pragma once

// The scan paths of the streaming parser: one translation unit per instruction set
// (FastXmlScanScalar.cpp, FastXmlScanSse2.cpp, FastXmlScanAvx2.cpp, FastXmlScanAvx512.cpp,
// FastXmlScanAvx512Vbmi2.cpp), each
// instantiating the one definition of the rules in FastXmlRules.inl with its own block kernel.
// FastXml.cpp picks one when the module loads.

#include "FastXmlScanner.h"

// The wide paths exist on x86-64 unless FASTXML_SCALAR_ONLY is defined; the compilers build each of
// them for its own instruction set whatever the baseline of the build is.
#if (defined(__x86_64__) || defined(_M_X64)) && !defined(FASTXML_SCALAR_ONLY)
#define FASTXML_HAS_X86_PATHS 1
#else
#define FASTXML_HAS_X86_PATHS 0
#endif

// For the text measurement only, which reads the aligned block holding the NUL past the NUL (see
// MeasureTextBlocks); the address checker would count that as a read outside the text.
#define FASTXML_NO_ADDRESS_CHECK __attribute__((no_sanitize("address")))

namespace FastXmlScanner
{
	// The entry points of one path.
	struct FScanPathFunctions
	{
		bool (*ScanMarkup)(FFastXmlScanState& State);
		bool (*ScanWindow)(FFastXmlScanState& State);
		int64 (*MeasureText)(const char16_t* Text);
		char16_t* (*FindTextStop)(char16_t* At, const char16_t* Limit);
		char16_t* (*FindCharOrEnd)(char16_t* At, const char16_t* Limit, char16_t Char);
	};

	// The scans of a UTF-8 file's bytes (State.TextLength bytes and a NUL at Bytes, then at least 64
	// bytes that may be read), handing the strings decoded into Out, which has room for
	// State.TextLength + 65 code units and may end in the bytes (see FFileBytes), and keeping the
	// open names in Names (room for State.TextLength + 65 bytes). Only without a feedback context.
	using FScanBytesFunction = bool (*)(FFastXmlScanState& State, uint8* Bytes, char16_t* Out, uint8* Names);
	bool ScanBytesScalar(FFastXmlScanState& State, uint8* Bytes, char16_t* Out, uint8* Names);
#if FASTXML_HAS_X86_PATHS
	bool ScanBytesAvx512(FFastXmlScanState& State, uint8* Bytes, char16_t* Out, uint8* Names);
	bool ScanBytesAvx512Vbmi2(FFastXmlScanState& State, uint8* Bytes, char16_t* Out, uint8* Names);
#endif

	extern const FScanPathFunctions ScalarPathFunctions;
#if FASTXML_HAS_X86_PATHS
	extern const FScanPathFunctions Sse2PathFunctions;
	extern const FScanPathFunctions Avx2PathFunctions;
	extern const FScanPathFunctions Avx512PathFunctions;
	extern const FScanPathFunctions Avx512Vbmi2PathFunctions;
#endif

	// The windowed scan of each path, in FastXmlScanWindow*.cpp.
	bool ScanWindowOnScalar(FFastXmlScanState& State);
#if FASTXML_HAS_X86_PATHS
	bool ScanWindowOnSse2(FFastXmlScanState& State);
	bool ScanWindowOnAvx2(FFastXmlScanState& State);
	bool ScanWindowOnAvx512(FFastXmlScanState& State);
	bool ScanWindowOnAvx512Vbmi2(FFastXmlScanState& State);
#endif
}
