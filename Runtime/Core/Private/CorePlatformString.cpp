/*
 * Compares and measures zero-terminated text one unit at a time. The comparisons return -1, 0 or 1
 * from the first differing unit, the case-blind ones after folding both units with
 * CoreToLowerAscii.
 */
#include "CorePlatformString.h"

#include <cstdint>

int32 FGenericPlatformStricmp::Stricmp(const TCHAR* A, const TCHAR* B)
{
	// Both texts end with a zero, so an unbounded count stops there.
	return Strnicmp(A, B, SIZE_MAX);
}

int32 FGenericPlatformStricmp::Strnicmp(const TCHAR* A, const TCHAR* B, SIZE_T Count)
{
	for (; Count > 0; --Count, ++A, ++B)
	{
		const TCHAR LowerA = CoreToLowerAscii(*A);
		const TCHAR LowerB = CoreToLowerAscii(*B);
		if (LowerA != LowerB)
		{
			return LowerA < LowerB ? -1 : 1;
		}
		// Both units are equal here, so one test finds both terminators; going on would read past
		// them.
		if (LowerA == 0)
		{
			return 0;
		}
	}
	return 0;
}

int32 FGenericPlatformString::Strncmp(const TCHAR* A, const TCHAR* B, SIZE_T Count)
{
	for (; Count > 0; --Count, ++A, ++B)
	{
		if (*A != *B)
		{
			return *A < *B ? -1 : 1;
		}
		if (*A == 0)
		{
			return 0;
		}
	}
	return 0;
}

int32 FGenericPlatformString::Strcmp(const TCHAR* A, const TCHAR* B)
{
	for (;; ++A, ++B)
	{
		if (*A != *B)
		{
			return *A < *B ? -1 : 1;
		}
		if (*A == 0)
		{
			return 0;
		}
	}
}

int32 FGenericPlatformString::Strlen(const TCHAR* Text)
{
	// Null counts as empty text.
	if (!Text)
	{
		return 0;
	}
	const TCHAR* End = Text;
	while (*End)
	{
		++End;
	}
	return static_cast<int32>(End - Text);
}
