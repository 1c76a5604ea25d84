#pragma once

// Loading a file's text for ParseXmlFile by path.

#include "CoreMinimal.h"

namespace FastXmlScanner
{
	namespace EFileText
	{
		enum Type
		{
			Loaded,     // OutText holds the text and its terminating NUL
			Failed,     // the file could not be read
			NotHandled, // not a form read here (a UTF-16 byte-order mark, a very large or unusual file)
		};
	}

	// Reads a UTF-8 file (an optional byte-order mark is skipped) into OutText, which is sized once from
	// the file's size and asked for in large pages: the host's chunked loader decodes the text straight
	// into it (DecodeFileInto). Gives the same text as FFileHelper::LoadFileToString; for any other
	// form it leaves OutText empty and reports NotHandled, and the caller loads the file that way.
	EFileText::Type LoadFileText(const TCHAR* Path, TArray<TCHAR>& OutText);

	// Appends the file's text, decoded as FFileHelper::LoadFileInChunks decodes it, to Text, in the
	// room reserved there and keeping room for a NUL after it; the block grows by doubling (advised
	// again) when the file holds more than that room, as when it grew after LoadFileText's fstat.
	// False when the file cannot be read or its text would not fit.
	bool DecodeFileInto(const TCHAR* Path, TArray<TCHAR>& Text);

	// Asks for large pages for the whole 2 MB pages inside the block, before anything touches them.
	void AdviseLargePages(void* Block, SIZE_T Bytes);

	// Bytes that LoadFileBytes puts after the file's bytes: a NUL and room that block loads may read.
	inline constexpr int32 BytesPadding = 65;

	// Reads a file that LoadFileText would read (not UTF-16, not very large) as its bytes into
	// OutBytes, in one block sized from the file and asked for in large pages, followed by
	// BytesPadding zero bytes that OutBytes.Num() does not count. OutStart is 3 after a UTF-8
	// byte-order mark, else 0. Failed when the file cannot be read; NotHandled for any other form.
	EFileText::Type LoadFileBytes(const TCHAR* Path, TArray<uint8>& OutBytes, int32& OutStart);

	// Whether Count bytes are well-formed UTF-8: no stray or missing continuation byte, no overlong
	// form, no surrogate, nothing above U+10FFFF. Those decode to the same text on every decoder.
	bool IsWellFormedUtf8(const uint8* Bytes, int64 Count);
}
