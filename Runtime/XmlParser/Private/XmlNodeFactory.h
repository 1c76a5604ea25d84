#pragma once

#include "XmlNode.h"

#include <cstdint>
#include <new>

// The document model's private access to nodes: creation and destruction for the tree builder, and
// member access for the builder and white-box tests. Everything here is inline. Create and Destroy
// are for library code only, so that a node's new and delete are both the library's operators;
// tests hand trees to a document to have them destroyed.
struct FXmlNodeFactory
{
	// A zero-initialised node on the heap: no children, attributes, tag or content; no next sibling.
	static FXmlNode* Create() { return new FXmlNode(); }

	// Destroys Node and its whole subtree (null is allowed).
	static void Destroy(FXmlNode* Node) { delete Node; }

	// Destroys every descendant of Node, which keeps its other members. Pool is the one that made the
	// tree's nodes (a document's, for a loaded tree), or null for a tree of nodes made by Create.
	static void DeleteChildren(FXmlNode& Node, const FXmlNodePool* Pool) { Node.Delete(Pool); }

	static TArray<FXmlNode*>& Children(FXmlNode& Node) { return Node.Children; }
	static TArray<FXmlAttribute>& Attributes(FXmlNode& Node) { return Node.Attributes; }
	static FString& Tag(FXmlNode& Node) { return Node.Tag; }
	static FString& Content(FXmlNode& Node) { return Node.Content; }
	static FXmlNode*& NextNode(FXmlNode& Node) { return Node.NextNode; }
};

namespace XmlNodePoolPrivate
{
	// The bytes of a pool's slab number Step (its node slabs and its byte slabs each count their own).
	SIZE_T SlabBytes(int32 Step);
}

// The nodes of one loaded tree, placed side by side in slabs instead of one block each: the tree's
// Clear then frees one slab per up to 910 nodes instead of a block per node, and a node takes its
// own 72 bytes instead of the allocator's 80-byte block. Slabs grow from 512 bytes to 64 KiB, so that
// a small document keeps a small tree. A tree made by this pool may also hold nodes made with Create
// (those AppendChildNode adds, or a tree a test hands over); DestroyTree tells the two apart by address.
//
// The loaded nodes' longer strings and their child and attribute arrays lie in byte slabs of the pool
// too (MakeString, MakeArray), borrowed by them (TArray::FromBorrowed): the load makes no block per
// string or array, and the tree's destruction frees none; the slabs go with the pool. A string or an
// array that a user's edit grows or replaces moves to a block of its own, and one copied out of the
// tree is the copy's own, so nothing outside the tree refers to the slabs.
class FXmlNodePool
{
public:
	FXmlNodePool() = default;
	// Frees the slabs; every node made here must have been destroyed (by DestroyTree).
	~FXmlNodePool();
	FXmlNodePool(const FXmlNodePool&) = delete;
	FXmlNodePool& operator=(const FXmlNodePool&) = delete;

	// A zero-initialised node, as FXmlNodeFactory::Create makes.
	FXmlNode* Create()
	{
		if (Next == Limit) [[unlikely]]
		{
			AddSlab();
		}
		FXmlNode* Node = ::new (static_cast<void*>(Next)) FXmlNode();
		Next += sizeof(FXmlNode);
		return Node;
	}

	// Count characters of Chars as a string: inline when they fit, else borrowing a copy in a byte slab.
	FString MakeString(const TCHAR* Chars, int32 Count)
	{
		if (Count <= MaxInlineChars)
		{
			return FString(Count, Chars);
		}
		TCHAR* const Copy = AllocateChars(Count);
		FMemory::Memcpy(Copy, Chars, static_cast<SIZE_T>(Count) * sizeof(TCHAR));
		Copy[Count] = 0;
		return FString::FromBorrowed(Copy, Count);
	}

	// Room for Count characters and a terminating zero (written by the caller) in a byte slab.
	TCHAR* AllocateChars(int32 Count)
	{
		return static_cast<TCHAR*>(AllocateBytes((static_cast<SIZE_T>(Count) + 1) * sizeof(TCHAR), alignof(TCHAR)));
	}

	// An array borrowing room in a byte slab for Count elements, which Construct(Place, Index) makes.
	template <typename T, typename ConstructType>
	TArray<T> MakeArray(int32 Count, ConstructType&& Construct)
	{
		static_assert(alignof(T) <= 16);
		if (Count <= 0)
		{
			return TArray<T>();
		}
		T* const Items = static_cast<T*>(AllocateBytes(static_cast<SIZE_T>(Count) * sizeof(T), alignof(T)));
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Construct(static_cast<void*>(Items + Index), Index);
		}
		return TArray<T>::FromBorrowed(Items, Count);
	}

	// Bytes bytes at an Alignment of at most 16 (a power of two) in a byte slab, kept until the pool goes.
	void* AllocateBytes(SIZE_T Bytes, SIZE_T Alignment)
	{
		const uintptr_t At = (ByteNext + (Alignment - 1)) & ~static_cast<uintptr_t>(Alignment - 1);
		if (At + Bytes > ByteLimit || At < ByteNext) [[unlikely]]
		{
			return AllocateBytesSlow(Bytes);
		}
		ByteNext = At + Bytes;
		return reinterpret_cast<void*>(At);
	}

	// Destroys Root and its whole subtree without recursion, first child first (null is allowed):
	// nodes of this pool in place, any other node with delete.
	void DestroyTree(FXmlNode* Root);

	// Destroys Nodes[0, Count) and their subtrees, first child first, with a work stack: with a pool,
	// its nodes in place and others with delete; without one, every node with delete.
	static void DestroyNodes(FXmlNode* const* Nodes, int32 Count, const FXmlNodePool* Pool);

	// Destroys Node's descendants (as DestroyNodes does); Node keeps everything but its children.
	static void DeleteChildren(FXmlNode& Node, const FXmlNodePool* Pool);

	// Takes over Other's slabs, after this pool's own, with the nodes in them: trees built in several
	// pools (the ranges of a parallel load) then belong to one. Other is left empty.
	void Adopt(FXmlNodePool& Other)
	{
		Slabs.Append(Other.Slabs.GetData(), Other.Slabs.Num());
		Other.Slabs.Reset();
		Other.Next = nullptr;
		Other.Limit = nullptr;
		ByteSlabs.Append(Other.ByteSlabs.GetData(), Other.ByteSlabs.Num());
		Other.ByteSlabs.Reset();
		Other.ByteNext = 0;
		Other.ByteLimit = 0;
	}

private:
	struct FSlab
	{
		uintptr_t Begin;
		uintptr_t End;
	};

	static constexpr int32 MaxInlineChars = 6;

	void AddSlab();
	// A new byte slab, or a block of its own for a large request; returns room for Bytes (16-aligned).
	void* AllocateBytesSlow(SIZE_T Bytes);

	// The slabs in the order they were made (the order of the nodes in the document).
	TArray<FSlab> Slabs;
	char* Next = nullptr;
	char* Limit = nullptr;
	// The byte slabs (and large blocks), and the free room of the last slab.
	TArray<void*> ByteSlabs;
	uintptr_t ByteNext = 0;
	uintptr_t ByteLimit = 0;
};
