#pragma once

#include "CoreApi.h"
#include "CoreTypes.h"

// Reads a file's text a piece at a time, decoded exactly as FFileHelper::LoadFileInChunks decodes it
// (byte-order mark, chunks cut before an incomplete sequence, the same decoders), but asked for by the
// reader and with no bound on the text's length: for readers that keep only a window of the text.
class CORE_API FFileTextReader
{
public:
	FFileTextReader() = default;
	~FFileTextReader();
	FFileTextReader(const FFileTextReader&) = delete;
	FFileTextReader& operator=(const FFileTextReader&) = delete;

	// Opens a regular file and reads its byte-order mark, reading at most ChunkBytes bytes at a time
	// (taken between 16 and 2^28). False when there is no regular file to read there.
	bool Open(const TCHAR* Filename, int64 ChunkBytes = 256 * 1024);

	// Decodes the next piece of the text into Out, which has room for RoomUnits code units (at least
	// 4). Returns the units written, 0 once the text has ended, or -1 after a read error. No read goes
	// past the size the file had when it was opened.
	int64 Read(TCHAR* Out, int64 RoomUnits);

	// The file's size when it was opened, and the bytes read from it so far.
	int64 GetFileSize() const { return FileSize; }
	int64 GetBytesRead() const { return BytesRead; }

private:
	int Fd = -1;
	int64 FileSize = 0;
	int64 BytesRead = 0;
	int64 ChunkBytes = 0;
	uint8* Bytes = nullptr;
	// Bytes read but not decoded yet: an incomplete sequence or an odd byte, at the front of Bytes.
	int64 Carried = 0;
	bool bUtf16 = false;
	bool bLittleEndian = false;
	bool bEnded = false;
};
