#include "CoreMemory.h"

#include "CoreCheck.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>

#if CORE_WITH_MIMALLOC
#include <mimalloc.h>
#endif

// The allocator is mimalloc (mi_malloc_aligned / mi_realloc_aligned / mi_free) when Core is built with
// CORE_WITH_MIMALLOC, otherwise the C library's: posix_memalign for alignments above 16, malloc below
// (glibc returns 16-byte aligned blocks on x86-64), and one free for all. mimalloc is called by its own
// names, so the process's malloc stays the C library's. No path here uses operator new, so modules may
// route their global operators to FMemory, and everything works before static constructors ran.

namespace
{
	constinit std::atomic<IMemoryObserver*> GMemoryObserver{nullptr};

#if !CORE_WITH_MIMALLOC
	constexpr SIZE_T MallocAlignment = 16;
#endif

	inline uint32 EffectiveAlignment(uint32 Alignment)
	{
		CORE_CHECKF((Alignment & (Alignment - 1)) == 0, u"FMemory alignment %u is not a power of two", Alignment);
		return Alignment < FMemory::MIN_ALIGNMENT ? FMemory::MIN_ALIGNMENT : Alignment;
	}

	[[noreturn]] void ReportOutOfMemory(SIZE_T Count, uint32 Alignment)
	{
		FDebug::CheckVerifyFailedImpl("Result != nullptr", __FILE__, __LINE__, __builtin_return_address(0),
			u"Out of memory allocating %zu bytes at alignment %u", Count, Alignment);
		FDebug::ProcessFatalCheck();
	}

	void* RawMalloc(SIZE_T Count, uint32 Alignment)
	{
		if (Count == 0)
		{
			Count = 1;
		}
		void* Result = nullptr;
#if CORE_WITH_MIMALLOC
		Result = mi_malloc_aligned(Count, Alignment);
#else
		if (Alignment <= MallocAlignment)
		{
			Result = std::malloc(Count);
		}
		else if (::posix_memalign(&Result, Alignment, Count) != 0)
		{
			Result = nullptr;
		}
#endif
		if (!Result) [[unlikely]]
		{
			ReportOutOfMemory(Count, Alignment);
		}
		return Result;
	}
}

IMemoryObserver::~IMemoryObserver() = default;

#if CORE_WITH_MIMALLOC
namespace
{
	// mimalloc places blocks whose size is a multiple of 16 at 16-byte boundaries, so a request rounded
	// up to a multiple of 16 needs none of the aligned entry points' extra work. The result is still
	// checked (one test), and a block at a worse address is made again the aligned way.
	constexpr SIZE_T PlainAlignmentMask = 15;

	inline bool IsPlainAligned(const void* Block)
	{
		return (reinterpret_cast<uintptr_t>(Block) & PlainAlignmentMask) == 0;
	}

	// Count rounded up to a multiple of 16, at least 16; 0 when the rounding would overflow.
	inline SIZE_T RoundToPlainSize(SIZE_T Count)
	{
		return Count == 0 ? 16 : (Count + PlainAlignmentMask) & ~PlainAlignmentMask;
	}

	[[gnu::noinline]] void* ReallocateAligned(void* Original, void* Result, SIZE_T Count, uint32 Effective)
	{
		if (Result && IsPlainAligned(Result))
		{
			return Result;
		}
		Result = Result ? mi_realloc_aligned(Result, Count, Effective) : mi_realloc_aligned(Original, Count, Effective);
		if (!Result) [[unlikely]]
		{
			ReportOutOfMemory(Count, Effective);
		}
		return Result;
	}

	[[gnu::noinline]] void* MallocSlow(SIZE_T Count, uint32 Alignment, void* Misaligned)
	{
		mi_free(Misaligned);
		return RawMalloc(Count, EffectiveAlignment(Alignment));
	}
}

namespace
{
	// The rest of Malloc after the plain-size fast path's mimalloc call: a misaligned or missing
	// block, and the observer.
	[[gnu::noinline]] void* FinishMalloc(void* Result, SIZE_T Count, uint32 Alignment)
	{
		if (!Result || !IsPlainAligned(Result)) [[unlikely]]
		{
			Result = MallocSlow(Count, Alignment, Result);
		}
		if (IMemoryObserver* Observer = GMemoryObserver.load(std::memory_order_relaxed)) [[unlikely]]
		{
			Observer->OnMalloc(Result, Count, Alignment);
		}
		return Result;
	}

	// Zero bytes, sizes near the top of the range and alignments above 16 (or not a power of two,
	// which EffectiveAlignment reports).
	[[gnu::noinline]] void* MallocGeneral(SIZE_T Count, uint32 Alignment)
	{
		return FinishMalloc(RawMalloc(Count, EffectiveAlignment(Alignment)), Count, Alignment);
	}
}

