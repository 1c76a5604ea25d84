// Benchmarks of the host runtime's hot paths: file load with decoding, UTF-8 to UTF-16 decoding
// (fast path, scalar reference and ICU), FString append, TArray growth and small allocations.
// Ratios are what matter: compare rows of one run.

#include "BenchDocuments.h"
#include "CoreMinimal.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

#if CORE_BENCH_WITH_ICU
#include <unicode/ustring.h>
#endif

namespace
{
	// 50 MiB for the mixed document; the non-ASCII one stops at a fifth of it, 10 MiB.
	constexpr size_t DocumentBytes = 50u << 20;

	// Mostly ASCII markup with some non-ASCII text, as the documents the host loads.
	const std::string& MixedDocument()
	{
		// Made at the first call and then kept, so the references handed out stay valid while
		// benchmarks run. CachedPart also depends on this string keeping its address.
		static const std::string Document = BenchDocuments::Generate(BenchDocuments::EKind::Mixed, DocumentBytes);
		return Document;
	}

	// Text that is mostly non-ASCII (Cyrillic, CJK, accents, emoji) in light markup: the fast path's worst case.
	const std::string& NonAsciiDocument()
	{
		static const std::string Document = [] {
			const char* const Words[] = {"\xD0\xBC\xD0\xB8\xD1\x80", "\xE6\x9D\xB1\xE4\xBA\xAC", "caf\xC3\xA9", "\xCE\xB1\xCE\xB2\xCE\xB3",
				"\xF0\x9F\x98\x80", "\xD0\xB4\xD0\xBE\xD0\xBC", "\xE5\xA4\xA7\xE9\x98\xAA"};
			std::string Out;
			Out.reserve(DocumentBytes + 64);
			BenchDocuments::FRandom Rng(7);
			while (Out.size() < DocumentBytes / 5)
			{
				Out += "<t>";
				for (int I = 0; I < 12; ++I)
				{
					// The bound must equal the number of entries in Words.
					Out += Words[Rng.Below(7)];
					Out += ' ';
				}
				Out += "</t>\n";
			}
			return Out;
		}();
		return Document;
	}

	const std::string& DocumentFile()
	{
		static const std::string Path = [] {
			// A writable array, because mkstemp replaces the X characters in place with the name
			// it chose.
			char Template[] = "/tmp/CoreBenchDocument.XXXXXX";
			const int Fd = ::mkstemp(Template);
			const std::string& Document = MixedDocument();
			size_t Done = 0;
			while (Fd >= 0 && Done < Document.size())
			{
				// write may accept fewer bytes than offered, so each round goes on from what has
				// been written so far.
				const ssize_t Written = ::write(Fd, Document.data() + Done, Document.size() - Done);
				if (Written <= 0)
				{
					break;
				}
				Done += static_cast<size_t>(Written);
			}
			::close(Fd);
			std::atexit([] { ::unlink(DocumentFile().c_str()); });
			return std::string(Template);
		}();
		return Path;
	}

	// The first 256 KiB of a document: what one call of the chunked loaders decodes, from and into the
	// caches, where the whole documents are bound by memory bandwidth.
	const std::string& CachedPart(const std::string& Document)
	{
		static std::string Parts[2];
		// The slot is chosen by the address of the argument, not by its content. Pass the string
		// MixedDocument returns, not a copy: a copy would take the slot of the non-ASCII document.
		std::string& Part = Parts[&Document == &MixedDocument() ? 0 : 1];
		if (Part.empty())
		{
			// The cut counts bytes, 262,144 of them, so it can fall inside a multi-byte character.
			Part = Document.substr(0, 256 << 10);
		}
		return Part;
	}

	// 0 and 1: the whole mixed and non-ASCII documents; 2 and 3: their first 256 KiB.
	const std::string& Input(int Which)
	{
		// The parity picks the document and the size picks whole or part: 3 is odd, so non-ASCII,
		// and not below 2, so only the first 256 KiB.
		const std::string& Document = Which % 2 == 0 ? MixedDocument() : NonAsciiDocument();
		return Which < 2 ? Document : CachedPart(Document);
	}

	const char* InputName(int Which)
	{
		// Must keep the order of the numbering in Input. The index is not checked, so Which has to
		// be 0 to 3.
		const char* const Names[] = {"mixed", "non-ascii", "mixed 256 KiB", "non-ascii 256 KiB"};
		return Names[Which];
	}

