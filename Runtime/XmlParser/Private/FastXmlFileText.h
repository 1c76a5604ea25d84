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
}
