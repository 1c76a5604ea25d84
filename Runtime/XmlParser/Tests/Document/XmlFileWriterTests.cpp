#include "XmlDocumentTestSupport.h"
#include "XmlFileWriter.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
	const std::string Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

	std::string Render(const FXmlNode& Node, const FString& Indent = FString())
	{
		FString Output;
		FXmlFile::WriteNodeHierarchy(Node, Indent, Output);
		return Output.ToUtf8();
	}

	std::string ReadBytes(const std::filesystem::path& Path)
	{
		std::ifstream Stream(Path, std::ios::binary);
		std::ostringstream Bytes;
		Bytes << Stream.rdbuf();
		return Bytes.str();
	}

	class FXmlFileSave : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			Folder = std::filesystem::temp_directory_path() /
				("XmlDocumentSave-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
			std::filesystem::create_directories(Folder);
		}
		void TearDown() override { std::filesystem::remove_all(Folder); }

		std::filesystem::path Folder;
	};
}

TEST(FXmlFileWrite, RendersLoadedTreesByteForByte)
{
	struct FRow
	{
		const char16_t* Xml;
		const char* Expected;
	} const Rows[] = {
		{u"<root/>", "<root />\n"},
		{u"<a>text</a>", "<a>text</a>\n"},
		{u"<a k=\"v\" j='w'/>", "<a k=\"v\" j=\"w\" />\n"},
		{u"<r><a><b/></a><c>t</c></r>", "<r>\n\t<a>\n\t\t<b />\n\t</a>\n\t<c>t</c>\n</r>\n"},
		// An element with content and children writes only its children.
		{u"<a>text<b/>more</a>", "<a>\n\t<b />\n</a>\n"},
		// Content keeps its entity references and is not escaped again.
		{u"<a>x &amp; y &lt; &quot;</a>", "<a>x &amp; y &lt; &quot;</a>\n"},
		// Attribute values are decoded when read and escaped when written.
		{u"<a v=\"&amp;&quot;&apos;&lt;&gt;\"/>", "<a v=\"&amp;&quot;&apos;&lt;&gt;\" />\n"},
		{u"<a v='say\"hi\"'/>", "<a v=\"say&quot;hi&quot;\" />\n"},
		{u"<a v=\"&amp;amp;\"/>", "<a v=\"&amp;amp;\" />\n"},
		{u"<caf\u00E9 n=\"\u6771\u4EAC\">\U0001F600</caf\u00E9>", "<caf\xC3\xA9 n=\"\xE6\x9D\xB1\xE4\xBA\xAC\">\xF0\x9F\x98\x80</caf\xC3\xA9>\n"},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(FString(Row.Xml).ToUtf8());
		FXmlFile File(Row.Xml, EConstructMethod::FromBuffer);
		ASSERT_TRUE(File.IsValid());
		EXPECT_EQ(Render(*File.GetRootNode()), Row.Expected);
	}
}

TEST(FXmlFileWrite, EscapesAttributeValuesInOrderAndWritesContentUnchanged)
{
	FXmlFile File(u"<a/>", EConstructMethod::FromBuffer);
	FXmlNode& Root = *File.GetRootNode();
	Root.SetAttributes({FXmlAttribute(FString(u"v"), FString(u"& \" ' < > &amp;"))});
	Root.SetContent(u"<raw & \"unescaped\">");
	EXPECT_EQ(Render(Root), "<a v=\"&amp; &quot; &apos; &lt; &gt; &amp;amp;\"><raw & \"unescaped\"></a>\n");
}

TEST(FXmlFileWrite, IndentPrecedesEveryLineAndGrowsByOneTabPerLevel)
{
	FXmlFile File(u"<a><b><c/></b></a>", EConstructMethod::FromBuffer);
	EXPECT_EQ(Render(*File.GetRootNode(), u"\t\t"), "\t\t<a>\n\t\t\t<b>\n\t\t\t\t<c />\n\t\t\t</b>\n\t\t</a>\n");

	// Output is appended to.
	FString Output(u"before\n");
	FXmlFile::WriteNodeHierarchy(*File.GetRootNode()->GetFirstChildNode()->GetFirstChildNode(), FString(), Output);
	EXPECT_EQ(Output.ToUtf8(), "before\n<c />\n");
}

TEST(FXmlFileWrite, FollowsNextNodeAndTreatsANullFirstChildAsNoChildren)
{
	FXmlFile File(u"<r><a/><b/><c/></r>", EConstructMethod::FromBuffer);
	FXmlNode& Root = *File.GetRootNode();
	TArray<FXmlNode*>& Children = FXmlNodeFactory::Children(Root);

	// The chain from the first child decides what is written, not the array.
	FXmlNodeFactory::NextNode(*Children[0]) = Children[2];
	EXPECT_EQ(Render(Root), "<r>\n\t<a />\n\t<c />\n</r>\n");
	FXmlNodeFactory::NextNode(*Children[0]) = Children[1];

	Children.Insert(nullptr, 0);
	Root.SetContent(u"shown");
	EXPECT_EQ(Render(Root), "<r>shown</r>\n");
	Root.SetContent(u"");
	EXPECT_EQ(Render(Root), "<r />\n");
}

