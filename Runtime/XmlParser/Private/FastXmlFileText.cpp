// Loading a file's text for ParseXmlFile by path. A fresh buffer costs one page fault per small page
// as the decoder first writes it, which made loading a file cost about as much as scanning it; the
// buffer here is one block sized from the file and advised for transparent large pages, so it costs a
// fault per 2 MB instead. The file is read and decoded by the host's chunked loader
// (FFileHelper::LoadFileInChunks), straight into that block, so its bytes never need a fresh buffer
// of their own.

#include "FastXmlFileText.h"
#include "FastXmlScanPaths.h"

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

		// A path to a regular file that is not UTF-16 and fits one text: its name for the system and its
		// size. Anything else is left to the host's general reading.
		bool FindByteFile(const TCHAR* Path, std::string& OutOsPath, int64& OutSize)
		{
			if (Path == nullptr)
			{
				return false;
			}
			const TCHAR* PathEnd = Path;
			while (*PathEnd != 0)
			{
				++PathEnd;
			}
			TArray<uint8> PathBytes;
			FUtf::Utf16ToUtf8(Path, PathEnd - Path, PathBytes);
			OutOsPath.assign(reinterpret_cast<const char*>(PathBytes.GetData()), static_cast<SIZE_T>(PathBytes.Num()));
			bool bUtf16 = false;
			return !OutOsPath.empty() && StatRegularFile(OutOsPath, OutSize, bUtf16) && !bUtf16 && OutSize < FFileHelper::MaxTextLength;
		}
	}

	void AdviseLargePages(void* Block, SIZE_T Bytes)
	{
		const uintptr_t Start = (reinterpret_cast<uintptr_t>(Block) + LargePage - 1) & ~(LargePage - 1);
		const uintptr_t End = (reinterpret_cast<uintptr_t>(Block) + Bytes) & ~(LargePage - 1);
		if (End > Start)
		{
			::madvise(reinterpret_cast<void*>(Start), End - Start, MADV_HUGEPAGE);
		}
	}

	EFileText::Type LoadFileText(const TCHAR* Path, TArray<TCHAR>& OutText)
	{
		OutText.Reset();
		std::string OsPath;
		int64 Size = 0;
		if (!FindByteFile(Path, OsPath, Size))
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

	namespace
	{
		// Where the bytes start in the block: Out's writes reach at most two bytes per byte before the
		// scan's position, plus the NUL of each string and a block store (HandPadding code units), so
		// starting the bytes that far past Capacity keeps those writes behind the position.
		int64 BytesOffset(int64 Capacity)
		{
			return (Capacity + 2 + 4 * FFileBytes::HandPadding + 63) & ~int64(63);
		}

	}

	int64 FFileBytes::BlockSize(int64 Capacity)
	{
		const int64 OutEnd = (Capacity + 1 + HandPadding) * static_cast<int64>(sizeof(char16_t));
		const int64 BytesEnd = BytesOffset(Capacity) + Capacity + BytesPadding;
		return ((OutEnd > BytesEnd ? OutEnd : BytesEnd) + 63) & ~int64(63);
	}

	void FFileBytes::Place(void* Aligned, int64 Capacity, char16_t*& OutOut, uint8*& OutBytes)
	{
		OutOut = static_cast<char16_t*>(Aligned);
		OutBytes = static_cast<uint8*>(Aligned) + BytesOffset(Capacity);
	}

	void FFileBytes::Allocate(int64 Capacity)
	{
		CORE_CHECK(Block == nullptr && Capacity >= 0);
		// The plain alignment, which the allocator serves from blocks it keeps (an aligned request of
		// this size gets fresh pages every time); the room is aligned by hand.
		const int64 Total = 64 + BlockSize(Capacity);
		Block = FMemory::Malloc(static_cast<SIZE_T>(Total));
		AdviseLargePages(Block, static_cast<SIZE_T>(Total));
		Place(reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(Block) + 63) & ~uintptr_t(63)), Capacity, Out, Bytes);
		NamesBlock = FMemory::Malloc(static_cast<SIZE_T>(NamesSize(Capacity)));
		Names = static_cast<uint8*>(NamesBlock);
	}

	void FFileBytes::Finish(int64 Skip, int64 InCount)
	{
		Bytes += Skip;
		Skipped = Skip;
		Count = InCount;
		FMemory::Memzero(Bytes + Count, BytesPadding);
	}

	EFileText::Type LoadFileBytes(const TCHAR* Path, FFileBytes& OutBytes)
	{
		std::string OsPath;
		int64 Size = 0;
		if (!FindByteFile(Path, OsPath, Size))
		{
			return EFileText::NotHandled;
		}
		const int Fd = ::open(OsPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
		if (Fd < 0)
		{
			return EFileText::Failed;
		}
		// One byte more than the size, so that a file that grew is seen to have grown.
		const int64 Capacity = Size + 1;
		OutBytes.Allocate(Capacity);
		int64 Read = 0;
		bool bFailed = false;
		// Checked up to here: a cut before a byte that is not a continuation byte leaves every
		// sequence whole on one side, so the pieces are checked as the whole text would be.
		int64 Checked = 0;
		bool bWellFormed = true;
		while (Read < Capacity)
		{
			const int64 Want = Capacity - Read < ChunkBytes ? Capacity - Read : ChunkBytes;
			const ssize_t Got = ::read(Fd, OutBytes.Bytes + Read, static_cast<SIZE_T>(Want));
			if (Got < 0)
			{
				if (errno == EINTR)
				{
					continue;
				}
				bFailed = true;
				break;
			}
			if (Got == 0)
			{
				break;
			}
			Read += Got;
			int64 Cut = Read;
			while (Cut > Checked && Cut > Read - 4 && (OutBytes.Bytes[Cut - 1] & 0xC0) == 0x80)
			{
				--Cut;
			}
			// Cut - 1 is the last lead or ASCII byte within reach: the piece ends before it.
			Cut = Cut > Checked && Cut > Read - 4 ? Cut - 1 : Read;
			if (bWellFormed && Cut > Checked)
			{
				bWellFormed = IsWellFormedUtf8(OutBytes.Bytes + Checked, Cut - Checked);
				Checked = Cut;
			}
		}
		::close(Fd);
		if (bFailed)
		{
			return EFileText::Failed;
		}
		if (Read == Capacity)
		{
			return EFileText::NotHandled; // grew since the fstat
		}
		const uint8* const Bytes = OutBytes.Bytes;
		if (Read >= 2 && ((Bytes[0] == 0xFF && Bytes[1] == 0xFE) || (Bytes[0] == 0xFE && Bytes[1] == 0xFF)))
		{
			return EFileText::NotHandled; // became UTF-16 since the check
		}
		const int64 Skip = Read >= 3 && Bytes[0] == 0xEF && Bytes[1] == 0xBB && Bytes[2] == 0xBF ? 3 : 0;
		OutBytes.Finish(Skip, Read - Skip);
		// The byte-order mark is a whole sequence of its own, so checking from the file's start is
		// checking the text after it.
		OutBytes.bWellFormed = bWellFormed && IsWellFormedUtf8(Bytes + Checked, Read - Checked);
		return EFileText::Loaded;
	}

	bool IsWellFormedUtf8(const uint8* Bytes, int64 Count)
	{
#if FASTXML_HAS_X86_PATHS
		static const bool bBlocks = [] {
			__builtin_cpu_init();
			return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
				__builtin_cpu_supports("bmi2");
		}();
		if (bBlocks)
		{
			return IsWellFormedUtf8Avx512(Bytes, Count);
		}
#endif
		return IsWellFormedUtf8Scalar(Bytes, Count);
	}

	bool IsWellFormedUtf8Scalar(const uint8* Bytes, int64 Count)
	{
		int64 At = 0;
		while (At < Count)
		{
			// A 64-byte block with no byte from 0x80 up passes with one test; the compiler makes the
			// eight loads and their OR one or two vector operations.
			if (Count - At >= 64)
			{
				uint64 Words[8];
				FMemory::Memcpy(Words, Bytes + At, 64);
				const uint64 Any = (Words[0] | Words[1] | Words[2] | Words[3]) | (Words[4] | Words[5] | Words[6] | Words[7]);
				if ((Any & 0x8080808080808080ull) == 0)
				{
					At += 64;
					continue;
				}
			}
			// The careful check up to the end of this block: a sequence that goes on past it is
			// checked whole, and the next block starts after it.
			const int64 BlockEnd = Count - At >= 64 ? At + 64 : Count;
			while (At < BlockEnd)
			{
				const uint32 Lead = Bytes[At];
				if (Lead < 0x80)
				{
					++At;
					continue;
				}
				int64 Length;
				uint32 Low = 0x80;
				uint32 High = 0xBF;
				if (Lead >= 0xC2 && Lead <= 0xDF)
				{
					Length = 2;
				}
				else if (Lead >= 0xE0 && Lead <= 0xEF)
				{
					Length = 3;
					Low = Lead == 0xE0 ? 0xA0 : 0x80;
					High = Lead == 0xED ? 0x9F : 0xBF;
				}
				else if (Lead >= 0xF0 && Lead <= 0xF4)
				{
					Length = 4;
					Low = Lead == 0xF0 ? 0x90 : 0x80;
					High = Lead == 0xF4 ? 0x8F : 0xBF;
				}
				else
				{
					return false;
				}
				if (Count - At < Length || Bytes[At + 1] < Low || Bytes[At + 1] > High)
				{
					return false;
				}
				for (int64 Index = 2; Index < Length; ++Index)
				{
					if ((Bytes[At + Index] & 0xC0) != 0x80)
					{
						return false;
					}
				}
				At += Length;
			}
		}
		return true;
	}

	bool DecodeFileInto(const TCHAR* Path, TArray<TCHAR>& Text)
	{
		FTextSink Sink(Text);
		return FFileHelper::LoadFileInChunks(Path, Sink, ChunkBytes) && !Sink.bTooLong;
	}
}
