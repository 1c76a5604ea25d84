#pragma once

#include "CoreFile.h"
#include "CoreTypes.h"

#include <string>

// File helpers shared by the host's file code (CoreFile.cpp, CoreFileChunks.cpp).
namespace CoreFilePrivate
{
	// The UTF-8 form of a UTF-16 path for the operating system; false for null.
	bool ToOsPath(const TCHAR* Path, std::string& Out);

	// Reads until Want bytes arrived or the file ended; -1 on error.
	int64 ReadUpTo(int Fd, uint8* Buffer, int64 Want);

	// A sink that is told, before any text, the most code units the text can decode to (from the
	// size that the loop's own fstat saw), so that it can size its buffer once.
	class ISizedFileTextSink : public IFileTextSink
	{
	public:
		virtual void Expect(int64 MostUnits) = 0;
	};

	// The one chunked read-and-decode loop, behind LoadFileInChunks, LoadFileToString and
	// LoadFileToStringArray: the byte-order mark, chunks of at most ChunkBytes (1 to 2^28) each cut
	// before an incomplete sequence, which waits for the next, and the refusal of a text that cannot
	// fit before any of it is handed over. A sized sink hears Expect after that refusal, before its
	// first piece.
	bool DecodeFileInChunks(const TCHAR* Filename, IFileTextSink& Sink, int64 ChunkBytes);
	bool DecodeFileInChunks(const TCHAR* Filename, ISizedFileTextSink& Sink, int64 ChunkBytes);
}
