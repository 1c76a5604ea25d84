#pragma once

#include "CoreTypes.h"

// Comparisons of zero-terminated UTF-16 texts.
struct CORE_API FGenericPlatformStricmp
{
	// 0 when equal ignoring the case of ASCII letters; otherwise the sign of the first difference
	// after folding A-Z to a-z. Other characters compare by code unit.
	static int32 Stricmp(const TCHAR* A, const TCHAR* B);
	// The same over at most Count characters.
	static int32 Strnicmp(const TCHAR* A, const TCHAR* B, SIZE_T Count);
};

struct CORE_API FGenericPlatformString
{
	// 0 when the first Count characters match (or both texts end together before).
	static int32 Strncmp(const TCHAR* A, const TCHAR* B, SIZE_T Count);
	static int32 Strcmp(const TCHAR* A, const TCHAR* B);
	static int32 Strlen(const TCHAR* Text);
};

// ASCII-only case folding, shared by the comparisons above.
inline TCHAR CoreToLowerAscii(TCHAR C)
{
	return (C >= u'A' && C <= u'Z') ? static_cast<TCHAR>(C + (u'a' - u'A')) : C;
}
