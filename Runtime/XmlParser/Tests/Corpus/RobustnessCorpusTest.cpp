// Every corpus file, inside the dialect's subset or not (malformed and UTF-16 conformance files
// included), goes through both readers: the document model loads it or fails with its message, and the
// streaming parser runs to an end. Under the sanitizer build this is the crash and memory-error check.

#include "CorpusSupport.h"
#include "FastXml.h"
#include "XmlFile.h"
#include "XmlNode.h"

#include <gtest/gtest.h>

#include <vector>

using namespace CorpusSupport;

namespace
{
	class FCountingHandler final : public IFastXmlCallback
	{
	public:
		int Opened = 0;
		int Closed = 0;
		bool OnXmlDeclaration(const char16_t*, int32) override { return true; }
		bool OnElement(const char16_t* Name, const char16_t*, int32) override
		{
			++Opened;
			return Name != nullptr;
		}
		bool OnAttribute(const char16_t* Name, const char16_t* Value) override { return Name != nullptr && Value != nullptr; }
		bool OnElementClose(const char16_t* Name) override
		{
			++Closed;
			return Name != nullptr;
		}
		bool OnComment(const char16_t* Comment) override { return Comment != nullptr; }
	};

	// Visits every node and checks the sibling links, without recursion.
	int CountNodes(const FXmlNode& Root)
	{
		int Count = 0;
		std::vector<const FXmlNode*> Work{&Root};
		while (!Work.empty())
		{
			const FXmlNode* Node = Work.back();
			Work.pop_back();
			++Count;
			const TArray<FXmlNode*>& Children = Node->GetChildrenNodes();
			for (int32 C = 0; C < Children.Num(); ++C)
			{
				EXPECT_EQ(Children[C]->GetNextNode(), C + 1 < Children.Num() ? Children[C + 1] : nullptr);
				Work.push_back(Children[C]);
			}
		}
		return Count;
	}

	// Whether a loaded tree can be written and read back unchanged: names without markup characters,
	// blanks or quotes, texts without double quotes (their quote pairing depends on the source lines)
	// and no element with both text and children (the writer keeps only the children).
	bool IsPlainName(const FString& Name)
	{
		for (int32 I = 0; I < Name.Len(); ++I)
		{
			const char16_t C = Name[I];
			if (C <= u' ' || C == u'<' || C == u'>' || C == u'/' || C == u'"' || C == u'\'' || C == u'=' || C == u'!' || C == u'?' || C == u'&')
			{
				return false;
			}
		}
		return true;
	}

	bool RoundTrips(const FXmlNode& Root)
	{
		std::vector<const FXmlNode*> Work{&Root};
		while (!Work.empty())
		{
			const FXmlNode* Node = Work.back();
			Work.pop_back();
			const FString& Content = Node->GetContent();
			if (Node->GetTag().IsEmpty() || !IsPlainName(Node->GetTag()) || (!Content.IsEmpty() && Node->GetChildrenNodes().Num() > 0))
			{
				return false;
			}
			for (int32 I = 0; I < Content.Len(); ++I)
			{
				if (Content[I] == u'"' || Content[I] == 0)
				{
					return false;
				}
			}
			for (const FXmlAttribute& Attribute : Node->GetAttributes())
			{
				if (!IsPlainName(Attribute.GetTag()))
				{
					return false;
				}
			}
			for (const FXmlNode* Child : Node->GetChildrenNodes())
			{
				Work.push_back(Child);
			}
		}
		return true;
	}

	// The first place where two trees differ, or an empty string.
	std::string CompareTrees(const FXmlNode& A, const FXmlNode& B)
	{
		std::vector<std::pair<const FXmlNode*, const FXmlNode*>> Work{{&A, &B}};
		while (!Work.empty())
		{
			const auto [X, Y] = Work.back();
			Work.pop_back();
			const TArray<FXmlAttribute>& XA = X->GetAttributes();
			const TArray<FXmlAttribute>& YA = Y->GetAttributes();
			bool bSameAttributes = XA.Num() == YA.Num();
			for (int32 I = 0; bSameAttributes && I < XA.Num(); ++I)
			{
				bSameAttributes = XA[I] == YA[I];
			}
			if (X->GetTag() != Y->GetTag() || X->GetContent() != Y->GetContent() || !bSameAttributes ||
				X->GetChildrenNodes().Num() != Y->GetChildrenNodes().Num())
			{
				return "element " + X->GetTag().ToUtf8() + " reads back as " + Y->GetTag().ToUtf8() + " with content '" + Y->GetContent().ToUtf8() + "'";
			}
			for (int32 I = 0; I < X->GetChildrenNodes().Num(); ++I)
			{
				Work.emplace_back(X->GetChildrenNodes()[I], Y->GetChildrenNodes()[I]);
			}
		}
		return std::string();
	}