	void BM_DecodeFast(benchmark::State& State)
	{
		// Fetched before the loop, so that generating the document on first use is not timed.
		const std::string& Doc = Input(static_cast<int>(State.range(0)));
		State.SetLabel(InputName(static_cast<int>(State.range(0))));
		TArray<TCHAR> Out;
		for (auto _ : State)
		{
			// Out lives outside the loop and is only reset, so the rounds work on a reused buffer
			// and mainly measure decoding, not allocation.
			Out.Reset();
			FUtf::Utf8ToUtf16(reinterpret_cast<const uint8*>(Doc.data()), static_cast<int64>(Doc.size()), Out);
			benchmark::DoNotOptimize(Out.GetData());
		}
		// Counts the UTF-8 bytes read, not the UTF-16 written. All the decode rows do so, which
		// makes their rates comparable.
		State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Doc.size()));
	}

	// The same loop as BM_DecodeFast but for the decoder called, so the ratio of the two rows is
	// the gain of the fast path.
	void BM_DecodeScalar(benchmark::State& State)
	{
		const std::string& Doc = Input(static_cast<int>(State.range(0)));
		State.SetLabel(InputName(static_cast<int>(State.range(0))));
		TArray<TCHAR> Out;
		for (auto _ : State)
		{
			Out.Reset();
			FUtf::Utf8ToUtf16Scalar(reinterpret_cast<const uint8*>(Doc.data()), static_cast<int64>(Doc.size()), Out);
			benchmark::DoNotOptimize(Out.GetData());
		}
		State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Doc.size()));
	}

#if CORE_BENCH_WITH_ICU
	void BM_DecodeIcu(benchmark::State& State)
	{
		const std::string& Doc = Input(static_cast<int>(State.range(0)));
		State.SetLabel(InputName(static_cast<int>(State.range(0))));
		// UTF-16 needs at most one unit for each UTF-8 byte, and the extra one leaves room for the
		// terminator.
		std::vector<UChar> Out(Doc.size() + 1);
		for (auto _ : State)
		{
			int32_t Length = 0;
			int32_t Substitutions = 0;
			// Set anew in each round: ICU functions return at once when they are handed a failure
			// code, so a stale one would turn the later rounds into no-ops.
			UErrorCode Error = U_ZERO_ERROR;
			u_strFromUTF8WithSub(Out.data(), static_cast<int32_t>(Out.size()), &Length, Doc.data(), static_cast<int32_t>(Doc.size()), 0xFFFD,
				&Substitutions, &Error);
			benchmark::DoNotOptimize(Length);
		}
		State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Doc.size()));
	}
	BENCHMARK(BM_DecodeIcu)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
