#include "XmlNode.h"

#include "XmlNodeFactory.h"

#include <algorithm>
#include <limits>

namespace XmlNodePoolPrivate
{
	SIZE_T SlabBytes(int32 Step)
	{
		// From 512 bytes up to 64 KiB in steps of a quarter of a doubling (512, 640, 768, 896, 1024, 1280,
		// ...): sizes the allocator has blocks of, each a small part of what the tree holds so far, so that
		// the room a small or middling tree leaves unused in its last slab stays small.
		constexpr SIZE_T FirstSlabBytes = 512;
		constexpr SIZE_T LastSlabBytes = 64 * 1024;
		const SIZE_T Doubling = FirstSlabBytes << (Step < 28 ? Step / 4 : 7);
		return Step < 28 ? Doubling + Doubling / 4 * static_cast<SIZE_T>(Step % 4) : LastSlabBytes;
	}
}

namespace
{
	// Tags match when they have the same length and are equal ignoring letter case.
	bool TagsMatch(const FString& A, const FString& B)
	{
		return A.Len() == B.Len() && FGenericPlatformStricmp::Stricmp(*A, *B) == 0;
	}
}

FXmlNode::FXmlNode() = default;

FXmlNode::~FXmlNode()
{
	// Children first (without recursion); the members go after. A pool's nodes lose their children
	// before they are destroyed, so the children found here are nodes made one by one.
	if (!Children.IsEmpty())
	{
		Delete(nullptr);
	}
}

const FXmlNode* FXmlNode::GetFirstChildNode() const
{
	return Children.Num() > 0 ? Children[0] : nullptr;
}

const FXmlNode* FXmlNode::FindChildNode(const FString& InTag) const
{
	const int32 ChildCount = Children.Num();
	for (int32 Index = 0; Index < ChildCount; ++Index)
	{
		const FXmlNode* Child = Children[Index];
		if (Child != nullptr && TagsMatch(Child->Tag, InTag))
		{
			return Child;
		}
	}
	return nullptr;
}

FXmlNode* FXmlNode::FindChildNode(const FString& InTag)
{
	return const_cast<FXmlNode*>(static_cast<const FXmlNode*>(this)->FindChildNode(InTag));
}

FString FXmlNode::GetAttribute(const FString& InTag) const
{
	for (const FXmlAttribute& Attribute : Attributes)
	{
		if (TagsMatch(Attribute.GetTag(), InTag))
		{
			return Attribute.GetValue();
		}
	}
	return FString();
}

void FXmlNode::SetContent(const FString& InContent)
{
	if (&InContent != &Content)
	{
		Content = InContent;
	}
}

void FXmlNode::SetPlainText(const FString& InText)
{
	Content = EscapeText(InText);
}

FString FXmlNode::EscapeText(const FString& Text)
{
	const TCHAR* Chars = *Text;
	const int32 Length = Text.Len();
	FString Result;
	Result.Reserve(Length);
	for (int32 Index = 0; Index < Length; ++Index)
	{
		const TCHAR Char = Chars[Index];
		switch (Char)
		{
		case u'&':
			Result.Append(u"&amp;", 5);
			continue;
		case u'<':
			Result.Append(u"&lt;", 4);
			continue;
		case u'>':
			Result.Append(u"&gt;", 4);
			continue;
		case u'\t':
			Result.Append(u"&#9;", 4);
			continue;
		case u'\n':
			Result.Append(u"&#10;", 5);
			continue;
		case u'\r':
			Result.Append(u"&#13;", 5);
			continue;
		case u' ':
			// The loader drops blanks at the ends and merges a run of them into one space; every other
			// blank is escaped, so a space after a character that is not one stays as it is.
			if (Index == 0 || Index + 1 == Length || Chars[Index - 1] == u' ')
			{
				Result.Append(u"&#32;", 5);
				continue;
			}
			break;
		default:
			break;
		}
		const bool bHigh = (Char & 0xFC00) == 0xD800;
		if (bHigh && Index + 1 < Length && (Chars[Index + 1] & 0xFC00) == 0xDC00)
		{
			Result.AppendChar(Char);
			Result.AppendChar(Chars[++Index]);
		}
		else if (Char < 0x20 || (Char & 0xF800) == 0xD800 || Char >= 0xFFFE)
		{
			Result.AppendChar(u'\uFFFD');
		}
		else
		{
			Result.AppendChar(Char);
		}
	}
	return Result;
}

void FXmlNode::SetAttributes(const TArray<FXmlAttribute>& InAttributes)
{
	if (&InAttributes != &Attributes)
	{
		Attributes = InAttributes;
	}
}

void FXmlNode::AppendChildNode(const FString& InTag, const FString& InContent, const TArray<FXmlAttribute>& InAttributes)
{
	FXmlNode* NewNode = FXmlNodeFactory::Create();
	NewNode->Tag = InTag;
	NewNode->Content = InContent;
	NewNode->Attributes = InAttributes;

	if (Children.Num() > 0 && Children.Last() != nullptr)
	{
		Children.Last()->NextNode = NewNode;
	}
	Children.Add(NewNode);
}

void FXmlNode::Delete(const FXmlNodePool* Pool)
{
	FXmlNodePool::DeleteChildren(*this, Pool);
}