TEST(FXmlFileWrite, FormattedTextsStopAtAZeroButContentIsWrittenWhole)
{
	FXmlFile File(u"<a/>", EConstructMethod::FromBuffer);
	FXmlNode& Root = *File.GetRootNode();
	const TCHAR TagChars[] = {u't', 0, u'x'};
	const TCHAR ContentChars[] = {u'c', 0, u'd'};
	Root.AppendChildNode(FString(3, TagChars), FString(3, ContentChars));
	const std::string Written = Render(*Root.GetFirstChildNode());
	EXPECT_EQ(Written, std::string("<t>c\0d</t>\n", 11));
}

// Tags and values are copied in blocks of eight code units: a character that ends or changes the copy
// is found at every position of texts around the block size, and nothing after a zero is written.
TEST(FXmlFileWrite, FindsEveryEscapeAndZeroAtEveryPositionOfABlock)
{
	struct FSpecial
	{
		char16_t Char;
		const char* Escaped; // null: the text ends there
	} const Specials[] = {{u'&', "&amp;"}, {u'"', "&quot;"}, {u'\'', "&apos;"}, {u'<', "&lt;"}, {u'>', "&gt;"}, {0, nullptr}};
	FXmlFile File(u"<a/>", EConstructMethod::FromBuffer);
	FXmlNode& Root = *File.GetRootNode();
	for (int Length = 1; Length <= 26; ++Length)
	{
		for (const FSpecial& Special : Specials)
		{
			for (int Position = 0; Position < Length; ++Position)
			{
				std::u16string Text;
				std::string Before;
				for (int Index = 0; Index < Length; ++Index)
				{
					Text += Index == Position ? Special.Char : static_cast<char16_t>(u'a' + Index);
					Before += static_cast<char>('a' + Index);
				}
				const std::string Head = Before.substr(0, static_cast<size_t>(Position));
				const std::string Tail = Before.substr(static_cast<size_t>(Position) + 1);
				const std::string Value = Special.Escaped ? Head + Special.Escaped + Tail : Head;
				const FString Stored(static_cast<int32>(Text.size()), Text.data());
				SCOPED_TRACE("length " + std::to_string(Length) + " position " + std::to_string(Position) + " char " + std::to_string(Special.Char));

				Root.SetAttributes({FXmlAttribute(FString(u"v"), Stored)});
				EXPECT_EQ(Render(Root), "<a v=\"" + Value + "\" />\n");
				if (!Special.Escaped)
				{
					// A tag and an attribute name end at a zero too.
					Root.SetAttributes({FXmlAttribute(Stored, FString(u"x"))});
					EXPECT_EQ(Render(Root), "<a " + Head + "=\"x\" />\n");
				}
			}
		}
	}
}

// The room reserved for a text counts no escapes, so values that are mostly escapes outgrow it, in
// the middle of a value and more than once; what follows the growth must still be in place.
TEST(FXmlFileWrite, ValuesMadeOfEscapesOutgrowTheMeasuredRoom)
{
	struct FRow
	{
		int Nodes;
		int Repeats;
	} const Rows[] = {{1, 1}, {3, 100}, {40, 250}, {2, 20000}};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(std::to_string(Row.Nodes) + " nodes of " + std::to_string(Row.Repeats));
		FXmlFile File(u"<r/>", EConstructMethod::FromBuffer);
		FXmlNode& Root = *File.GetRootNode();
		std::u16string Value;
		std::string Escaped;
		for (int Index = 0; Index < Row.Repeats; ++Index)
		{
			Value += u"&<x\"";
			Escaped += "&amp;&lt;x&quot;";
		}
		std::string Expected = "<r>\n";
		for (int Index = 0; Index < Row.Nodes; ++Index)
		{
			Root.AppendChildNode(
				u"n", u"t", {FXmlAttribute(FString(u"a"), FString(static_cast<int32>(Value.size()), Value.data())), FXmlAttribute(u"b", u"plain")});
			Expected += "\t<n a=\"" + Escaped + "\" b=\"plain\">t</n>\n";
		}
		Expected += "</r>\n";
		FString Output(u"before");
		FXmlFile::WriteNodeHierarchy(Root, FString(), Output);
		EXPECT_EQ(Output.ToUtf8(), "before" + Expected);
		EXPECT_EQ(Output.Len(), static_cast<int32>(Output.ToUtf8().size()));

		File.GetRootNode()->SetContent(u"");
		const std::string Path = testing::TempDir() + "escapes-" + std::to_string(getpid()) + ".xml";
		ASSERT_TRUE(File.Save(FString::FromUtf8(Path)));
		EXPECT_EQ(ReadBytes(Path), Declaration + Expected);
		std::filesystem::remove(Path);
	}
}