void* FMemory::Malloc(SIZE_T Count, uint32 Alignment)
{
	// 1 to 16 as a power of two, and a size that rounds up to a multiple of 16 without overflow.
	if (Alignment <= MIN_ALIGNMENT && (Alignment & (Alignment - 1)) == 0 && Count - 1 < SIZE_MAX - PlainAlignmentMask) [[likely]]
	{
		void* Result = mi_malloc((Count + PlainAlignmentMask) & ~PlainAlignmentMask);
		if (IsPlainAligned(Result) && Result && !GMemoryObserver.load(std::memory_order_relaxed)) [[likely]]
		{
			return Result;
		}
		return FinishMalloc(Result, Count, Alignment);
	}
	return MallocGeneral(Count, Alignment);
}

namespace
{
	[[gnu::noinline]] void* ReallocBlock(void* Original, SIZE_T Count, uint32 Alignment)
	{
		if (Count == 0)
		{
			FMemory::Free(Original);
			return nullptr;
		}
		void* Result;
		const SIZE_T Plain = RoundToPlainSize(Count);
		if (Alignment <= FMemory::MIN_ALIGNMENT && Plain != 0) [[likely]]
		{
			CORE_CHECKF((Alignment & (Alignment - 1)) == 0, u"FMemory alignment %u is not a power of two", Alignment);
			Result = mi_realloc(Original, Plain);
			if (!Result || !IsPlainAligned(Result)) [[unlikely]]
			{
				Result = ReallocateAligned(Original, Result, Count, FMemory::MIN_ALIGNMENT);
			}
		}
		else
		{
			const uint32 Effective = EffectiveAlignment(Alignment);
			Result = mi_realloc_aligned(Original, Count, Effective);
			if (!Result) [[unlikely]]
			{
				ReportOutOfMemory(Count, Effective);
			}
		}
		if (IMemoryObserver* Observer = GMemoryObserver.load(std::memory_order_relaxed)) [[unlikely]]
		{
			Observer->OnRealloc(Original, Result, Count, Alignment);
		}
		return Result;
	}
}

void* FMemory::Realloc(void* Original, SIZE_T Count, uint32 Alignment)
{
	// Containers make their first block through here: that path sets up no frame of its own.
	if (!Original)
	{
		return Malloc(Count, Alignment);
	}
	return ReallocBlock(Original, Count, Alignment);
}

void FMemory::Free(void* Original)
{
	if (IMemoryObserver* Observer = GMemoryObserver.load(std::memory_order_relaxed)) [[unlikely]]
	{
		Observer->OnFree(Original);
	}
	// Empty containers release null often; that needs no call.
	if (Original)
	{
		mi_free(Original);
	}
}
#else
void* FMemory::Malloc(SIZE_T Count, uint32 Alignment)
{
	const uint32 Effective = EffectiveAlignment(Alignment);
	void* Result = RawMalloc(Count, Effective);
	if (IMemoryObserver* Observer = GMemoryObserver.load(std::memory_order_relaxed)) [[unlikely]]
	{
		Observer->OnMalloc(Result, Count, Alignment);
	}
	return Result;
}

void* FMemory::Realloc(void* Original, SIZE_T Count, uint32 Alignment)
{
	if (!Original)
	{
		return Malloc(Count, Alignment);
	}
	if (Count == 0)
	{
		Free(Original);
		return nullptr;
	}
	const uint32 Effective = EffectiveAlignment(Alignment);
	void* Result = nullptr;
	if (Effective <= MallocAlignment)
	{
		Result = std::realloc(Original, Count);
		if (!Result) [[unlikely]]
		{
			ReportOutOfMemory(Count, Effective);
		}
	}
	else
	{
		// realloc keeps only malloc's alignment; when the block moved to a worse address, move it once more.
		Result = std::realloc(Original, Count);
		if (!Result) [[unlikely]]
		{
			ReportOutOfMemory(Count, Effective);
		}
		if ((reinterpret_cast<uintptr_t>(Result) & (Effective - 1)) != 0)
		{
			void* Aligned = RawMalloc(Count, Effective);
			std::memcpy(Aligned, Result, Count);
			std::free(Result);
			Result = Aligned;
		}
	}
	if (IMemoryObserver* Observer = GMemoryObserver.load(std::memory_order_relaxed)) [[unlikely]]
	{
		Observer->OnRealloc(Original, Result, Count, Alignment);
	}
	return Result;
}

void FMemory::Free(void* Original)
{
	if (IMemoryObserver* Observer = GMemoryObserver.load(std::memory_order_relaxed)) [[unlikely]]
	{
		Observer->OnFree(Original);
	}
	std::free(Original);
}

#endif

SIZE_T FMemory::GetAllocSize(void* Original)
{
#if CORE_WITH_MIMALLOC
	return Original ? mi_usable_size(Original) : 0;
#else
	return Original ? ::malloc_usable_size(Original) : 0;
#endif
}

void FMemory::SetObserver(IMemoryObserver* Observer)
{
	GMemoryObserver.store(Observer, std::memory_order_release);
}

IMemoryObserver* FMemory::GetObserver()
{
	return GMemoryObserver.load(std::memory_order_acquire);
}
