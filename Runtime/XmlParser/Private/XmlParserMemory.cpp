// Replacement global allocation and release operators: every block made or released with new and
// delete in the library's code lives in host memory. The library is linked with
// -Bsymbolic-functions, so its own new and delete bind to these definitions even when it is loaded
// into a process whose executable or earlier libraries define the operators too.
//
// FMemory::Malloc never returns null (running out of memory stops the process), so no form throws
// and the no-throw forms behave exactly like the plain ones. Release ignores size and alignment:
// FMemory::Free takes every block it made, and null.

#include "CoreMemory.h"
#include "XmlNodeFactory.h"
#include "XmlParserApi.h"

#include <cstddef>
#include <new>

namespace
{
	constexpr uint32 PlainAlignment = 16;

	inline void* AllocateBlock(std::size_t Size, uint32 Alignment)
	{
		// A zero-sized request still yields a distinct valid block.
		return FMemory::Malloc(Size == 0 ? 1 : Size, Alignment);
	}

	inline uint32 ToAlignment(std::align_val_t Alignment)
	{
		return static_cast<uint32>(Alignment);
	}
}

XMLPARSER_API void* operator new(std::size_t Size)
{
	return AllocateBlock(Size, PlainAlignment);
}

XMLPARSER_API void* operator new[](std::size_t Size)
{
	return AllocateBlock(Size, PlainAlignment);
}

XMLPARSER_API void* operator new(std::size_t Size, const std::nothrow_t&) noexcept
{
	return AllocateBlock(Size, PlainAlignment);
}

XMLPARSER_API void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept
{
	return AllocateBlock(Size, PlainAlignment);
}

XMLPARSER_API void* operator new(std::size_t Size, std::align_val_t Alignment)
{
	return AllocateBlock(Size, ToAlignment(Alignment));
}

XMLPARSER_API void* operator new[](std::size_t Size, std::align_val_t Alignment)
{
	return AllocateBlock(Size, ToAlignment(Alignment));
}

XMLPARSER_API void* operator new(std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept
{
	return AllocateBlock(Size, ToAlignment(Alignment));
}

XMLPARSER_API void* operator new[](std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept
{
	return AllocateBlock(Size, ToAlignment(Alignment));
}

XMLPARSER_API void operator delete(void* Ptr) noexcept
{
	FMemory::Free(Ptr);
}

XMLPARSER_API void operator delete[](void* Ptr) noexcept
{
	FMemory::Free(Ptr);
}

XMLPARSER_API void operator delete(void* Ptr, const std::nothrow_t&) noexcept
{
	FMemory::Free(Ptr);
}

XMLPARSER_API void operator delete[](void* Ptr, const std::nothrow_t&) noexcept
{
	FMemory::Free(Ptr);
}

XMLPARSER_API void operator delete(void* Ptr, std::size_t) noexcept
{
	FMemory::Free(Ptr);
}

XMLPARSER_API void operator delete[](void* Ptr, std::size_t) noexcept
{
	FMemory::Free(Ptr);
}

XMLPARSER_API void operator delete(void* Ptr, std::align_val_t) noexcept
{
	FMemory::Free(Ptr);
}

XMLPARSER_API void operator delete[](void* Ptr, std::align_val_t) noexcept
{
	FMemory::Free(Ptr);
}

XMLPARSER_API void operator delete(void* Ptr, std::align_val_t, const std::nothrow_t&) noexcept
{
	FMemory::Free(Ptr);
}

XMLPARSER_API void operator delete[](void* Ptr, std::align_val_t, const std::nothrow_t&) noexcept
{
	FMemory::Free(Ptr);
}

XMLPARSER_API void operator delete(void* Ptr, std::size_t, std::align_val_t) noexcept
{
	FMemory::Free(Ptr);
}

XMLPARSER_API void operator delete[](void* Ptr, std::size_t, std::align_val_t) noexcept
{
	FMemory::Free(Ptr);
}

// The byte slabs of a tree's pool grow as its node slabs do, from 512 bytes to 64 KiB. A request
// larger than an eighth of a full slab gets a block of its own (freed with the pool too), so that the
// room a slab leaves unused when the next request does not fit stays small.
void* FXmlNodePool::AllocateBytesSlow(SIZE_T Bytes)
{
	constexpr SIZE_T LargeBytes = 8 * 1024;
	if (Bytes > LargeBytes)
	{
		void* const Block = FMemory::Malloc(Bytes);
		ByteSlabs.Add(Block);
		return Block;
	}
	const SIZE_T Step = XmlNodePoolPrivate::SlabBytes(ByteSlabs.Num());
	const SIZE_T SlabBytes = Step > Bytes ? Step : Bytes;
	char* const Slab = static_cast<char*>(FMemory::Malloc(SlabBytes));
	ByteSlabs.Add(Slab);
	ByteNext = reinterpret_cast<uintptr_t>(Slab) + Bytes;
	ByteLimit = reinterpret_cast<uintptr_t>(Slab) + SlabBytes;
	return Slab;
}
