#include "XmlDocumentTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
	const FString LoadSuccess(u"XmlFile was loaded successfully");
	const FString ClearSuccess(u"XmlFile was cleared successfully");
	const FString NodeCreateFail(u"Failed to parse the loaded document");

	// A scratch folder removed at the end of the test.
	class FXmlFileLoadFromDisk : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			Folder = std::filesystem::temp_directory_path() /
				("XmlDocumentTests-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
			std::filesystem::create_directories(Folder);
		}
		void TearDown() override { std::filesystem::remove_all(Folder); }

		FString Write(const char* Name, const std::string& Bytes)
		{
			const std::filesystem::path Path = Folder / Name;
			std::ofstream(Path, std::ios::binary) << Bytes;
			return FString::FromUtf8(Path.string());
		}

		FString PathOf(const char* Name) const { return FString::FromUtf8((Folder / Name).string()); }

		std::filesystem::path Folder;
	};
}

TEST(FXmlFileLoad, TypicalDocumentLoadsAsDescribed)
{
	FXmlFile File(u"<root><container>Some Text<child></child></container></root>", EConstructMethod::FromBuffer);
	ASSERT_TRUE(File.IsValid());
	EXPECT_EQ(File.GetLastError(), LoadSuccess);
	const FXmlNode* Root = File.GetRootNode();
	ASSERT_NE(Root, nullptr);
	EXPECT_EQ(Root->GetTag(), FString(u"root"));
	ASSERT_EQ(Root->GetChildrenNodes().Num(), 1);
	const FXmlNode* Container = Root->GetFirstChildNode();
	EXPECT_EQ(Container->GetTag(), FString(u"container"));
	EXPECT_EQ(Container->GetContent(), FString(u"Some Text"));
	ASSERT_EQ(Container->GetChildrenNodes().Num(), 1);
	EXPECT_EQ(Container->GetFirstChildNode()->GetTag(), FString(u"child"));
	EXPECT_TRUE(FXmlFileTestAccess::LoadedFilePath(File).IsEmpty());
}

TEST(FXmlFileLoad, TextsWithoutAnElementFailWithTheParseMessage)
{
	const char16_t* const Texts[] = {u"", u"   \n\t\n", u"SomeTextInHere", u"<?xml version=\"1.0\"?>\n<!-- only a comment -->"};
	for (const char16_t* Text : Texts)
	{
		SCOPED_TRACE(FString(Text).ToUtf8());
		FXmlFile File(Text, EConstructMethod::FromBuffer);
		EXPECT_FALSE(File.IsValid());
		EXPECT_EQ(File.GetRootNode(), nullptr);
		EXPECT_EQ(File.GetLastError(), NodeCreateFail);
	}
}

TEST(FXmlFileLoad, AnyMethodOtherThanFromFileReadsTheText)
{
	FXmlFile File(u"<a/>", static_cast<EConstructMethod::Type>(7));
	EXPECT_TRUE(File.IsValid());
}

TEST(FXmlFileLoad, ReportsUnreadableFileWithQuotedPath)
{
	const char16_t* const Paths[] = {u"/nonexistent/folder/file.xml", u"", u"relative path with blanks.xml", u"/"};
	for (const char16_t* Path : Paths)
	{
		SCOPED_TRACE(FString(Path).ToUtf8());
		FXmlFile File(Path, EConstructMethod::FromFile);
		EXPECT_FALSE(File.IsValid());
		EXPECT_EQ(File.GetRootNode(), nullptr);
		EXPECT_EQ(File.GetLastError(), FString(u"Failed to load the file\"") + FString(Path) + FString(u"\""));
		EXPECT_TRUE(FXmlFileTestAccess::LoadedFilePath(File).IsEmpty());
	}
}

TEST(FXmlFileLoad, ClearDiscardsTheTreeOnceAndKeepsMessagesOtherwise)
{
	FXmlFile File(u"<a><b/></a>", EConstructMethod::FromBuffer);
	ASSERT_TRUE(File.IsValid());
	File.Clear();
	EXPECT_FALSE(File.IsValid());
	EXPECT_EQ(File.GetRootNode(), nullptr);
	EXPECT_EQ(File.GetLastError(), ClearSuccess);

	// Nothing loaded: nothing changes, the message included.
	FXmlFile Failed(u"<a>", EConstructMethod::FromBuffer);
	Failed.Clear();
	EXPECT_EQ(Failed.GetLastError(), NodeCreateFail);
	File.LoadFile(u"/nonexistent.xml", EConstructMethod::FromFile);
	File.Clear();
	EXPECT_EQ(File.GetLastError(), FString(u"Failed to load the file\"/nonexistent.xml\""));
}

