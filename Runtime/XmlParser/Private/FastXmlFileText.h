#pragma once

// Loading a file's text for ParseXmlFile by path.

#include "CoreMinimal.h"

namespace FastXmlScanner
{
	namespace EFileText
	{
		enum Type
		{
			Loaded,     // OutText holds the text and its terminating NUL
			Failed,     // the file could not be read
			NotHandled, // not a form read here (a UTF-16 byte-order mark, a very large or unusual file)
		};
	}

	// Reads a UTF-8 file (an optional byte-order mark is skipped) into OutText, which is sized once from
	// the file's size and asked for in large pages: the host's chunked loader decodes the text straight
	// into it (DecodeFileInto). Gives the same text as FFileHelper::LoadFileToString; for any other
	// form it leaves OutText empty and reports NotHandled, and the caller loads the file that way.
	EFileText::Type LoadFileText(const TCHAR* Path, TArray<TCHAR>& OutText);

	// Appends the file's text, decoded as FFileHelper::LoadFileInChunks decodes it, to Text, in the
	// room reserved there and keeping room for a NUL after it; the block grows by doubling (advised
	// again) when the file holds more than that room, as when it grew after LoadFileText's fstat.
	// False when the file cannot be read or its text would not fit.
	bool DecodeFileInto(const TCHAR* Path, TArray<TCHAR>& Text);

	// Asks for large pages for the whole 2 MB pages inside the block, before anything touches them.
	void AdviseLargePages(void* Block, SIZE_T Bytes);

	// Bytes after a file's bytes in FFileBytes: a NUL and room that block loads may read.
	inline constexpr int32 BytesPadding = 65;

	// A UTF-8 text for the byte scan and the room for the strings that the scan hands, in one block,
	// and the room for the names that it keeps in a block of its own (mostly untouched, so that the
	// allocator keeps serving the same pages). Out has room for Count + 1 + HandPadding code units, and
	// the text's Count bytes (a byte-order mark excluded, then BytesPadding zero bytes) lie in the
	// second half of that room, so that the block touches no more pages than the decoded text would.
	// The strings handed never take more code units than their bytes and the delimiters before
	// them, so Out's writes stay more than 64 bytes behind the byte that the scan reads: it reads
	// again only from the names kept, in Names (room for Count + 1 + 2 * HandPadding bytes).
	struct FFileBytes
	{
		static constexpr int64 HandPadding = 64;

		void* Block = nullptr;
		void* NamesBlock = nullptr;
		char16_t* Out = nullptr;
		uint8* Bytes = nullptr;
		uint8* Names = nullptr;
		int64 Count = 0;
		int64 Skipped = 0; // the byte-order mark's bytes before Bytes
		bool bWellFormed = false; // whether the text is well-formed UTF-8 (IsWellFormedUtf8)

		FFileBytes() = default;
		FFileBytes(const FFileBytes&) = delete;
		FFileBytes& operator=(const FFileBytes&) = delete;
		~FFileBytes()
		{
			FMemory::Free(Block);
			FMemory::Free(NamesBlock);
		}

		// A block for a text of at most Capacity bytes; Bytes is where the text goes.
		void Allocate(int64 Capacity);
		// The block's size for Capacity (a multiple of 64), where Out and Bytes go in a block of that
		// size (64-byte aligned), and the size of the names' room; for tests, which place the blocks
		// against guard pages.
		static int64 BlockSize(int64 Capacity);
		static void Place(void* Aligned, int64 Capacity, char16_t*& OutOut, uint8*& OutBytes);
		static int64 NamesSize(int64 Capacity) { return Capacity + 1 + 2 * HandPadding; }
		// Ends the text after Count bytes from Bytes + Skip: the text then starts Skip bytes later.
		void Finish(int64 Skip, int64 InCount);
	};

	// Reads a file that LoadFileText would read (not UTF-16, not very large) as its bytes into
	// OutBytes, in one block sized from the file and asked for in large pages, and checks that they
	// are well-formed UTF-8 piece by piece as they are read, while each piece is in the cache. Failed when the file
	// cannot be read; NotHandled for any other form, and for a file that grew past its size since
	// the fstat (LoadFileText reads that one as it does any other).
	EFileText::Type LoadFileBytes(const TCHAR* Path, FFileBytes& OutBytes);

	// Whether Count bytes are well-formed UTF-8: no stray or missing continuation byte, no overlong
	// form, no surrogate, nothing above U+10FFFF. Those decode to the same text on every decoder.
	// The check by 64-byte blocks where the processor has AVX-512 BW, else by code units.
	bool IsWellFormedUtf8(const uint8* Bytes, int64 Count);
	// The check by code units, the reference for the block check.
	bool IsWellFormedUtf8Scalar(const uint8* Bytes, int64 Count);
	// The block check (FastXmlUtf8Avx512.cpp); only where the processor has AVX-512 BW.
	bool IsWellFormedUtf8Avx512(const uint8* Bytes, int64 Count);
}
