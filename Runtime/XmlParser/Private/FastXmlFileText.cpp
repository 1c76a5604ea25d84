// Loading a file's text for ParseXmlFile by path. A fresh buffer costs one page fault per small page
// as the decoder first writes it, which made loading a file cost about as much as scanning it; the
// buffer here is one block sized from the file and advised for transparent large pages, so it costs a
// fault per 2 MB instead. The file is read through a small reused block, so its bytes never need a
// fresh buffer of their own.

#include "FastXmlFileText.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FastXmlScanner
{
	namespace
	{
		constexpr int64 ChunkBytes = 256 * 1024;
		constexpr uintptr_t LargePage = uintptr_t(2) << 20;

		int64 ReadUpTo(int Fd, uint8* Buffer, int64 Want)
		{
			int64 Done = 0;
			while (Done < Want)
			{
				const ssize_t Got = ::read(Fd, Buffer + Done, static_cast<SIZE_T>(Want - Done));
				if (Got < 0)
				{
					if (errno == EINTR)
					{
						continue;
					}
					return -1;
				}
				if (Got == 0)
				{
					break;
				}
				Done += Got;
			}
			return Done;
		}

		// The bytes at the end of a chunk to decode with the next one: from the last byte among the last
		// four that is not a continuation byte. Such a byte always starts a sequence (or is ASCII), so
		// cutting before it decodes exactly as the whole text would; continuation bytes after four
		// others belong to no sequence that a later byte could complete.
		int64 CarriedTail(const uint8* Bytes, int64 Count)
		{
			for (int64 Back = 1; Back <= 4 && Back <= Count; ++Back)
			{
				if ((Bytes[Count - Back] & 0xC0) != 0x80)
				{
					return Back;
				}
			}
			return 0;
		}

		// Asks for large pages for the whole 2 MB pages inside the block, before anything touches them.
		void AdviseLargePages(void* Block, SIZE_T Bytes)
		{
			const uintptr_t Start = (reinterpret_cast<uintptr_t>(Block) + LargePage - 1) & ~(LargePage - 1);
			const uintptr_t End = (reinterpret_cast<uintptr_t>(Block) + Bytes) & ~(LargePage - 1);
			if (End > Start)
			{
				::madvise(reinterpret_cast<void*>(Start), End - Start, MADV_HUGEPAGE);
			}
		}

		class FFile
		{
		public:
			explicit FFile(int InFd)
				: Fd(InFd)
			{
			}
			~FFile()
			{
				if (Fd >= 0)
				{
					::close(Fd);
				}
			}
			FFile(const FFile&) = delete;
			FFile& operator=(const FFile&) = delete;
			const int Fd;
		};
	}

	EFileText::Type LoadFileText(const TCHAR* Path, TArray<TCHAR>& OutText)
	{
		OutText.Reset();
		if (Path == nullptr)
		{
			return EFileText::NotHandled;
		}
		const TCHAR* PathEnd = Path;
		while (*PathEnd != 0)
		{
			++PathEnd;
		}
		TArray<uint8> PathBytes;
		FUtf::Utf16ToUtf8(Path, PathEnd - Path, PathBytes);
		const std::string OsPath(reinterpret_cast<const char*>(PathBytes.GetData()), static_cast<SIZE_T>(PathBytes.Num()));
		if (OsPath.empty())
		{
			return EFileText::NotHandled;
		}
		// O_NONBLOCK keeps a FIFO or device from blocking the open; only regular files are read here.
		FFile File(::open(OsPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
		struct stat Info;
		if (File.Fd < 0 || ::fstat(File.Fd, &Info) != 0 || !S_ISREG(Info.st_mode))
		{
			return EFileText::NotHandled;
		}
		const int64 Size = static_cast<int64>(Info.st_size);
		if (Size >= FFileHelper::MaxTextLength)
		{
			return EFileText::NotHandled;
		}

		// One unit per byte at most, plus the NUL.
		OutText.Reserve(static_cast<int32>(Size + 1));
		AdviseLargePages(OutText.GetData(), static_cast<SIZE_T>(Size + 1) * sizeof(TCHAR));
		// No chunk is larger than the file; up to 4 bytes are carried over to the next.
		const int64 BufferBytes = (Size < ChunkBytes ? Size : ChunkBytes) + 4;
		uint8* const Chunk = static_cast<uint8*>(FMemory::Malloc(static_cast<SIZE_T>(BufferBytes)));
		int64 Remaining = Size;
		int64 Carried = 0;
		bool bFirst = true;
		EFileText::Type Outcome = EFileText::Loaded;
		for (;;)
		{
			const int64 Want = Remaining < ChunkBytes ? Remaining : ChunkBytes;
			const int64 Got = Want > 0 ? ReadUpTo(File.Fd, Chunk + Carried, Want) : 0;
			if (Got < 0)
			{
				Outcome = EFileText::Failed;
				break;
			}
			Remaining -= Got;
			const bool bLast = Got < Want || Remaining == 0;
			int64 Available = Carried + Got;
			const uint8* Bytes = Chunk;
			if (bFirst)
			{
				bFirst = false;
				if (Available >= 2 && ((Bytes[0] == 0xFF && Bytes[1] == 0xFE) || (Bytes[0] == 0xFE && Bytes[1] == 0xFF)))
				{
					Outcome = EFileText::NotHandled;
					break;
				}
				if (Available >= 3 && Bytes[0] == 0xEF && Bytes[1] == 0xBB && Bytes[2] == 0xBF)
				{
					Bytes += 3;
					Available -= 3;
				}
			}
			const int64 Tail = bLast ? 0 : CarriedTail(Bytes, Available);
			if (!FUtf::Utf8ToUtf16(Bytes, Available - Tail, OutText))
			{
				Outcome = EFileText::Failed;
				break;
			}
			if (bLast)
			{
				break;
			}
			FMemory::Memmove(Chunk, Bytes + Available - Tail, static_cast<SIZE_T>(Tail));
			Carried = Tail;
		}
		FMemory::Free(Chunk);
		if (Outcome != EFileText::Loaded)
		{
			OutText.Empty();
			return Outcome;
		}
		OutText.Add(0);
		return EFileText::Loaded;
	}
}
