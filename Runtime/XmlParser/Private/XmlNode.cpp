#include "XmlNode.h"

#include "XmlNodeFactory.h"

#include <limits>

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
	// Children first (without recursion); the members go after.
	if (!Children.IsEmpty())
	{
		Delete();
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

void FXmlNode::Delete()
{
	const int32 Count = Children.Num();
	if (Count == 0)
	{
		return;
	}

	// Depth-first with a work stack instead of one call per level, first child first: nodes go in
	// document order, the order the loader made them in, which walks the memory mostly forwards. The
	// stack is a plain buffer with its own top, grown only when a node's children do not fit.
	TArray<FXmlNode*> Pending;
	Pending.SetNumUninitialized(Count);
	FXmlNode** Stack = Pending.GetData();
	int64 Top = 0;
	for (const FXmlNode* const* Child = Children.GetData() + Count; Child != Children.GetData();)
	{
		Stack[Top++] = const_cast<FXmlNode*>(*--Child);
	}
	Children.Empty();
	while (Top > 0)
	{
		FXmlNode* NodeToDelete = Stack[--Top];
		if (NodeToDelete == nullptr)
		{
			continue;
		}
		TArray<FXmlNode*>& Grandchildren = NodeToDelete->Children;
		const int32 GrandchildCount = Grandchildren.Num();
		if (GrandchildCount != 0)
		{
			const int64 Needed = Top + GrandchildCount;
			if (Needed > Pending.Num())
			{
				const int64 Grown = Needed > 2 * static_cast<int64>(Pending.Num()) ? Needed : 2 * static_cast<int64>(Pending.Num());
				CORE_CHECK(Needed <= std::numeric_limits<int32>::max());
				Pending.SetNumUninitialized(static_cast<int32>(Grown < std::numeric_limits<int32>::max() ? Grown : std::numeric_limits<int32>::max()));
				Stack = Pending.GetData();
			}
			for (FXmlNode* const* Child = Grandchildren.GetData() + GrandchildCount; Child != Grandchildren.GetData();)
			{
				Stack[Top++] = *--Child;
			}
			Grandchildren.Empty();
		}
		// The destructor finds no children, so this deletes exactly this node.
		delete NodeToDelete;
	}
}