TEST(FXmlFileLoad, ReloadDiscardsTheFirstTreeEvenWhenTheSecondFails)
{
	FLiveBlockCounter Counter;
	{
		FXmlFile File(u"<a><b/></a>", EConstructMethod::FromBuffer);
		ASSERT_TRUE(File.IsValid());
		EXPECT_FALSE(File.LoadFile(u"<broken", EConstructMethod::FromBuffer));
		EXPECT_FALSE(File.IsValid());
		EXPECT_EQ(File.GetRootNode(), nullptr);
		EXPECT_EQ(File.GetLastError(), NodeCreateFail);

		EXPECT_TRUE(File.LoadFile(u"<c/>", EConstructMethod::FromBuffer));
		EXPECT_EQ(File.GetRootNode()->GetTag(), FString(u"c"));
	}
	EXPECT_EQ(Counter.LiveBlocks(), 0);
}

TEST(FXmlFileLoad, MoveTransfersTheTreeAndLeavesTheSourceUnloaded)
{
	FXmlFile Source(u"<a><b/></a>", EConstructMethod::FromBuffer);
	const FXmlNode* Root = Source.GetRootNode();

	FXmlFile Moved(std::move(Source));
	EXPECT_EQ(Moved.GetRootNode(), Root);
	EXPECT_TRUE(Moved.IsValid());
	EXPECT_EQ(Moved.GetLastError(), LoadSuccess);
	EXPECT_FALSE(Source.IsValid()); // NOLINT(bugprone-use-after-move): the moved-from state is specified
	EXPECT_EQ(Source.GetRootNode(), nullptr);
	EXPECT_TRUE(Source.GetLastError().IsEmpty());

	FLiveBlockCounter Counter;
	{
		FXmlFile Target(u"<other/>", EConstructMethod::FromBuffer);
		Target = std::move(Moved);
		EXPECT_EQ(Target.GetRootNode(), Root);
		EXPECT_FALSE(Moved.IsValid());
		EXPECT_TRUE(Moved.GetLastError().IsEmpty());
		FXmlFile& Alias = Target;
		Target = std::move(Alias);
		EXPECT_EQ(Target.GetRootNode(), Root);
	}
	// The <other/> tree and the moved tree are both released exactly once.
	EXPECT_EQ(Counter.LiveBlocks(), 0);
}

TEST_F(FXmlFileLoadFromDisk, LoadsAFileAndRemembersItsPath)
{
	const FString Path = Write("doc.xml",
		"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- note -->\r\n<root a=\"caf\xC3\xA9\">\r\n\t<child>text</child>\r\n</root>\r\n");
	FXmlFile File(Path, EConstructMethod::FromFile);
	ASSERT_TRUE(File.IsValid()) << File.GetLastError().ToUtf8();
	EXPECT_EQ(FXmlFileTestAccess::LoadedFilePath(File), Path);
	EXPECT_EQ(File.GetRootNode()->GetAttribute(u"a"), FString(u"caf\u00E9"));
	EXPECT_EQ(File.GetRootNode()->FindChildNode(u"child")->GetContent(), FString(u"text"));

	// A load from a text afterwards remembers no path.
	EXPECT_TRUE(File.LoadFile(u"<x/>", EConstructMethod::FromBuffer));
	EXPECT_TRUE(FXmlFileTestAccess::LoadedFilePath(File).IsEmpty());

	// Nor does a failed load from a file.
	EXPECT_TRUE(File.LoadFile(Path, EConstructMethod::FromFile));
	EXPECT_FALSE(File.LoadFile(Write("bad.xml", "<a>"), EConstructMethod::FromFile));
	EXPECT_TRUE(FXmlFileTestAccess::LoadedFilePath(File).IsEmpty());
}

TEST_F(FXmlFileLoadFromDisk, ReloadFromAStringOfTheTreeItDiscards)
{
	// The source names a string that the reload frees before it reads its source.
	const FString Next = Write("next.xml", "<next/>\n");
	FXmlFile File(FString(u"<r>") + Next + u"</r>", EConstructMethod::FromBuffer);
	ASSERT_TRUE(File.IsValid());
	EXPECT_TRUE(File.LoadFile(File.GetRootNode()->GetContent(), EConstructMethod::FromFile)) << File.GetLastError().ToUtf8();
	EXPECT_EQ(File.GetRootNode()->GetTag(), FString(u"next"));
	EXPECT_EQ(FXmlFileTestAccess::LoadedFilePath(File), Next);

	EXPECT_TRUE(File.LoadFile(u"<a><b/></a>", EConstructMethod::FromBuffer));
	EXPECT_FALSE(File.LoadFile(File.GetRootNode()->GetTag(), EConstructMethod::FromBuffer));
	EXPECT_EQ(File.GetLastError(), NodeCreateFail);
}

