#pragma once

#include "CoreTypes.h"

#include <string>

// File helpers shared by the host's file code (CoreFile.cpp, CoreFileChunks.cpp).
namespace CoreFilePrivate
{
	// The UTF-8 form of a UTF-16 path for the operating system; false for null.
	bool ToOsPath(const TCHAR* Path, std::string& Out);

	// Reads until Want bytes arrived or the file ended; -1 on error.
	int64 ReadUpTo(int Fd, uint8* Buffer, int64 Want);
}
