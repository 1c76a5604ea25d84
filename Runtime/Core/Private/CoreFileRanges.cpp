/*
 * Opens a text file once and then decodes chosen byte ranges of it on demand. Open keeps the
 * descriptor, the length of the byte-order mark and the byte count after it; the range methods
 * count their offsets from the end of the mark. Both decoding methods fetch through ReadBytes and
 * refuse to run unless Open found UTF-8 text of acceptable length.
 */
#include "CoreFileRanges.h"

#include "CoreFile.h"
#include "CoreFilePrivate.h"
#include "CoreUtfPrivate.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

FFileTextRanges::~FFileTextRanges()
{
	if (Fd >= 0)
	{
		::close(Fd);
	}
}

bool FFileTextRanges::Open(const TCHAR* Filename)
{
	if (Fd >= 0)
	{
		::close(Fd);
		Fd = -1;
	}
	// Cleared first, so that after a failed reopen the decoding methods refuse instead of using
	// the previous file's state.
	bUtf8 = false;
	std::string OsPath;
	if (!Filename || !*Filename || !CoreFilePrivate::ToOsPath(Filename, OsPath))
	{
		return false;
	}
	// As the whole-file load opens it: O_NONBLOCK keeps a FIFO or a device from blocking the open.
	Fd = ::open(OsPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	struct stat Info;
	if (Fd < 0 || ::fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode))
	{
		if (Fd >= 0)
		{
			::close(Fd);
			Fd = -1;
		}
		return false;
	}
	const int64 Size = static_cast<int64>(Info.st_size);
	uint8 Head[3] = {};
	const int64 HeadBytes = Size < 3 ? Size : 3;
	Bytes = 0;
	MarkLength = 0;
	if (HeadBytes > 0)
	{
		const ssize_t Got = ::pread(Fd, Head, static_cast<size_t>(HeadBytes), 0);
		if (Got != HeadBytes)
		{
			::close(Fd);
			Fd = -1;
			return false;
		}
	}
	using namespace CoreUtfPrivate;
	const EByteOrderMark Mark = DetectByteOrderMark(Head, HeadBytes);
	MarkLength = ByteOrderMarkLength(Mark);
	Bytes = Size - MarkLength;
	// A UTF-16 or overlong file still opens, and ReadBytes works on it, but decoding is refused.
	bUtf8 = (Mark == EByteOrderMark::None || Mark == EByteOrderMark::Utf8) && Bytes <= FFileHelper::MaxTextLength;
	return true;
}

bool FFileTextRanges::ReadBytes(int64 From, int64 Count, uint8* Out) const
{
	if (Fd < 0 || From < 0 || Count < 0 || From + Count > Bytes)
	{
		return false;
	}
	int64 Done = 0;
	while (Done < Count)
	{
		// pread takes an explicit offset, so reads neither use nor move a shared file position. A
		// short read continues at Done; end of file before Count bytes, as when the file shrank
		// after Open, is a failure.
		const ssize_t Got = ::pread(Fd, Out + Done, static_cast<size_t>(Count - Done), static_cast<off_t>(MarkLength + From + Done));
		if (Got < 0 && errno == EINTR)
		{
			continue;
		}
		if (Got <= 0)
		{
			return false;
		}
		Done += Got;
	}
	return true;
}

bool FFileTextRanges::DecodeRange(int64 From, int64 To, TArray<uint8>& Scratch, TArray<TCHAR>& Out) const
{
	const int64 Count = To - From;
	if (!bUtf8 || Count < 0 || Count > FFileHelper::MaxTextLength)
	{
		return false;
	}
	Scratch.SetNumUninitialized(static_cast<int32>(Count), false);
	if (!ReadBytes(From, Count, Scratch.GetData()))
	{
		return false;
	}
	// UTF-8 gives at most one unit per byte, so Count units are enough; the array is cut to the
	// real number afterwards.
	Out.SetNumUninitialized(static_cast<int32>(Count), false);
	const int64 Units = CoreUtfPrivate::DecodeUtf8(Scratch.GetData(), Count, Out.GetData());
	Out.SetNumUninitialized(static_cast<int32>(Units), false);
	return true;
}

bool FFileTextRanges::DecodeRangeInPieces(int64 From, int64 To, int64 PieceBytes, TArray<uint8>& Scratch, IFileTextSink& Sink) const
{
	if (!bUtf8 || From < 0 || To < From || To > Bytes)
	{
		return false;
	}
	// Every piece makes progress past up to three bytes carried over.
	PieceBytes = PieceBytes < 4 ? 4 : (PieceBytes > (int64(1) << 28) ? int64(1) << 28 : PieceBytes);
	// The three extra bytes hold an incomplete sequence carried in front of the next piece.
	Scratch.SetNumUninitialized(static_cast<int32>((To - From < PieceBytes ? To - From : PieceBytes) + 3), false);
	int64 Carried = 0;
	for (int64 Next = From; Next < To;)
	{
		const int64 Want = To - Next < PieceBytes ? To - Next : PieceBytes;
		if (!ReadBytes(Next, Want, Scratch.GetData() + Carried))
		{
			return false;
		}
		Next += Want;
		const int64 Available = Carried + Want;
		// With pieces of 4 bytes and a three-byte sequence starting at byte 3, the first piece
		// decodes 3 bytes and carries 1, and the next read lands after it. The last piece carries
		// nothing.
		const int64 Tail = Next < To ? CoreUtfPrivate::IncompleteTail(Scratch.GetData(), Available) : 0;
		const int64 Count = Available - Tail;
		if (Count > 0)
		{
			TCHAR* const Out = Sink.GetRoom(static_cast<int32>(Count));
			if (!Sink.Take(static_cast<int32>(CoreUtfPrivate::DecodeUtf8(Scratch.GetData(), Count, Out))))
			{
				// A sink that wants no more is not an error, so true does not mean that the whole
				// range was delivered.
				return true;
			}
		}
		FMemory::Memmove(Scratch.GetData(), Scratch.GetData() + Count, static_cast<SIZE_T>(Tail));
		Carried = Tail;
	}
	return true;
}

