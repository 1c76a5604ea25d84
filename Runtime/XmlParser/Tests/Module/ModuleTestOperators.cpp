/*
 * Replaces the global allocation and release operators for the whole executable and counts the
 * calls that come from one chosen shared object. Every operator passes its return address to a
 * shared check, then goes to the C library for the memory. Watch, StopWatching and the operators
 * share two atomics, the watched name and the count; the count outlives StopWatching, so it can be
 * read after the watched code has been unloaded.
 */
#include "ModuleTestOperators.h"

#include "ModuleTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
	// Constant initialization matters here: operators may run before this program's dynamic
	// initializers do. Null means that nothing is watched.
	constinit std::atomic<const char*> GWatchedName{nullptr};
	constinit std::atomic<int32> GCallsFromWatchedCode{0};

	inline void CountCaller(const void* ReturnAddress)
	{
		// Outside a watch this one load is the whole cost, and the lookup of the caller's object
		// is skipped.
		if (const char* Name = GWatchedName.load(std::memory_order_relaxed)) [[unlikely]]
		{
			if (IsCodeOfObject(ReturnAddress, Name))
			{
				GCallsFromWatchedCode.fetch_add(1, std::memory_order_relaxed);
			}
		}
	}

	void* AllocateFromCLibrary(std::size_t Size, std::size_t Alignment)
	{
		void* Block = nullptr;
		// posix_memalign rejects alignments below the size of a pointer, so 4 becomes 8 on a
		// 64-bit target. Size 0 becomes 1, so an empty request still gets a block of its own.
		if (posix_memalign(&Block, Alignment < sizeof(void*) ? sizeof(void*) : Alignment, Size == 0 ? 1 : Size) != 0)
		{
			// Failure ends the process for the nothrow forms too, so no form returns null.
			std::abort();
		}
		return Block;
	}
}

namespace ModuleTestOperators
{
	void Watch(const char* FileNamePrefix)
	{
		// The count is cleared before the name is published; in the other order, a call counted in
		// between would be lost.
		GCallsFromWatchedCode.store(0);
		GWatchedName.store(FileNamePrefix);
	}

	void StopWatching() { GWatchedName.store(nullptr); }

	int32 CallsFromWatchedCode() { return GCallsFromWatchedCode.load(); }
}

// A macro, so that __builtin_return_address(0) is evaluated in the operator itself and names the
// operator's caller. In a separate function it could name the operator instead.
#define COUNTED_NEW_BODY(Alignment)                   \
	CountCaller(__builtin_return_address(0));         \
	return AllocateFromCLibrary(Size, Alignment)

#define COUNTED_DELETE_BODY                           \
	CountCaller(__builtin_return_address(0));         \
	std::free(Ptr)

void* operator new(std::size_t Size) { COUNTED_NEW_BODY(16); }
void* operator new[](std::size_t Size) { COUNTED_NEW_BODY(16); }
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept { COUNTED_NEW_BODY(16); }
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept { COUNTED_NEW_BODY(16); }
void* operator new(std::size_t Size, std::align_val_t Alignment) { COUNTED_NEW_BODY(static_cast<std::size_t>(Alignment)); }
void* operator new[](std::size_t Size, std::align_val_t Alignment) { COUNTED_NEW_BODY(static_cast<std::size_t>(Alignment)); }
void* operator new(std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept { COUNTED_NEW_BODY(static_cast<std::size_t>(Alignment)); }
void* operator new[](std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept { COUNTED_NEW_BODY(static_cast<std::size_t>(Alignment)); }

void operator delete(void* Ptr) noexcept { COUNTED_DELETE_BODY; }
void operator delete[](void* Ptr) noexcept { COUNTED_DELETE_BODY; }
void operator delete(void* Ptr, const std::nothrow_t&) noexcept { COUNTED_DELETE_BODY; }
void operator delete[](void* Ptr, const std::nothrow_t&) noexcept { COUNTED_DELETE_BODY; }
// The size and alignment arguments of these forms go unused, because free needs just the pointer.
void operator delete(void* Ptr, std::size_t) noexcept { COUNTED_DELETE_BODY; }
void operator delete[](void* Ptr, std::size_t) noexcept { COUNTED_DELETE_BODY; }
void operator delete(void* Ptr, std::align_val_t) noexcept { COUNTED_DELETE_BODY; }
void operator delete[](void* Ptr, std::align_val_t) noexcept { COUNTED_DELETE_BODY; }
void operator delete(void* Ptr, std::align_val_t, const std::nothrow_t&) noexcept { COUNTED_DELETE_BODY; }
void operator delete[](void* Ptr, std::align_val_t, const std::nothrow_t&) noexcept { COUNTED_DELETE_BODY; }
void operator delete(void* Ptr, std::size_t, std::align_val_t) noexcept { COUNTED_DELETE_BODY; }
void operator delete[](void* Ptr, std::size_t, std::align_val_t) noexcept { COUNTED_DELETE_BODY; }
