// FXmlFile from arbitrary text: the bytes are read as UTF-8 (ill-formed sequences become U+FFFD), loaded
// with FromBuffer, and a loaded tree is walked and searched. Nothing may crash, leak or read out of
// bounds, and a load either builds a tree or fails with the loader's message.

#include "XmlFile.h"
#include "XmlNode.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace
{
	void Require(bool bCondition)
	{
		if (!bCondition)
		{
			std::abort();
		}
	}

	// Checks the sibling links and runs the lookups on every node, without recursion.
	void WalkTree(const FXmlNode& Root)
	{
		std::vector<const FXmlNode*> Work{&Root};
		while (!Work.empty())
		{
			const FXmlNode* Node = Work.back();
			Work.pop_back();
			const TArray<FXmlNode*>& Children = Node->GetChildrenNodes();
			Require(Node->GetFirstChildNode() == (Children.Num() > 0 ? Children[0] : nullptr));
			for (int32 C = 0; C < Children.Num(); ++C)
			{
				Require(Children[C] != nullptr);
				Require(Children[C]->GetNextNode() == (C + 1 < Children.Num() ? Children[C + 1] : nullptr));
				// The first child with a tag is found again, ignoring letter case at most.
				const FXmlNode* Found = Node->FindChildNode(Children[C]->GetTag());
				Require(Found != nullptr && Found->GetTag().Equals(Children[C]->GetTag(), ESearchCase::IgnoreCase));
				Work.push_back(Children[C]);
			}
			const TArray<FXmlAttribute>& Attributes = Node->GetAttributes();
			if (Attributes.Num() > 0)
			{
				Require(Node->GetAttribute(Attributes[0].GetTag()) == Attributes[0].GetValue());
			}
		}
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const FString Text = FString::FromUtf8(std::string_view(reinterpret_cast<const char*>(Data), Size));
	FXmlFile Document(Text, EConstructMethod::FromBuffer);
	if (Document.IsValid())
	{
		Require(Document.GetRootNode() != nullptr);
		Require(Document.GetLastError() == FString(u"XmlFile was loaded successfully"));
		WalkTree(*Document.GetRootNode());
	}
	else
	{
		Require(Document.GetRootNode() == nullptr);
		Require(Document.GetLastError() == FString(u"Failed to parse the loaded document"));
	}
	// Loading again into the same object replaces the tree; clearing leaves it empty.
	const bool bAgain = Document.LoadFile(Text, EConstructMethod::FromBuffer);
	Require(bAgain == Document.IsValid());
	Document.Clear();
	Require(!Document.IsValid() && Document.GetRootNode() == nullptr);
	return 0;
}
