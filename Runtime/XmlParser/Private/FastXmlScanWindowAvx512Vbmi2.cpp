// The windowed scan of the AVX-512 VBMI2 path (FastXmlStream.cpp), in a translation unit of its own:
// beside the whole-text scan it would change how the compiler lays out that scan's code.

#define FASTXML_SCAN_WINDOW 1
#include "FastXmlScanAvx512Vbmi2.cpp"
