// The pull form of the chunked read-and-decode loop (CoreFileChunks.cpp): the same byte-order mark
// handling and the same cuts, one piece per call, sized by the caller's room.

#include "CoreFileReader.h"

#include "CoreFilePrivate.h"
#include "CoreMemory.h"
#include "CoreUtfPrivate.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

FFileTextReader::~FFileTextReader()
{
	if (Fd >= 0)
	{
		::close(Fd);
	}
	FMemory::Free(Bytes);
}

bool FFileTextReader::Open(const TCHAR* Filename, int64 InChunkBytes)
{
	using namespace CoreUtfPrivate;
	if (Fd >= 0 || Filename == nullptr || *Filename == 0)
	{
		return false;
	}
	std::string OsPath;
	CoreFilePrivate::ToOsPath(Filename, OsPath);
	// O_NONBLOCK keeps a FIFO or device from blocking the open.
	const int Opened = ::open(OsPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	if (Opened < 0)
	{
		return false;
	}
	struct stat Info;
	if (::fstat(Opened, &Info) != 0 || !S_ISREG(Info.st_mode))
	{
		::close(Opened);
		return false;
	}
	Fd = Opened;
	FileSize = static_cast<int64>(Info.st_size);
	constexpr int64 MostChunkBytes = int64(1) << 28;
	ChunkBytes = InChunkBytes < 16 ? 16 : (InChunkBytes > MostChunkBytes ? MostChunkBytes : InChunkBytes);
	// Room for a chunk after the bytes carried over.
	Bytes = static_cast<uint8*>(FMemory::Malloc(static_cast<SIZE_T>(ChunkBytes + 4)));

	const int64 HeadWant = FileSize < 3 ? FileSize : 3;
	const int64 Head = CoreFilePrivate::ReadUpTo(Fd, Bytes, HeadWant);
	if (Head < 0)
	{
		return false;
	}
	BytesRead = Head;
	const EByteOrderMark Mark = DetectByteOrderMark(Bytes, Head);
	bUtf16 = Mark == EByteOrderMark::Utf16LE || Mark == EByteOrderMark::Utf16BE;
	bLittleEndian = Mark == EByteOrderMark::Utf16LE;
	const int64 MarkLength = ByteOrderMarkLength(Mark);
	FMemory::Memmove(Bytes, Bytes + MarkLength, static_cast<SIZE_T>(Head - MarkLength));
	Carried = Head - MarkLength;
	bEnded = Head < HeadWant;
	return true;
}

int64 FFileTextReader::Read(TCHAR* Out, int64 RoomUnits)
{
	using namespace CoreUtfPrivate;
	if (Fd < 0 || RoomUnits < 4)
	{
		return -1;
	}
	for (;;)
	{
		if (bEnded && Carried == 0)
		{
			return 0;
		}
		// UTF-8 gives at most a unit per byte, UTF-16 half a unit per byte and one for a dangling byte.
		const int64 RoomBytes = bUtf16 ? 2 * (RoomUnits - 1) - Carried : RoomUnits - Carried;
		int64 Want = FileSize - BytesRead;
		Want = Want < ChunkBytes ? Want : ChunkBytes;
		Want = Want < RoomBytes ? Want : RoomBytes;
		if (!bEnded && Want > 0)
		{
			const int64 Got = CoreFilePrivate::ReadUpTo(Fd, Bytes + Carried, Want);
			if (Got < 0)
			{
				return -1;
			}
			BytesRead += Got;
			Carried += Got;
			bEnded = Got < Want || BytesRead >= FileSize;
		}
		else if (Want <= 0 && BytesRead >= FileSize)
		{
			bEnded = true;
		}
		const int64 Available = Carried;
		int64 Units = 0;
		int64 Tail = 0;
		if (bUtf16)
		{
			Tail = Available & 1;
			Units = Available / 2;
			DecodeUtf16(Bytes, Units, bLittleEndian, Out);
			// A dangling last byte is an incomplete unit: it shows as U+FFFD rather than vanishing.
			if (bEnded && Tail != 0)
			{
				Out[Units++] = 0xFFFD;
				Tail = 0;
			}
			else if (Tail != 0)
			{
				// The odd byte waits for the next chunk.
				Bytes[0] = Bytes[Available - 1];
			}
		}
		else
		{
			Tail = bEnded ? 0 : IncompleteTail(Bytes, Available);
			Units = DecodeUtf8(Bytes, Available - Tail, Out);
			FMemory::Memmove(Bytes, Bytes + Available - Tail, static_cast<SIZE_T>(Tail));
		}
		Carried = Tail;
		if (Units > 0 || bEnded)
		{
			if (bEnded && Units == 0 && Carried == 0)
			{
				return 0;
			}
			return Units;
		}
	}
}