TEST_F(FXmlFileLoadFromDisk, DirectoryIsNotAReadableFile)
{
	const FString Path = FString::FromUtf8(Folder.string());
	FXmlFile File(Path, EConstructMethod::FromFile);
	EXPECT_FALSE(File.IsValid());
	EXPECT_EQ(File.GetLastError(), FString(u"Failed to load the file\"") + Path + FString(u"\""));
}

// The line of a failed load: where the token that does not fit stands, counting lines as the loader
// splits them ("\r\n", "\n" and "\r" each end one), or the last line when the input ends too early.
// The same from a file as from a text; the message stays the parse message.
TEST_F(FXmlFileLoadFromDisk, FailedLoadNamesTheLineWhereTheDocumentIsMalformed)
{
	struct FRow
	{
		const char* Xml;
		int32 Line;
	};
	const FRow Rows[] = {
		// a token that does not fit, on its own line
		{">\n<a/>", 1},
		{"<r>\n<a>\n</r>", 3},
		{"<r>\n  <a>x</a>\n  <b>\n    <c/>\n  </B>\n</x>", 6},
		{"\n\ntext <a/>", 3},
		{"<a\n<b/>", 2},
		{"<r>\n<a></a\n/>\n</r>", 3},
		// a closing tag split over lines: the line of its '>'
		{"<r>\n</x\n>", 3},
		// line ends of every kind, each counted once
		{"<?xml version='1.0'?>\r\n<!-- c -->\r\n<r>\r\n<a></b>\r\n</r>", 4},
		{"\r\r<a>\r</b>", 4},
		{"<r>\n\r</x>", 3},
		// comments and declarations keep their lines
		{"<r>\n<!-- one\ntwo -->\n<a>\n</b>", 5},
		{"<r>\n<!-- never closed\n<a/>\n</r>", 3},
		// the input ends too early: its last line
		{"<r>\n<a>", 2},
		{"<r>\n<a>\n", 2},
		{"<a b=\"1\"", 1},
		{"<r>\n<!-- a\n\n", 3},
		// no element at all: the last line, or 1 when there is no line
		{"", 1},
		{"   \n\n", 2},
		{"<?xml version='1.0'?>\n<!-- only a comment -->\n", 2},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Xml);
		FXmlFile FromText(FString::FromUtf8(Row.Xml), EConstructMethod::FromBuffer);
		EXPECT_FALSE(FromText.IsValid());
		EXPECT_EQ(FromText.GetLastError(), NodeCreateFail);
		EXPECT_EQ(FromText.GetLastErrorLine(), Row.Line);

		FXmlFile FromFile(Write("doc.xml", Row.Xml), EConstructMethod::FromFile);
		EXPECT_FALSE(FromFile.IsValid());
		EXPECT_EQ(FromFile.GetLastError(), NodeCreateFail);
		EXPECT_EQ(FromFile.GetLastErrorLine(), Row.Line);
	}
}

TEST_F(FXmlFileLoadFromDisk, ErrorLineIsZeroWithoutAParseFailure)
{
	FXmlFile File(u"<a>\n</b>", EConstructMethod::FromBuffer);
	EXPECT_EQ(File.GetLastErrorLine(), 2);

	// A failed load keeps its line through a Clear that finds nothing to discard, like its message.
	File.Clear();
	EXPECT_EQ(File.GetLastErrorLine(), 2);

	// A success, an unreadable file and a Clear of a loaded tree all leave 0.
	EXPECT_TRUE(File.LoadFile(u"<a>\n</a>", EConstructMethod::FromBuffer));
	EXPECT_EQ(File.GetLastErrorLine(), 0);
	EXPECT_FALSE(File.LoadFile(u"<a>\n</b>", EConstructMethod::FromBuffer));
	EXPECT_FALSE(File.LoadFile(PathOf("missing.xml"), EConstructMethod::FromFile));
	EXPECT_EQ(File.GetLastErrorLine(), 0);
	EXPECT_TRUE(File.LoadFile(Write("ok.xml", "<a/>"), EConstructMethod::FromFile));
	EXPECT_EQ(File.GetLastErrorLine(), 0);
	File.Clear();
	EXPECT_EQ(File.GetLastErrorLine(), 0);

	// A moved document takes the line with it.
	FXmlFile Failed(u"\n\n<a>", EConstructMethod::FromBuffer);
	FXmlFile Moved(std::move(Failed));
	EXPECT_EQ(Moved.GetLastErrorLine(), 3);
	EXPECT_EQ(Failed.GetLastErrorLine(), 0); // NOLINT(bugprone-use-after-move): the moved-from state is specified
}
