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
	// the file's size and asked for in large pages: the text is decoded in chunks through one small
	// reused block straight into it. Gives the same text as FFileHelper::LoadFileToString; for any
	// other form it leaves OutText empty and reports NotHandled, and the caller loads the file that way.
	EFileText::Type LoadFileText(const TCHAR* Path, TArray<TCHAR>& OutText);
}
