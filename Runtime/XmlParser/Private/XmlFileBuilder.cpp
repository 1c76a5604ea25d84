#include "XmlFile.h"

#include "XmlFileMessages.h"
#include "XmlFileTreeBuilder.h"

void FXmlFile::CreateNodes(const TArray<FString>& Tokens)
{
	bMalformed = false;

	FXmlNode* NewRoot = CreateRootNode(Tokens);
	if (NewRoot == nullptr)
	{
		bLoaded = false;
		LastErrorText = XmlFileMessages::NodeCreateFail();
		return;
	}

	bLoaded = true;
	HookUpNextPtrs(NewRoot);
	RootNode = NewRoot;
}

FXmlNode* FXmlFile::CreateRootNode(TArrayView<const FString> Tokens)
{
	XmlFileBuild::FTreeBuilder Builder(false);
	for (const FString& Token : Tokens)
	{
		switch (Builder.Feed(*Token, Token.Len()))
		{
		case XmlFileBuild::EBuildStatus::More:
			break;
		case XmlFileBuild::EBuildStatus::Built:
			return Builder.TakeRoot();
		case XmlFileBuild::EBuildStatus::Malformed:
			bMalformed = true;
			LastErrorText = XmlFileMessages::MalformedXmlFile();
			return nullptr;
		}
	}
	if (!Builder.FinishWithoutRoot())
	{
		bMalformed = true;
		LastErrorText = XmlFileMessages::MalformedXmlFile();
	}
	return nullptr;
}

// Links every child below Node to its next sibling. Uses a work list of nodes whose children are
// still to be linked instead of one call per level, so any depth is handled; the links made are
// those of a depth-first pass (the last child's link is left as it is). Null children are skipped.
void FXmlFile::HookUpNextPtrs(FXmlNode* Node)
{
	if (Node == nullptr || Node->Children.IsEmpty())
	{
		return;
	}

	TArray<FXmlNode*> Pending;
	Pending.Push(Node);
	while (!Pending.IsEmpty())
	{
		FXmlNode* Parent = Pending.Pop(false);
		TArray<FXmlNode*>& Children = Parent->Children;
		const int32 ChildCount = Children.Num();
		for (int32 Index = 0; Index < ChildCount; ++Index)
		{
			FXmlNode* Child = Children[Index];
			if (Child == nullptr)
			{
				continue;
			}
			if (Index + 1 < ChildCount)
			{
				Child->NextNode = Children[Index + 1];
			}
			if (!Child->Children.IsEmpty())
			{
				Pending.Push(Child);
			}
		}
	}
}
