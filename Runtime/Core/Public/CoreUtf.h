#pragma once

#include "CoreArray.h"
#include "CoreTypes.h"

// UTF-8 <-> UTF-16 transcoding used by file loading and by callers and tools.
struct CORE_API FUtf
{
	// Appends the UTF-16 form of Count bytes of UTF-8 to Out. Each maximal ill-formed subsequence
	// becomes one U+FFFD (the Unicode recommended practice). Returns false, leaving Out as it was,
	// when the result would not fit FFileHelper::MaxTextLength code units.
	static bool Utf8ToUtf16(const uint8* Bytes, int64 Count, TArray<TCHAR>& Out);

	// Appends the UTF-8 form of Count code units to Out; a lone surrogate becomes U+FFFD.
	static void Utf16ToUtf8(const TCHAR* Chars, int64 Count, TArray<uint8>& Out);

	// The number of bytes Utf16ToUtf8 appends for Count code units.
	static int64 Utf8Length(const TCHAR* Chars, int64 Count);

	// The plain scalar decoder, kept as the reference for the fast path.
	static bool Utf8ToUtf16Scalar(const uint8* Bytes, int64 Count, TArray<TCHAR>& Out);

	// The plain scalar encoder, kept as the reference for the fast path.
	static void Utf16ToUtf8Scalar(const TCHAR* Chars, int64 Count, TArray<uint8>& Out);
};
