#include "CoreFile.h"

#include "CoreFilePrivate.h"
#include "CoreUtf.h"
#include "CoreUtfPrivate.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
	// Opens a regular file for reading (O_NONBLOCK keeps a FIFO or device from blocking the open);
	// -1 when there is none to read. Size is what fstat saw.
	int OpenRegularFile(const TCHAR* Filename, int64& OutSize)
	{
		if (!Filename || !*Filename)
		{
			return -1;
		}
		std::string OsPath;
		CoreFilePrivate::ToOsPath(Filename, OsPath);
		const int Fd = ::open(OsPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
		if (Fd < 0)
		{
			return -1;
		}
		struct stat Info;
		if (::fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode))
		{
			::close(Fd);
			return -1;
		}
		OutSize = static_cast<int64>(Info.st_size);
		return Fd;
	}

	// Counts the units a UTF-8 text decodes to, a chunk at a time.
	struct FCountingSink final : IFileTextSink
	{
		TArray<TCHAR> Scratch;
		int64 Units = 0;

		TCHAR* GetRoom(int32 Count) override
		{
			if (Scratch.Num() < Count)
			{
				Scratch.SetNumUninitialized(Count);
			}
			return Scratch.GetData();
		}
		bool Take(int32 Count) override
		{
			Units += Count;
			return true;
		}
	};

	// One pass over the file's bytes: the byte-order mark as LoadFileToString reads it, then chunks of
	// at most ChunkBytes, each cut before an incomplete UTF-8 sequence or an odd UTF-16 byte, which
	// wait for the next chunk. At the end of the file such bytes decode as the whole text would.
	// A file of more than MostBytes bytes (when MostBytes is 0 or more) is closed unread: true, with
	// *bOutLarger set.
	bool DecodePass(const TCHAR* Filename, IFileTextSink& Sink, int64 ChunkBytes, bool bCountOnly, CoreFilePrivate::ISizedFileTextSink* SizedSink,
		int64 MostBytes = -1, bool* bOutLarger = nullptr)
	{
		using namespace CoreUtfPrivate;
		int64 Size = 0;
		const int Fd = OpenRegularFile(Filename, Size);
		if (Fd < 0)
		{
			return false;
		}
		if (MostBytes >= 0 && Size > MostBytes)
		{
			::close(Fd);
			*bOutLarger = true;
			return true;
		}
		// Room for a chunk after up to three bytes carried over; the mark is read as a head of three.
		const int64 BufferBytes = (Size < ChunkBytes ? Size : ChunkBytes) + 4;
		uint8* const Bytes = static_cast<uint8*>(FMemory::Malloc(static_cast<SIZE_T>(BufferBytes)));

		const int64 HeadWant = Size < 3 ? Size : 3;
		const int64 Head = CoreFilePrivate::ReadUpTo(Fd, Bytes, HeadWant);
		if (Head < 0)
		{
			FMemory::Free(Bytes);
			::close(Fd);
			return false;
		}
		const EByteOrderMark Mark = DetectByteOrderMark(Bytes, Head);
		const bool bUtf16 = Mark == EByteOrderMark::Utf16LE || Mark == EByteOrderMark::Utf16BE;
		const int64 MarkLength = ByteOrderMarkLength(Mark);

		// A text that cannot fit is refused before any of it is handed over: a UTF-16 text is told by
		// its size, a large UTF-8 text is counted in a pass of its own first.
		bool bFits = true;
		if (bUtf16)
		{
			bFits = (Size - MarkLength + 1) / 2 <= FFileHelper::MaxTextLength;
		}
		else if (!bCountOnly && Size - MarkLength > FFileHelper::MaxTextLength)
		{
			FCountingSink Counter;
			bFits =
				Size <= FFileHelper::MaxTextLength * 3 + 3 && DecodePass(Filename, Counter, ChunkBytes, true, nullptr) && Counter.Units <= FFileHelper::MaxTextLength;
		}
		if (!bFits)
		{
			FMemory::Free(Bytes);
			::close(Fd);
			return false;
		}
		if (SizedSink)
		{
			// No read goes past the size fstat saw; UTF-8 gives at most a unit per byte.
			SizedSink->Expect(bUtf16 ? (Size - MarkLength + 1) / 2 : Size - MarkLength);
		}

		FMemory::Memmove(Bytes, Bytes + MarkLength, static_cast<SIZE_T>(Head - MarkLength));
		int64 Carried = Head - MarkLength;
		int64 Remaining = Size - Head;
		bool bLast = Head < HeadWant || Remaining == 0;
		bool bWanted = true;
		bool bOk = true;
		for (;;)
		{
			if (!bLast)
			{
				const int64 Want = Remaining < ChunkBytes ? Remaining : ChunkBytes;
				const int64 Got = CoreFilePrivate::ReadUpTo(Fd, Bytes + Carried, Want);
				if (Got < 0)
				{
					bOk = false;
					break;
				}
				Remaining -= Got;
				bLast = Got < Want || Remaining == 0;
				Carried += Got;
			}
			const int64 Available = Carried;
			int64 Tail = 0;
			if (bUtf16)
			{
				Tail = Available & 1;
				const int64 Units = Available / 2;
				// A dangling last byte is an incomplete unit: it shows as U+FFFD rather than vanishing.
				const bool bDangling = bLast && Tail != 0;
				if (bWanted && (Units > 0 || bDangling))
				{
					TCHAR* Out = Sink.GetRoom(static_cast<int32>(Units + 1));
					DecodeUtf16(Bytes, Units, Mark == EByteOrderMark::Utf16LE, Out);
					if (bDangling)
					{
						Out[Units] = 0xFFFD;
					}
					bWanted = Sink.Take(static_cast<int32>(Units + (bDangling ? 1 : 0)));
				}
			}
			else
			{
				Tail = bLast ? 0 : IncompleteTail(Bytes, Available);
				const int64 Count = Available - Tail;
				if (bWanted && Count > 0)
				{
					TCHAR* Out = Sink.GetRoom(static_cast<int32>(Count));
					bWanted = Sink.Take(static_cast<int32>(DecodeUtf8(Bytes, Count, Out)));
				}
			}
			if (bLast)
			{
				break;
			}
			FMemory::Memmove(Bytes, Bytes + Available - Tail, static_cast<SIZE_T>(Tail));
			Carried = Tail;
		}
		FMemory::Free(Bytes);
		::close(Fd);
		return bOk;
	}

	// Every chunk must make progress, also for a UTF-16 text (two bytes a unit); one chunk's text must
	// fit a 32-bit count.
	int64 ClampChunkBytes(int64 ChunkBytes)
	{
		constexpr int64 MostChunkBytes = int64(1) << 28;
		return ChunkBytes < 1 ? 1 : (ChunkBytes > MostChunkBytes ? MostChunkBytes : ChunkBytes);
	}
}

IFileTextSink::~IFileTextSink() = default;

bool CoreFilePrivate::DecodeFileInChunks(const TCHAR* Filename, IFileTextSink& Sink, int64 ChunkBytes)
{
	return DecodePass(Filename, Sink, ClampChunkBytes(ChunkBytes), false, nullptr);
}

bool CoreFilePrivate::DecodeFileInChunks(const TCHAR* Filename, ISizedFileTextSink& Sink, int64 ChunkBytes)
{
	return DecodePass(Filename, Sink, ClampChunkBytes(ChunkBytes), false, &Sink);
}

bool FFileHelper::LoadFileInChunks(const TCHAR* Filename, IFileTextSink& Sink, int64 ChunkBytes)
{
	return CoreFilePrivate::DecodeFileInChunks(Filename, Sink, ChunkBytes);
}

bool FFileHelper::LoadFileInChunksUpTo(const TCHAR* Filename, IFileTextSink& Sink, int64 ChunkBytes, int64 MostBytes, bool& bOutLarger)
{
	bOutLarger = false;
	return DecodePass(Filename, Sink, ClampChunkBytes(ChunkBytes), false, nullptr, MostBytes < 0 ? 0 : MostBytes, &bOutLarger);
}