#endif
	BENCHMARK(BM_DecodeFast)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

	// The memory bound of a decode: every byte widened to a unit, with no decoding, over the same
	// bytes into the same kind of reused buffer (for the ASCII-heavy inputs, which the decoder takes
	// mostly in such blocks).
	void BM_DecodeBound(benchmark::State& State)
	{
		const std::string& Doc = Input(static_cast<int>(State.range(0)));
		State.SetLabel(InputName(static_cast<int>(State.range(0))));
		std::vector<TCHAR> Out(Doc.size() + 16);
		const uint8* const Bytes = reinterpret_cast<const uint8*>(Doc.data());
		for (auto _ : State)
		{
			for (size_t Index = 0; Index < Doc.size(); ++Index)
			{
				Out[Index] = Bytes[Index];
			}
			benchmark::DoNotOptimize(Out.data());
			// Makes the compiler treat memory as read here, so that it cannot drop the stores of a
			// round that the next one overwrites.
			benchmark::ClobberMemory();
		}
		State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Doc.size()));
	}
	// Only the mixed inputs, 0 and 2, because the bound says little about text that is mostly
	// multi-byte.
	BENCHMARK(BM_DecodeBound)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_DecodeScalar)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

	void BM_LoadFileToString(benchmark::State& State)
	{
		const FString Path = FString::FromUtf8(DocumentFile());
		for (auto _ : State)
		{
			// Declared inside the loop, so building and releasing the string is part of the time.
			// The path is made once, outside it.
			FString Text;
			const bool bLoaded = FFileHelper::LoadFileToString(Text, *Path);
			benchmark::DoNotOptimize(bLoaded);
		}
		State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * MixedDocument().size()));
	}
	BENCHMARK(BM_LoadFileToString)->Unit(benchmark::kMillisecond);

	void BM_LoadFileToStringArray(benchmark::State& State)
	{
		const FString Path = FString::FromUtf8(DocumentFile());
		for (auto _ : State)
		{
			// As above, but the time also covers splitting the text into lines and creating and
			// destroying one string for each.
			TArray<FString> Lines;
			const bool bLoaded = FFileHelper::LoadFileToStringArray(Lines, *Path);
			benchmark::DoNotOptimize(bLoaded);
		}
		State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * MixedDocument().size()));
	}
	BENCHMARK(BM_LoadFileToStringArray)->Unit(benchmark::kMillisecond);

	void BM_FStringAppendChar(benchmark::State& State)
	{
		const int32 Count = static_cast<int32>(State.range(0));
		for (auto _ : State)
		{
			FString Text;
			// Nothing is reserved, so the cost of growing the string is included. I & 15 cycles
			// through the letters a to p. The arguments set a 16-character string against one of
			// about a million.
			for (int32 I = 0; I < Count; ++I)
			{
				Text.AppendChar(static_cast<TCHAR>(u'a' + (I & 15)));
			}
			benchmark::DoNotOptimize(*Text);
		}
		State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Count * sizeof(TCHAR)));
		State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * Count));
	}
	BENCHMARK(BM_FStringAppendChar)->Arg(16)->Arg(1 << 20);

	void BM_TArrayGrowthInt(benchmark::State& State)
	{
		const int32 Count = static_cast<int32>(State.range(0));
		for (auto _ : State)
		{
			TArray<int32> Values;
			// No reserve here either: growing the array is what is being measured. The 1 << 20
			// values come to 4 MiB in the end.
			for (int32 I = 0; I < Count; ++I)
			{
				Values.Add(I);
			}
			benchmark::DoNotOptimize(Values.GetData());
		}
		State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Count * sizeof(int32)));
		State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * Count));
	}
	BENCHMARK(BM_TArrayGrowthInt)->Arg(1 << 20);

	void BM_TArrayGrowthString(benchmark::State& State)
	{
		const int32 Count = static_cast<int32>(State.range(0));
		// Built once outside the loop, so each Add measures a copy of an existing string. Growth
		// then also has to move strings, not just plain integers.
		const FString Token(u"token");
		for (auto _ : State)
		{
			TArray<FString> Values;
			for (int32 I = 0; I < Count; ++I)
			{
				Values.Add(Token);
			}
			benchmark::DoNotOptimize(Values.GetData());
		}
		State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * Count));
	}
	BENCHMARK(BM_TArrayGrowthString)->Arg(1 << 18);

	// The allocators compared on a document-load-like pattern: one block per line and per token of the
	// mixed document (sizes as their UTF-16 strings need), all alive together, then all released.
	struct FAllocator
	{
		const char* Name;
		// Both entries must belong to the same allocator, since a block goes back through Free of
		// the table it came from. Calling through pointers gives the compared allocators the same
		// call overhead.
		void* (*Malloc)(size_t Size, size_t Alignment);
		void (*Free)(void* Ptr);
	};

	void* FMemoryMalloc(size_t Size, size_t Alignment) { return FMemory::Malloc(Size, static_cast<uint32>(Alignment)); }
	void FMemoryFree(void* Ptr) { FMemory::Free(Ptr); }

	// mimalloc is opened privately (RTLD_LOCAL) so that it does not replace malloc for the whole
	// benchmark, which linking it would do.
	struct FMimalloc
	{
		// Stays null when the library or the symbol is not found. The benchmarks test both
		// pointers before they use the wrappers below.
		void* (*MallocAligned)(size_t, size_t) = nullptr;
		void (*Free)(void*) = nullptr;
	};

	const FMimalloc& Mimalloc()
	{
		static const FMimalloc Loaded = [] {
			FMimalloc Result;
			// The handle is never closed, because the two function pointers must stay valid for
			// the rest of the process.
			if (void* Handle = ::dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL))
			{
				Result.MallocAligned = reinterpret_cast<void* (*)(size_t, size_t)>(::dlsym(Handle, "mi_malloc_aligned"));
				Result.Free = reinterpret_cast<void (*)(void*)>(::dlsym(Handle, "mi_free"));
			}
			return Result;
		}();
		return Loaded;
	}

	// A size of zero is raised to 1, so the library is never asked for an empty block. Neither
	// wrapper checks its pointer.
	void* MimallocMalloc(size_t Size, size_t Alignment) { return Mimalloc().MallocAligned(Size ? Size : 1, Alignment); }
	void MimallocFree(void* Ptr) { Mimalloc().Free(Ptr); }

	// Computed once and shared, so that every allocator is given the same sizes in the same order.
	const std::vector<uint32_t>& AllocationSizes()
	{
		static const std::vector<uint32_t> Sizes = [] {
			std::vector<uint32_t> Result;
			const std::string& Doc = MixedDocument();
			// First 8 MB: each line, and each run of non-blank, non-markup characters within it.
			const size_t Limit = Doc.size() < (8u << 20) ? Doc.size() : (8u << 20);
			size_t LineStart = 0;
			// SIZE_MAX marks that no token is open; otherwise this is the index of its first
			// character.
			size_t TokenStart = SIZE_MAX;
			for (size_t I = 0; I < Limit; ++I)
			{
				const char C = Doc[I];
				const bool bSeparator = C == ' ' || C == '\t' || C == '\n' || C == '<' || C == '>' || C == '=' || C == '/';
				if (bSeparator && TokenStart != SIZE_MAX)
				{
					// The token's characters and a terminator, at two bytes each: 5 characters
					// give (5 + 1) * 2 = 12 bytes.
					Result.push_back(static_cast<uint32_t>((I - TokenStart + 1) * 2));
					TokenStart = SIZE_MAX;
				}
				else if (!bSeparator && TokenStart == SIZE_MAX)
				{
					TokenStart = I;
				}
				if (C == '<' || C == '>')
				{
					// An angle bracket counts as a token of its own: one character and a
					// terminator, so 4 bytes.
					Result.push_back(4);
				}
				if (C == '\n')
				{
					// The line without its newline, plus a terminator: 40 characters give 82
					// bytes, and an empty line gives 2.
					Result.push_back(static_cast<uint32_t>((I - LineStart + 1) * 2));
					LineStart = I + 1;
				}
			}
			// A token or line still open at the limit is left out.
			return Result;
		}();
		return Sizes;
	}

	void RunAllocationPattern(benchmark::State& State, const FAllocator& Allocator)
	{
		const std::vector<uint32_t>& Sizes = AllocationSizes();
		// Allocated before the loop, so the table itself is not timed.
		std::vector<void*> Blocks(Sizes.size());
		for (auto _ : State)
		{
			for (size_t I = 0; I < Sizes.size(); ++I)
			{
				Blocks[I] = Allocator.Malloc(Sizes[I], 16);
				// Touches each block, so the cost of first use of its memory counts as well. The
				// smallest recorded size is 2, so this byte always exists.
				static_cast<char*>(Blocks[I])[0] = 1;
			}
			// Starts only when every block is alive, and releases them in the order they were
			// allocated.
			for (size_t I = 0; I < Sizes.size(); ++I)
			{
				Allocator.Free(Blocks[I]);
			}
		}
		State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * Sizes.size()));
		State.SetLabel(Allocator.Name);
	}

	void BM_SmallAllocationsFMemory(benchmark::State& State)
	{
		RunAllocationPattern(State, FAllocator{"FMemory", &FMemoryMalloc, &FMemoryFree});
	}
	BENCHMARK(BM_SmallAllocationsFMemory)->Unit(benchmark::kMillisecond);

	void BM_SmallAllocationsMimalloc(benchmark::State& State)
	{
		// SkipWithError only marks the run as failed and does not leave the function; without the
		// return the pattern would call a null pointer.
		if (!Mimalloc().MallocAligned || !Mimalloc().Free)
		{
			State.SkipWithError("libmimalloc.so.2 not available");
			return;
		}
		RunAllocationPattern(State, FAllocator{"mimalloc", &MimallocMalloc, &MimallocFree});
	}
	BENCHMARK(BM_SmallAllocationsMimalloc)->Unit(benchmark::kMillisecond);

	// Short-lived blocks freed at once: the allocate-use-release pattern of temporaries.
	void RunChurn(benchmark::State& State, const FAllocator& Allocator)
	{
		const std::vector<uint32_t>& Sizes = AllocationSizes();
		for (auto _ : State)
		{
			for (size_t I = 0; I < Sizes.size(); ++I)
			{
				void* Block = Allocator.Malloc(Sizes[I], 16);
				// Nothing uses the block, so without this the compiler could be free to drop the
				// allocation and its release as a pair.
				benchmark::DoNotOptimize(Block);
				Allocator.Free(Block);
			}
		}
		// One item is a whole allocate and free pair, here as in RunAllocationPattern, so the two
		// patterns can be compared per block.
		State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * Sizes.size()));
		State.SetLabel(Allocator.Name);
	}

	void BM_ChurnFMemory(benchmark::State& State)
	{
		RunChurn(State, FAllocator{"FMemory", &FMemoryMalloc, &FMemoryFree});
	}
	BENCHMARK(BM_ChurnFMemory)->Unit(benchmark::kMillisecond);

	void BM_ChurnMimalloc(benchmark::State& State)
	{
		// The same check as in BM_SmallAllocationsMimalloc, needed here too because either
		// benchmark can be run alone through a filter.
		if (!Mimalloc().MallocAligned || !Mimalloc().Free)
		{
			State.SkipWithError("libmimalloc.so.2 not available");
			return;
		}
		RunChurn(State, FAllocator{"mimalloc", &MimallocMalloc, &MimallocFree});
	}
	BENCHMARK(BM_ChurnMimalloc)->Unit(benchmark::kMillisecond);
}

// Expands to main, so it may stand only once in the program. The BENCHMARK lines above have
// registered their functions during static initialisation, before main runs them.
BENCHMARK_MAIN();
