// FXmlFile's one-pass load against its stages run one after the other. The bytes are read as UTF-8
// (ill-formed sequences become U+FFFD) and loaded twice: with FromBuffer, and by splitting the text
// into lines and calling PreProcessInput, Tokenize and CreateNodes in turn. The two must agree on
// validity, message and malformed flag, and build the same tree: tags, contents, attributes in order,
// children and sibling links. A failed load must name a line of the input.

#include "XmlFile.h"
#include "XmlNode.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

// The private load stages (FXmlFile grants this name access).
struct FXmlFileTestAccess
{
	static void PreProcessInput(FXmlFile& File, TArray<FString>& Lines) { File.PreProcessInput(Lines); }
	static TArray<FString> Tokenize(FXmlFile& File, const TArray<FString>& Lines) { return File.Tokenize(Lines); }
	static void CreateNodes(FXmlFile& File, const TArray<FString>& Tokens) { File.CreateNodes(Tokens); }
	static bool IsMalformed(const FXmlFile& File) { return File.bMalformed; }
};

namespace
{
	void Require(bool bCondition)
	{
		if (!bCondition)
		{
			std::abort();
		}
	}

	bool SameText(const FString& A, const FString& B)
	{
		return A.Len() == B.Len() && A.Equals(B, ESearchCase::CaseSensitive);
	}

	// Compares two trees node by node, without recursion.
	void RequireSameTree(const FXmlNode& FastRoot, const FXmlNode& StagedRoot)
	{
		std::vector<std::pair<const FXmlNode*, const FXmlNode*>> Work{{&FastRoot, &StagedRoot}};
		while (!Work.empty())
		{
			const auto [Fast, Staged] = Work.back();
			Work.pop_back();
			Require(SameText(Fast->GetTag(), Staged->GetTag()));
			Require(SameText(Fast->GetContent(), Staged->GetContent()));
			const TArray<FXmlAttribute>& FastAttributes = Fast->GetAttributes();
			const TArray<FXmlAttribute>& StagedAttributes = Staged->GetAttributes();
			Require(FastAttributes.Num() == StagedAttributes.Num());
			for (int32 A = 0; A < FastAttributes.Num(); ++A)
			{
				Require(SameText(FastAttributes[A].GetTag(), StagedAttributes[A].GetTag()));
				Require(SameText(FastAttributes[A].GetValue(), StagedAttributes[A].GetValue()));
			}
			const TArray<FXmlNode*>& FastChildren = Fast->GetChildrenNodes();
			const TArray<FXmlNode*>& StagedChildren = Staged->GetChildrenNodes();
			Require(FastChildren.Num() == StagedChildren.Num());
			for (int32 C = 0; C < FastChildren.Num(); ++C)
			{
				Require(FastChildren[C] != nullptr && StagedChildren[C] != nullptr);
				Require(FastChildren[C]->GetNextNode() == (C + 1 < FastChildren.Num() ? FastChildren[C + 1] : nullptr));
				Require(StagedChildren[C]->GetNextNode() == (C + 1 < StagedChildren.Num() ? StagedChildren[C + 1] : nullptr));
				Work.emplace_back(FastChildren[C], StagedChildren[C]);
			}
		}
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const FString Text = FString::FromUtf8(std::string_view(reinterpret_cast<const char*>(Data), Size));

	FXmlFile Fast(Text, EConstructMethod::FromBuffer);

	FXmlFile Staged(FString(), EConstructMethod::FromBuffer);
	TArray<FString> Lines;
	Text.ParseIntoArrayLines(Lines, false);
	FXmlFileTestAccess::PreProcessInput(Staged, Lines);
	const TArray<FString> Tokens = FXmlFileTestAccess::Tokenize(Staged, Lines);
	FXmlFileTestAccess::CreateNodes(Staged, Tokens);

	Require(Fast.IsValid() == Staged.IsValid());
	Require(FXmlFileTestAccess::IsMalformed(Fast) == FXmlFileTestAccess::IsMalformed(Staged));
	if (Fast.IsValid())
	{
		Require(Fast.GetLastError() == FString(u"XmlFile was loaded successfully"));
		Require(Fast.GetLastErrorLine() == 0);
		RequireSameTree(*Fast.GetRootNode(), *Staged.GetRootNode());
		Require(Fast.GetRootNode()->GetNextNode() == nullptr);
	}
	else
	{
		Require(Fast.GetRootNode() == nullptr);
		Require(SameText(Fast.GetLastError(), Staged.GetLastError()));
		Require(Fast.GetLastErrorLine() >= 1 && Fast.GetLastErrorLine() <= (Lines.Num() > 0 ? Lines.Num() : 1));
	}
	return 0;
}