TEST_F(FXmlFileSave, WritesTheDeclarationAndTheTree)
{
	struct FRow
	{
		const char16_t* Xml; // null: nothing loaded
		const char* Expected;
	} const Rows[] = {
		{nullptr, ""},
		{u"<root/>", "<root />\n"},
		{u"<r a=\"1\"><c>x</c><d><e/></d></r>", "<r a=\"1\">\n\t<c>x</c>\n\t<d>\n\t\t<e />\n\t</d>\n</r>\n"},
	};
	int Index = 0;
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Expected);
		FXmlFile File(Row.Xml ? FString(Row.Xml) : FString(u"<broken"), EConstructMethod::FromBuffer);
		const std::filesystem::path Path = Folder / ("out" + std::to_string(Index++) + ".xml");
		const FString Message = File.GetLastError();
		ASSERT_TRUE(File.Save(FString::FromUtf8(Path.string())));
		EXPECT_EQ(File.GetLastError(), Message);
		EXPECT_EQ(ReadBytes(Path), Declaration + Row.Expected);
	}
}

TEST_F(FXmlFileSave, SavedDocumentLoadsBackAndOverwritesTheFile)
{
	const std::filesystem::path Path = Folder / "doc.xml";
	std::ofstream(Path) << "old contents that are longer than the new ones, much longer";
	FXmlFile File(u"<r><a k=\"&lt;&amp;\">t</a></r>", EConstructMethod::FromBuffer);
	ASSERT_TRUE(File.Save(FString::FromUtf8(Path.string())));
	FXmlFile Again(FString::FromUtf8(Path.string()), EConstructMethod::FromFile);
	ASSERT_TRUE(Again.IsValid());
	EXPECT_EQ(Again.GetRootNode()->GetFirstChildNode()->GetAttribute(u"k"), FString(u"<&"));
	EXPECT_EQ(ReadBytes(Path), Declaration + "<r>\n\t<a k=\"&lt;&amp;\">t</a>\n</r>\n");
}

TEST_F(FXmlFileSave, ReportsUnwritablePathWithQuotedPath)
{
	const std::string Paths[] = {(Folder / "missing" / "out.xml").string(), Folder.string(), ""};
	for (const std::string& Utf8Path : Paths)
	{
		SCOPED_TRACE(Utf8Path);
		FXmlFile File(u"<a/>", EConstructMethod::FromBuffer);
		const FString Path = FString::FromUtf8(Utf8Path);
		EXPECT_FALSE(File.Save(Path));
		EXPECT_EQ(File.GetLastError(), FString(u"Failed to save the file\"") + Path + FString(u"\""));
		EXPECT_TRUE(File.IsValid());
	}
}

TEST_F(FXmlFileSave, TreeWhoseTextWouldNotFitAStringIsAFailedSave)
{
	// The indentation grows with the square of the depth: 47,000 levels need more than 2^31 characters.
	constexpr int Depth = 47000;
	std::u16string Xml;
	for (int Level = 0; Level < Depth; ++Level)
	{
		Xml += u"<a>";
	}
	for (int Level = 0; Level < Depth; ++Level)
	{
		Xml += u"</a>";
	}
	FXmlFile File(FString(static_cast<int32>(Xml.size()), Xml.data()), EConstructMethod::FromBuffer);
	ASSERT_TRUE(File.IsValid());
	const std::filesystem::path Path = Folder / "deep.xml";
	const FString SavePath = FString::FromUtf8(Path.string());
	EXPECT_FALSE(File.Save(SavePath));
	EXPECT_EQ(File.GetLastError(), FString(u"Failed to save the file\"") + SavePath + FString(u"\""));
	EXPECT_FALSE(std::filesystem::exists(Path));
	EXPECT_TRUE(File.IsValid());
}

// The host encodes a saved text into one byte array with a 32-bit count. Save hands the last step its
// measured UTF-8 length, so the limit is reached here with made-up lengths instead of gigabytes: the
// last two rows are a root holding 715,827,866 and 715,827,867 copies of a three-byte character, with
// the declaration and "<r>", "</r>" and a line feed around them.
TEST_F(FXmlFileSave, TextWhoseUtf8FormWouldNotFitAByteArrayIsRefused)
{
	struct FRow
	{
		int64 Utf8Length;
		bool bSaved;
	} const Rows[] = {
		{13, true},
		{XmlFileWriter::MaxSaveBytes, true},
		{XmlFileWriter::MaxSaveBytes + 1, false},
		{int64(3) * 715827866 + 47, true},
		{int64(3) * 715827867 + 47, false},
	};
	const std::u16string Text = u"<r>\u4E2D\u4E2D</r>\n";
	int Index = 0;
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Utf8Length);
		const std::filesystem::path Path = Folder / ("out" + std::to_string(Index++) + ".xml");
		const FString SavePath = FString::FromUtf8(Path.string());
		EXPECT_EQ(XmlFileWriter::SaveUtf8(TStringView<TCHAR>(Text.data(), static_cast<int32>(Text.size())), Row.Utf8Length, *SavePath), Row.bSaved);
		EXPECT_EQ(std::filesystem::exists(Path), Row.bSaved);
		if (Row.bSaved)
		{
			EXPECT_EQ(ReadBytes(Path), "<r>\xE4\xB8\xAD\xE4\xB8\xAD</r>\n");
		}
	}
}
