/*
 * Turns the first difference between two parsed documents into an abort, which a fuzzer records as
 * a crash, so callers get no result to check.
 */
#pragma once

// What the document fuzz targets share: a stop that a finding makes, and the node-by-node
// comparison of two trees, without recursion.

#include "XmlNode.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace FuzzTreeCompare
{
	inline void Require(bool bCondition)
	{
		if (!bCondition)
		{
			std::abort();
		}
	}

	inline bool SameText(const FString& A, const FString& B)
	{
		// Texts of unequal length never reach Equals; the case-sensitive compare keeps "Tag" and
		// "tag" apart.
		return A.Len() == B.Len() && A.Equals(B, ESearchCase::CaseSensitive);
	}

	// The same tags, contents, attributes and children, and each tree's sibling links in order.
	inline void RequireSameTree(const FXmlNode& ActualRoot, const FXmlNode& ExpectedRoot)
	{
		// Pairs wait on the heap, so deeply nested input cannot exhaust the call stack.
		std::vector<std::pair<const FXmlNode*, const FXmlNode*>> Work{{&ActualRoot, &ExpectedRoot}};
		while (!Work.empty())
		{
			// Copies the pair, since a reference to back() would dangle after the pop.
			const auto [Actual, Expected] = Work.back();
			Work.pop_back();
			Require(SameText(Actual->GetTag(), Expected->GetTag()));
			Require(SameText(Actual->GetContent(), Expected->GetContent()));
			const TArray<FXmlAttribute>& ActualAttributes = Actual->GetAttributes();
			const TArray<FXmlAttribute>& ExpectedAttributes = Expected->GetAttributes();
			// Must precede the loop, which indexes both arrays by the actual count.
			Require(ActualAttributes.Num() == ExpectedAttributes.Num());
			for (int32 A = 0; A < ActualAttributes.Num(); ++A)
			{
				Require(SameText(ActualAttributes[A].GetTag(), ExpectedAttributes[A].GetTag()));
				Require(SameText(ActualAttributes[A].GetValue(), ExpectedAttributes[A].GetValue()));
			}
			const TArray<FXmlNode*>& ActualChildren = Actual->GetChildrenNodes();
			const TArray<FXmlNode*>& ExpectedChildren = Expected->GetChildrenNodes();
			Require(ActualChildren.Num() == ExpectedChildren.Num());
			for (int32 C = 0; C < ActualChildren.Num(); ++C)
			{
				Require(ActualChildren[C] != nullptr && ExpectedChildren[C] != nullptr);
				// With three children, the links must run 0 to 1, 1 to 2, and 2 to null. The
				// roots' own sibling links are not checked here.
				Require(ActualChildren[C]->GetNextNode() == (C + 1 < ActualChildren.Num() ? ActualChildren[C + 1] : nullptr));
				Require(ExpectedChildren[C]->GetNextNode() == (C + 1 < ExpectedChildren.Num() ? ExpectedChildren[C + 1] : nullptr));
				Work.emplace_back(ActualChildren[C], ExpectedChildren[C]);
			}
		}
	}
}