FXmlNodePool::~FXmlNodePool()
{
	for (const FSlab& Slab : Slabs)
	{
		FMemory::Free(reinterpret_cast<void*>(Slab.Begin));
	}
	for (void* Slab : ByteSlabs)
	{
		FMemory::Free(Slab);
	}
}

void FXmlNodePool::AddSlab()
{
	const SIZE_T SlabBytes = XmlNodePoolPrivate::SlabBytes(Slabs.Num());
	const SIZE_T NodeCount = SlabBytes / sizeof(FXmlNode);
	char* Slab = static_cast<char*>(FMemory::Malloc(SlabBytes));
	Next = Slab;
	Limit = Slab + NodeCount * sizeof(FXmlNode);
	Slabs.Add({reinterpret_cast<uintptr_t>(Next), reinterpret_cast<uintptr_t>(Limit)});
}

void FXmlNodePool::DeleteChildren(FXmlNode& Node, const FXmlNodePool* Pool)
{
	if (Node.Children.IsEmpty())
	{
		return;
	}
	// The children leave the node first, so that it keeps everything else.
	const TArray<FXmlNode*> Taken(std::move(Node.Children));
	DestroyNodes(Taken.GetData(), Taken.Num(), Pool);
}

void FXmlNodePool::DestroyTree(FXmlNode* Root)
{
	if (Root != nullptr)
	{
		DestroyNodes(&Root, 1, this);
	}
}

void FXmlNodePool::DestroyNodes(FXmlNode* const* Nodes, int32 Count, const FXmlNodePool* Pool)
{
	// Which nodes are the pool's: the walk meets them in the order they were made, so the slab of the
	// last one or the one after it holds the next; anything else is looked up in the slabs sorted by
	// address (made on first need), and is a node of its own when none holds it.
	int32 Cursor = 0;
	TArray<int32> ByAddress;
	auto Owns = [Pool, &Cursor, &ByAddress](const FXmlNode* Node) {
		const uintptr_t Address = reinterpret_cast<uintptr_t>(Node);
		const TArray<FSlab>& Slabs = Pool->Slabs;
		const int32 SlabCount = Slabs.Num();
		for (int32 Index = Cursor; Index < SlabCount && Index <= Cursor + 1; ++Index)
		{
			if (Address >= Slabs[Index].Begin && Address < Slabs[Index].End)
			{
				Cursor = Index;
				return true;
			}
		}
		if (ByAddress.IsEmpty() && SlabCount != 0)
		{
			ByAddress.SetNumUninitialized(SlabCount);
			for (int32 Index = 0; Index < SlabCount; ++Index)
			{
				ByAddress[Index] = Index;
			}
			std::sort(ByAddress.begin(), ByAddress.end(), [&Slabs](int32 A, int32 B) { return Slabs[A].Begin < Slabs[B].Begin; });
		}
		int32 Low = 0;
		int32 High = ByAddress.Num();
		while (Low < High)
		{
			const int32 Middle = Low + (High - Low) / 2;
			const FSlab& Slab = Slabs[ByAddress[Middle]];
			if (Address < Slab.Begin)
			{
				High = Middle;
			}
			else if (Address >= Slab.End)
			{
				Low = Middle + 1;
			}
			else
			{
				// The walk goes on from this slab (a subtree's walk may start anywhere).
				Cursor = ByAddress[Middle];
				return true;
			}
		}
		return false;
	};

	// Depth-first with a work stack instead of one call per level, first child first: nodes go in
	// document order, the order the loader made them in, which walks the memory mostly forwards. The
	// stack is a plain buffer with its own top, grown only when a node's children do not fit.
	TArray<FXmlNode*> Pending;
	Pending.SetNumUninitialized(Count);
	FXmlNode** Stack = Pending.GetData();
	int64 Top = 0;
	for (FXmlNode* const* Node = Nodes + Count; Node != Nodes;)
	{
		Stack[Top++] = *--Node;
	}
	while (Top > 0)
	{
		FXmlNode* NodeToDelete = Stack[--Top];
		if (NodeToDelete == nullptr)
		{
			continue;
		}
		TArray<FXmlNode*>& Children = NodeToDelete->Children;
		const int32 ChildCount = Children.Num();
		if (ChildCount != 0)
		{
			const int64 Needed = Top + ChildCount;
			if (Needed > Pending.Num())
			{
				CORE_CHECK(Needed <= std::numeric_limits<int32>::max());
				const int64 Doubled = 2 * static_cast<int64>(Pending.Num());
				const int64 Grown = Needed > Doubled ? Needed : Doubled;
				Pending.SetNumUninitialized(static_cast<int32>(Grown < std::numeric_limits<int32>::max() ? Grown : std::numeric_limits<int32>::max()));
				Stack = Pending.GetData();
			}
			for (FXmlNode* const* Child = Children.GetData() + ChildCount; Child != Children.GetData();)
			{
				Stack[Top++] = *--Child;
			}
			Children.Empty();
		}
		// The destructor finds no children, so this destroys exactly this node.
		if (Pool != nullptr && Owns(NodeToDelete))
		{
			NodeToDelete->~FXmlNode();
		}
		else
		{
			delete NodeToDelete;
		}
	}
}
