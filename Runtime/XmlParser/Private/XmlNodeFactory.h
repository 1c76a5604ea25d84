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

// The nodes of one loaded tree, placed side by side in slabs instead of one block each: the tree's
// Clear then frees one slab per up to 910 nodes instead of a block per node, and a node takes its
// own 72 bytes instead of the allocator's 80-byte block. Slabs grow from 512 bytes to 64 KiB, so that
// a small document keeps a small tree. A tree made by this pool may also hold nodes made with Create
// (those AppendChildNode adds, or a tree a test hands over); DestroyTree tells the two apart by address.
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
	}

private:
	struct FSlab
	{
		uintptr_t Begin;
		uintptr_t End;
	};

	void AddSlab();

	// The slabs in the order they were made (the order of the nodes in the document).
	TArray<FSlab> Slabs;
	char* Next = nullptr;
	char* Limit = nullptr;
};
