#pragma once

#include "CoreTypes.h"

#include <cstring>

// Observes every allocator call, for tests and diagnostics. Installing none costs one pointer load per call.
class CORE_API IMemoryObserver
{
public:
	virtual ~IMemoryObserver();
	virtual void OnMalloc(void* Result, SIZE_T Size, uint32 Alignment) = 0;
	virtual void OnRealloc(void* Original, void* Result, SIZE_T Size, uint32 Alignment) = 0;
	virtual void OnFree(void* Original) = 0;
};

// The host allocator. Every block, whatever its alignment, is released by Free.
struct CORE_API FMemory
{
	// Alignment 0 asks for the default alignment (16 bytes).
	static constexpr uint32 DEFAULT_ALIGNMENT = 0;
	static constexpr uint32 MIN_ALIGNMENT = 16;

	// Returns a block of at least Count bytes aligned to Alignment (0 or a power of two).
	// A request of 0 bytes still returns a distinct valid block. Running out of memory stops the process.
	static void* Malloc(SIZE_T Count, uint32 Alignment = DEFAULT_ALIGNMENT);

	// Resizes a block keeping its contents up to the smaller size; a null Original allocates,
	// a Count of 0 frees and returns null (the observer sees those two as a Malloc and a Free).
	static void* Realloc(void* Original, SIZE_T Count, uint32 Alignment = DEFAULT_ALIGNMENT);

	// Releases a block from Malloc or Realloc; null is allowed.
	static void Free(void* Original);

	// The usable size of a block from this allocator.
	static SIZE_T GetAllocSize(void* Original);

	// Installs (or, with null, removes) the observer. Not meant to be changed while other threads allocate.
	static void SetObserver(IMemoryObserver* Observer);
	static IMemoryObserver* GetObserver();

	static inline void* Memcpy(void* Dest, const void* Src, SIZE_T Count) { return std::memcpy(Dest, Src, Count); }
	static inline void* Memmove(void* Dest, const void* Src, SIZE_T Count) { return std::memmove(Dest, Src, Count); }
	static inline void* Memset(void* Dest, uint8 Char, SIZE_T Count) { return std::memset(Dest, Char, Count); }
	static inline void* Memzero(void* Dest, SIZE_T Count) { return std::memset(Dest, 0, Count); }
	static inline int32 Memcmp(const void* A, const void* B, SIZE_T Count) { return std::memcmp(A, B, Count); }
};
