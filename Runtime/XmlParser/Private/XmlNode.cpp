#include "XmlNode.h"

#include "XmlNodeFactory.h"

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
	Delete();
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
	if (Children.IsEmpty())
	{
		return;
	}

	// Depth-first with a work stack instead of one call per level, first child first: nodes go in
	// document order, the order the loader made them in, which walks the memory mostly forwards.
	TArray<FXmlNode*> Pending;
	Pending.Reserve(Children.Num());
	for (int32 Index = Children.Num() - 1; Index >= 0; --Index)
	{
		Pending.Push(Children[Index]);
	}
	Children.Empty();
	while (!Pending.IsEmpty())
	{
		FXmlNode* NodeToDelete = Pending.Pop(false);
		if (NodeToDelete == nullptr)
		{
			continue;
		}
		TArray<FXmlNode*>& Grandchildren = NodeToDelete->Children;
		for (int32 Index = Grandchildren.Num() - 1; Index >= 0; --Index)
		{
			Pending.Push(Grandchildren[Index]);
		}
		Grandchildren.Empty();
		// The destructor must find no children, so that this deletes exactly this node.
		CORE_CHECK(NodeToDelete->Children.IsEmpty());
		delete NodeToDelete;
	}
}
