// The parallel document load over the real-world corpus: every file, read from its path and from its
// text, with ranges cut at every few bytes' line end so that real comments, declarations and tags
// cross them, gives what the serial load gives. The sanitizer builds run this with the worker threads.

#include "CorpusSupport.h"
#include "XmlFile.h"
#include "XmlNode.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace CorpusSupport;

// The private load with forced ranges (FXmlFile's friend).
struct FXmlFileTestAccess
{
	static bool LoadInRanges(FXmlFile& File, const FString& Source, EConstructMethod::Type Method, int32 Threads, int64 RangeSize)
	{
		return File.LoadInChunks(Source, Method, 64 * 1024, Threads, RangeSize);
	}
};

namespace
{
	// The first place where two trees differ (sibling links included), or an empty string.
	std::string FirstDifference(const FXmlNode& Expected, const FXmlNode& Actual)
	{
		std::vector<std::pair<const FXmlNode*, const FXmlNode*>> Work{{&Expected, &Actual}};
		while (!Work.empty())
		{
			const auto [E, A] = Work.back();
			Work.pop_back();
			const TArray<FXmlAttribute>& EA = E->GetAttributes();
			const TArray<FXmlAttribute>& AA = A->GetAttributes();
			bool bSame = E->GetTag() == A->GetTag() && E->GetContent() == A->GetContent() && EA.Num() == AA.Num() &&
				E->GetChildrenNodes().Num() == A->GetChildrenNodes().Num();
			for (int32 I = 0; bSame && I < EA.Num(); ++I)
			{
				bSame = EA[I].GetTag() == AA[I].GetTag() && EA[I].GetValue() == AA[I].GetValue();
			}
			if (!bSame)
			{
				return "element " + E->GetTag().ToUtf8() + " loads in ranges as " + A->GetTag().ToUtf8() + " with content '" + A->GetContent().ToUtf8() + "'";
			}
			const TArray<FXmlNode*>& Children = A->GetChildrenNodes();
			for (int32 I = 0; I < Children.Num(); ++I)
			{
				if (Children[I]->GetNextNode() != (I + 1 < Children.Num() ? Children[I + 1] : nullptr))
				{
					return "a sibling link below " + A->GetTag().ToUtf8();
				}
				Work.emplace_back(E->GetChildrenNodes()[I], Children[I]);
			}
		}
		return std::string();
	}

	void ExpectSame(const FXmlFile& Expected, const FXmlFile& Actual)
	{
		EXPECT_EQ(Actual.IsValid(), Expected.IsValid());
		EXPECT_EQ(Actual.GetLastError(), Expected.GetLastError());
		EXPECT_EQ(Actual.GetLastErrorLine(), Expected.GetLastErrorLine());
		if (Actual.IsValid() && Expected.IsValid())
		{
			EXPECT_EQ(FirstDifference(*Expected.GetRootNode(), *Actual.GetRootNode()), "");
		}
	}
}

class FXmlFileParallelCorpus : public FCorpusTestBase
{
};

TEST_F(FXmlFileParallelCorpus, EveryFileLoadsInRangesAsSerially)
{
	int Loaded = 0;
	for (const FCorpusFile& File : Files)
	{
		SCOPED_TRACE(File.Name);
		const FString Path = FString::FromUtf8(File.Path);
		const FXmlFile Expected(Path, EConstructMethod::FromFile);
		Loaded += Expected.IsValid() ? 1 : 0;
		for (const int64 RangeSize : {61, 4096})
		{
			SCOPED_TRACE(RangeSize);
			FXmlFile FromFile;
			FXmlFileTestAccess::LoadInRanges(FromFile, Path, EConstructMethod::FromFile, 4, RangeSize);
			ExpectSame(Expected, FromFile);
		}
		FString Text;
		ASSERT_TRUE(FFileHelper::LoadFileToString(Text, *Path));
		FXmlFile FromText;
		FXmlFileTestAccess::LoadInRanges(FromText, Text, EConstructMethod::FromBuffer, 4, 97);
		ExpectSame(FXmlFile(Text, EConstructMethod::FromBuffer), FromText);
		if (::testing::Test::HasFailure())
		{
			break;
		}
	}
	std::printf("parallel load: %zu files, %d loaded\n", Files.size(), Loaded);
}
