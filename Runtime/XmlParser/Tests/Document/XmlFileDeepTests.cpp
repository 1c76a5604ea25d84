/*
 * Runs a million-level load, walk and clear, and a 5000-level write and save, through
 * RunWithStackSize, where code that recursed once per level would overflow the stack it is given.
 * DeepDocument builds the input and DeepDocumentText builds the expected output independently of
 * the writer. The save test also loads its file again and counts the levels that come back.
 */
#include "XmlDocumentTestSupport.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
	// Spread over a million levels this is about 8 bytes each, less than any call frame;
	// SmallStack over 5000 levels is about 52.
	constexpr size_t NormalStack = 8 * 1024 * 1024;
	constexpr size_t SmallStack = 256 * 1024;

	// Depth levels of <a><s/> ... </a>: every level has a leaf sibling before the next level.
	std::u16string DeepDocument(int Depth)
	{
		std::u16string Xml;
		// A level takes 11 characters, 7 to open it with its leaf and 4 to close it, so 12 leaves
		// no need to regrow.
		Xml.reserve(static_cast<size_t>(Depth) * 12);
		for (int Level = 0; Level < Depth; ++Level)
		{
			Xml += u"<a><s/>";
		}
		for (int Level = 0; Level < Depth; ++Level)
		{
			Xml += u"</a>";
		}
		return Xml;
	}

	// The text WriteNodeHierarchy gives for DeepDocument(Depth).
	std::u16string DeepDocumentText(int Depth)
	{
		// The tabs grow with the square of the depth: 5000 levels already need about 37.5 million,
		// which rules out a million levels here.
		std::u16string Text;
		for (int Level = 0; Level < Depth; ++Level)
		{
			Text.append(static_cast<size_t>(Level), u'\t');
			Text += u"<a>\n";
			Text.append(static_cast<size_t>(Level) + 1, u'\t');
			Text += u"<s />\n";
		}
		for (int Level = Depth - 1; Level >= 0; --Level)
		{
			Text.append(static_cast<size_t>(Level), u'\t');
			Text += u"</a>\n";
		}
		return Text;
	}
}

TEST(FXmlFileDeep, MillionLevelDocumentLoadsLinksAndIsDestroyedOnANormalStack)
{
	constexpr int Depth = 1000000;
	const std::u16string Xml = DeepDocument(Depth);
	const FString Source(static_cast<int32>(Xml.size()), Xml.data());
	RunWithStackSize(NormalStack, [&Source, Depth]
	{
		FXmlFile File(Source, EConstructMethod::FromBuffer);
		ASSERT_TRUE(File.IsValid()) << File.GetLastError().ToUtf8();
		int Levels = 0;
		// The break at the deepest level skips the increment, so Levels ends one short of the
		// depth: for two levels it ends at 1.
		for (const FXmlNode* Node = File.GetRootNode(); Node != nullptr; ++Levels)
		{
			const TArray<FXmlNode*>& Children = Node->GetChildrenNodes();
			ASSERT_EQ(Children.Num(), Levels + 1 < Depth ? 2 : 1);
			EXPECT_EQ(Children[0]->GetTag(), FString(u"s"));
			if (Children.Num() == 1)
			{
				break;
			}
			ASSERT_EQ(Children[0]->GetNextNode(), Children[1]);
			ASSERT_EQ(Children[1]->GetNextNode(), nullptr);
			Node = Children[1];
		}
		EXPECT_EQ(Levels + 1, Depth);
		// Clearing inside the lambda keeps the destruction of the tree on the sized stack.
		File.Clear();
		EXPECT_FALSE(File.IsValid());
	});
}

TEST(FXmlFileDeep, MillionLevelMalformedDocumentFailsOnANormalStack)
{
	constexpr int Depth = 1000000;
	std::u16string Xml = DeepDocument(Depth);
	Xml.resize(Xml.size() - 4); // the root is never closed
	const FString Source(static_cast<int32>(Xml.size()), Xml.data());
	RunWithStackSize(NormalStack, [&Source]
	{
		FXmlFile File(Source, EConstructMethod::FromBuffer);
		EXPECT_FALSE(File.IsValid());
		EXPECT_EQ(File.GetLastError(), FString(u"Failed to parse the loaded document"));
	});
}

TEST(FXmlFileDeep, DeepTreeIsWrittenAndSavedOnASmallStack)
{
	constexpr int Depth = 5000;
	const std::u16string Xml = DeepDocument(Depth);
	FXmlFile File(FString(static_cast<int32>(Xml.size()), Xml.data()), EConstructMethod::FromBuffer);
	ASSERT_TRUE(File.IsValid());
	const std::u16string Expected = DeepDocumentText(Depth);

	FString Output;
	RunWithStackSize(SmallStack, [&File, &Output] { FXmlFile::WriteNodeHierarchy(*File.GetRootNode(), FString(), Output); });
	ASSERT_EQ(static_cast<size_t>(Output.Len()), Expected.size());
	// Compared as a bool because EXPECT_EQ would print both huge texts on a mismatch.
	EXPECT_TRUE(std::u16string_view(*Output, Output.Len()) == Expected);

	const std::filesystem::path Path = std::filesystem::temp_directory_path() / ("XmlDocumentDeep-" + std::to_string(getpid()) + ".xml");
	bool bSaved = false;
	RunWithStackSize(SmallStack, [&File, &Path, &bSaved] { bSaved = File.Save(FString::FromUtf8(Path.string())); });
	EXPECT_TRUE(bSaved);
	// The text is all ASCII, so its UTF-8 bytes equal its characters; the declaration line adds
	// 39.
	EXPECT_EQ(std::filesystem::file_size(Path), std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n").size() + Expected.size());

	// And the saved file loads back to the same depth.
	FXmlFile Again(FString::FromUtf8(Path.string()), EConstructMethod::FromFile);
	// Removed before the assertion, which would return early and leave the file behind.
	std::filesystem::remove(Path);
	ASSERT_TRUE(Again.IsValid());
	int Levels = 1;
	for (const FXmlNode* Node = Again.GetRootNode(); Node->GetChildrenNodes().Num() == 2; Node = Node->GetChildrenNodes()[1])
	{
		++Levels;
	}
	EXPECT_EQ(Levels, Depth);
}
