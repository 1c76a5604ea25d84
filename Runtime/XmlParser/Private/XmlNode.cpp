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

	// Gather every descendant, level by level, into one flat list; no call depth per level.
	TArray<FXmlNode*> WorkList(std::move(Children));
	for (int32 Index = 0; Index < WorkList.Num(); ++Index)
	{
		FXmlNode* NodeToDelete = WorkList[Index];
		if (NodeToDelete == nullptr || NodeToDelete->Children.IsEmpty())
		{
			continue;
		}
		WorkList.Append(NodeToDelete->Children.GetData(), NodeToDelete->Children.Num());
		NodeToDelete->Children.Empty();
		CORE_CHECK(NodeToDelete->Children.IsEmpty());
	}

	// Each node's destructor now finds no children, so this deletes exactly one node per entry.
	for (FXmlNode* NodeToDelete : WorkList)
	{
		delete NodeToDelete;
	}
}
