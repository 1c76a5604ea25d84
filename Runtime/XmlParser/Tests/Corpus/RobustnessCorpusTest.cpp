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

TEST(XmlParserCorpus, EveryFileGoesThroughBothReaders)
{
	const std::string Dir = CorpusDir();
	if (Dir.empty())
	{
		GTEST_SKIP() << "XMLPARSER_CORPUS_DIR is not set";
	}
	std::vector<FCorpusFile> Files;
	std::string Error;
	ASSERT_TRUE(ReadCorpus(Dir, Files, Error)) << Error;

	int Loaded = 0;
	int StreamedToTheEnd = 0;
	for (const FCorpusFile& File : Files)
	{
		SCOPED_TRACE(File.Name);
		const FString Path = FString::FromUtf8(File.Path);

		FXmlFile FromFile(Path, EConstructMethod::FromFile);
		ExpectLoadedOrFailedWithMessage(FromFile);
		Loaded += FromFile.IsValid() ? 1 : 0;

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
	std::printf("[corpus] all files: %zu files, %d loaded by the document model, %d streamed to the end\n", Files.size(), Loaded, StreamedToTheEnd);
}
