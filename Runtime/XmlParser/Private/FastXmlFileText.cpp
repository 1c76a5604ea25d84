// Loading a file's text for ParseXmlFile by path. A fresh buffer costs one page fault per small page
// as the decoder first writes it, which made loading a file cost about as much as scanning it; the
// buffer here is one block sized from the file and advised for transparent large pages, so it costs a
// fault per 2 MB instead. The file is read and decoded by the host's chunked loader
// (FFileHelper::LoadFileInChunks), straight into that block, so its bytes never need a fresh buffer
// of their own.

#include "FastXmlFileText.h"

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

		// Reserves Units in Text and advises the new block for large pages.
		void ReserveAdvised(TArray<TCHAR>& Text, int32 Units)
		{
			Text.Reserve(Units);
			AdviseLargePages(Text.GetData(), static_cast<SIZE_T>(Units) * sizeof(TCHAR));
		}

		// Hands out room in the one text array, reserved by the caller from the size it saw. The file
		// may have grown since: then the array grows (by doubling) and is advised again. A text that
		// could no longer be counted is given up.
		class FTextSink final : public IFileTextSink
		{
		public:
			explicit FTextSink(TArray<TCHAR>& InText)
				: Text(InText)
			{
			}

			TCHAR* GetRoom(int32 Units) override
			{
				// Room for the terminating NUL stays after every piece.
				const int64 Need = static_cast<int64>(Text.Num()) + Units + 1;
				if (Need > Text.Max())
				{
					if (Need > FFileHelper::MaxTextLength + 1)
					{
						bTooLong = true;
						Spill.SetNumUninitialized(Units, false);
						return Spill.GetData();
					}
					const int64 Doubled = static_cast<int64>(Text.Max()) * 2;
					const int64 Grown = Doubled < FFileHelper::MaxTextLength + 1 ? Doubled : FFileHelper::MaxTextLength + 1;
					ReserveAdvised(Text, static_cast<int32>(Need > Grown ? Need : Grown));
				}
				return Text.GetData() + Text.Num();
			}

			bool Take(int32 Units) override
			{
				if (bTooLong)
				{
					return false;
				}
				Text.AddUninitialized(Units);
				return true;
			}

			bool bTooLong = false;

		private:
			TArray<TCHAR>& Text;
			TArray<TCHAR> Spill;
		};

		// The size of a regular file that can be opened for reading; false for any other kind. The
		// first two bytes tell whether it starts with a UTF-16 byte-order mark.
		bool StatRegularFile(const std::string& OsPath, int64& OutSize, bool& bOutUtf16)
		{
			// O_NONBLOCK keeps a FIFO or device from blocking the open.
			const int Fd = ::open(OsPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
			if (Fd < 0)
			{
				return false;
			}
			struct stat Info;
			const bool bRegular = ::fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode);
			uint8 Head[2] = {0, 0};
			const bool bHead = bRegular && ::pread(Fd, Head, 2, 0) == 2;
			::close(Fd);
			OutSize = bRegular ? static_cast<int64>(Info.st_size) : 0;
			bOutUtf16 = bHead && ((Head[0] == 0xFF && Head[1] == 0xFE) || (Head[0] == 0xFE && Head[1] == 0xFF));
			return bRegular;
		}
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
		int64 Size = 0;
		bool bUtf16 = false;
		if (OsPath.empty() || !StatRegularFile(OsPath, Size, bUtf16) || bUtf16 || Size >= FFileHelper::MaxTextLength)
		{
			return EFileText::NotHandled;
		}

		// One unit per byte at most, plus the NUL.
		ReserveAdvised(OutText, static_cast<int32>(Size + 1));
		if (!DecodeFileInto(Path, OutText))
		{
			OutText.Empty();
			return EFileText::Failed;
		}
		OutText.Add(0);
		return EFileText::Loaded;
	}

	bool DecodeFileInto(const TCHAR* Path, TArray<TCHAR>& Text)
	{
		FTextSink Sink(Text);
		return FFileHelper::LoadFileInChunks(Path, Sink, ChunkBytes) && !Sink.bTooLong;
	}
}
