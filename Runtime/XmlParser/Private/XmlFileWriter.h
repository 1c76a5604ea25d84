#pragma once

#include "CoreMinimal.h"

#include <limits>

// The last step of FXmlFile::Save, inline so that white-box tests reach it through the shared library.
namespace XmlFileWriter
{
	// The longest UTF-8 text one save can write: the host encodes the text into one byte array,
	// whose count is 32 bits.
	constexpr int64 MaxSaveBytes = std::numeric_limits<int32>::max();

	// Writes Text as the whole file at Path, in UTF-8 without a byte-order mark, through the host's safe
	// save. Utf8Length is the size of Text in UTF-8 or a larger bound of it; a text that may not fit the
	// host's byte array is refused and nothing is written. Save passes what it measured; tests pass a
	// made-up length to reach the limit without gigabytes of text.
	inline bool SaveUtf8(TStringView<TCHAR> Text, int64 Utf8Length, const TCHAR* Path)
	{
		return Utf8Length <= MaxSaveBytes &&
			FFileHelper::SaveStringToFile(Text, Path, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM, &IFileManager::Get(), 0);
	}
}