	void ExpectLoadedOrFailedWithMessage(const FXmlFile& Document)
	{
		if (Document.IsValid())
		{
			ASSERT_NE(Document.GetRootNode(), nullptr);
			EXPECT_EQ(Document.GetLastError(), FString(u"XmlFile was loaded successfully"));
			EXPECT_GE(CountNodes(*Document.GetRootNode()), 1);
		}
		else
		{
			EXPECT_EQ(Document.GetRootNode(), nullptr);
			EXPECT_EQ(Document.GetLastError(), FString(u"Failed to parse the loaded document"));
		}
	}
}

class XmlParserCorpus : public FCorpusTestBase
{
};

TEST_F(XmlParserCorpus, EveryFileGoesThroughBothReaders)
{
	int Loaded = 0;
	int RoundTripped = 0;
	int StreamedToTheEnd = 0;
	for (const FCorpusFile& File : Files)
	{
		SCOPED_TRACE(File.Name);
		const FString Path = FString::FromUtf8(File.Path);

		FXmlFile FromFile(Path, EConstructMethod::FromFile);
		ExpectLoadedOrFailedWithMessage(FromFile);
		Loaded += FromFile.IsValid() ? 1 : 0;

		// What loads is written as the writer writes it and read back.
		if (FromFile.IsValid())
		{
			FString Written(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
			FXmlFile::WriteNodeHierarchy(*FromFile.GetRootNode(), FString(), Written);
			FXmlFile Reread(Written, EConstructMethod::FromBuffer);
			EXPECT_TRUE(Reread.IsValid()) << "the written document does not load again";
			if (Reread.IsValid() && RoundTrips(*FromFile.GetRootNode()))
			{
				EXPECT_EQ(CompareTrees(*FromFile.GetRootNode(), *Reread.GetRootNode()), "");
				++RoundTripped;
			}
		}

		// The same text handed over in memory must give the same outcome.
		FString Text;
		ASSERT_TRUE(FFileHelper::LoadFileToString(Text, *Path));
		FXmlFile FromBuffer(Text, EConstructMethod::FromBuffer);
		ExpectLoadedOrFailedWithMessage(FromBuffer);
		EXPECT_EQ(FromBuffer.IsValid(), FromFile.IsValid());

		FCountingHandler FileHandler;
		FText FileError;
		int32 FileLine = 0;
		const bool bFileOk = FFastXml::ParseXmlFile(&FileHandler, *Path, nullptr, nullptr, false, false, FileError, FileLine);
		EXPECT_GE(FileLine, 1);
		EXPECT_LE(FileHandler.Closed, FileHandler.Opened);
		StreamedToTheEnd += bFileOk ? 1 : 0;

		if (!Text.IsEmpty())
		{
			// In place over an exactly sized copy, so that a read past the terminator is caught.
			std::vector<char16_t> Buffer(*Text, *Text + Text.Len() + 1);
			FCountingHandler BufferHandler;
			FText BufferError;
			int32 BufferLine = 0;
			const bool bBufferOk = FFastXml::ParseXmlFile(&BufferHandler, nullptr, Buffer.data(), nullptr, false, false, BufferError, BufferLine);
			EXPECT_EQ(bBufferOk, bFileOk);
			EXPECT_EQ(BufferLine, FileLine);
			EXPECT_EQ(BufferHandler.Opened, FileHandler.Opened);
		}
	}
	std::printf("[corpus] all files: %zu files, %d loaded by the document model (%d written and read back to the same tree), %d streamed to the end\n",
		Files.size(), Loaded, RoundTripped, StreamedToTheEnd);
}
