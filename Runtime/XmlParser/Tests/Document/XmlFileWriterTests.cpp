#include "XmlDocumentTestSupport.h"
#include "XmlFileWriter.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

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
		// An element with content and children writes its content on its opening line, before them,
		// where it is read back.
		{u"<a>text<b/>more</a>", "<a>text more\n\t<b />\n</a>\n"},
		{u"<r><a>x<b>y<c/></b></a></r>", "<r>\n\t<a>x\n\t\t<b>y\n\t\t\t<c />\n\t\t</b>\n\t</a>\n</r>\n"},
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

// The text of an element that also has children (the document's own example, and text after a
// child, which the loader joins to it) is saved before the children and reads back whole.
TEST_F(FXmlFileSave, TextBesideChildrenIsSavedAndReadsBack)
{
	const std::filesystem::path Path = Folder / "mixed.xml";
	FXmlFile File(u"<root><container>Some Text<child></child>and more</container></root>", EConstructMethod::FromBuffer);
	ASSERT_TRUE(File.IsValid());
	ASSERT_TRUE(File.Save(FString::FromUtf8(Path.string()))) << File.GetLastError().ToUtf8();
	EXPECT_EQ(ReadBytes(Path), Declaration + "<root>\n\t<container>Some Text and more\n\t\t<child />\n\t</container>\n</root>\n");
	FXmlFile Again(FString::FromUtf8(Path.string()), EConstructMethod::FromFile);
	ASSERT_TRUE(Again.IsValid());
	const FXmlNode* Container = Again.GetRootNode()->GetFirstChildNode();
	EXPECT_EQ(Container->GetContent(), FString(u"Some Text and more"));
	ASSERT_NE(Container->GetFirstChildNode(), nullptr);
	EXPECT_EQ(Container->GetFirstChildNode()->GetTag(), FString(u"child"));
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

namespace
{
	// The default texts of what a refused save says is wrong.
	const char* const LessThan = "a '<' begins markup (write &lt; for it, or set the text with SetPlainText)";
	const char* const GreaterThan = "a '>' that is not inside double quotes is read as markup (write &gt; for it)";
	const char* const SlashGreaterThan = "\"/>\" is read as markup (write /&gt; for it)";
	const char* const CdataEnd = "\"]]>\" is not allowed in XML text (write ]]&gt; for it)";
	const char* const BareAmpersand = "an '&' begins no reference such as &amp;, &#38; or &#x26; (write &amp; for a plain '&')";
	const char* const BadCharacterReference = "a character reference names a character that XML does not allow";
	const char* const LineBreak = "a line break ends the value when it is read";
	const char* const ControlCharacter = "a control character that XML does not allow (only tab, line feed and carriage return are)";
	const char* const UnpairedSurrogate = "an unpaired surrogate, which UTF-8 cannot hold";
	const char* const NonCharacter = "U+FFFE or U+FFFF, which XML does not allow";
	const char* const DecodedReference = "&lt;, &gt; and &apos; in a value read back as '<', '>' and '''";
	const char* const NameRule = "(a letter, '_' or ':' first, then letters, digits, '-', '.', '_' or ':')";

	FString Chars(std::initializer_list<char16_t> Units)
	{
		return FString(static_cast<int32>(Units.size()), Units.begin());
	}

	// One edit of a loaded document "<r/>": a child appended with this tag, content and attribute.
	struct FEdit
	{
		FString Tag;
		FString Content;
		FString AttributeName = FString(); // empty with an empty value: no attribute
		FString AttributeValue = FString();

		void ApplyTo(FXmlFile& File) const
		{
			TArray<FXmlAttribute> Attributes;
			if (!AttributeName.IsEmpty() || !AttributeValue.IsEmpty())
			{
				Attributes.Add(FXmlAttribute(AttributeName, AttributeValue));
			}
			File.GetRootNode()->AppendChildNode(Tag, Content, Attributes);
		}
	};

	std::string ContentMessage(const char* Tag, const char* Reason, int Position)
	{
		return std::string("Element \"") + Tag + "\" holds text that cannot be read back: " + Reason + " at character " + std::to_string(Position);
	}

	std::string ValueMessage(const char* Tag, const char* Attribute, const char* Reason, int Position)
	{
		return std::string("Element \"") + Tag + "\" cannot be saved: the value of its attribute \"" + Attribute + "\" cannot be read back: " + Reason +
			" at character " + std::to_string(Position);
	}

	std::string TagMessage(const std::string& Tag)
	{
		return "Element \"" + Tag + "\" cannot be saved: its name is not an XML name " + NameRule;
	}

	std::string AttributeNameMessage(const char* Tag, const std::string& Attribute)
	{
		return std::string("Element \"") + Tag + "\" cannot be saved: its attribute \"" + Attribute + "\" has a name that is not an XML name " + NameRule;
	}
}

// A save that would write what does not read back as the same tree writes nothing: the old file stays
// byte for byte, no temporary is left beside it, and the message names the element and the fault.
TEST_F(FXmlFileSave, RefusesWhatWouldNotReadBackAndKeepsTheOldFile)
{
	struct FRow
	{
		FEdit Edit;
		std::string Message;
	} const Rows[] = {
		// Text: the edits, then each fault at its position (1-based code units).
		{{u"b", u"1 < 2 & 3 > 2"}, ContentMessage("b", LessThan, 3)},
		{{u"b", u"R&D </r> <x>"}, ContentMessage("b", BareAmpersand, 2)},
		{{u"b", u"<"}, ContentMessage("b", LessThan, 1)},
		{{u"b", u"x<>y"}, ContentMessage("b", LessThan, 2)},
		{{u"b", u"> a"}, ContentMessage("b", GreaterThan, 1)},
		{{u"b", u"a>b"}, ContentMessage("b", GreaterThan, 2)},
		// A quote that begins a word opens no quotes; after a line break none are open.
		{{u"b", u"say \"a > b\""}, ContentMessage("b", GreaterThan, 8)},
		{{u"b", u"x\"a\n>"}, ContentMessage("b", GreaterThan, 5)},
		{{u"b", u"x\"a\" >"}, ContentMessage("b", GreaterThan, 6)},
		{{u"b", u"x\"a/>"}, ContentMessage("b", SlashGreaterThan, 4)},
		{{u"b", u"/>"}, ContentMessage("b", SlashGreaterThan, 1)},
		{{u"b", u"x\"]]>"}, ContentMessage("b", CdataEnd, 3)},
		{{u"b", u"&"}, ContentMessage("b", BareAmpersand, 1)},
		{{u"b", u"a & b"}, ContentMessage("b", BareAmpersand, 3)},
		{{u"b", u"&amp"}, ContentMessage("b", BareAmpersand, 1)},
		{{u"b", u"&amp ;"}, ContentMessage("b", BareAmpersand, 1)},
		{{u"b", u"&;"}, ContentMessage("b", BareAmpersand, 1)},
		{{u"b", u"&1a;"}, ContentMessage("b", BareAmpersand, 1)},
		{{u"b", u"&#;"}, ContentMessage("b", BareAmpersand, 1)},
		{{u"b", u"&#x;"}, ContentMessage("b", BareAmpersand, 1)},
		{{u"b", u"&#12a;"}, ContentMessage("b", BareAmpersand, 1)},
		{{u"b", u"&#X41;"}, ContentMessage("b", BareAmpersand, 1)},
		{{u"b", u"ok &#65"}, ContentMessage("b", BareAmpersand, 4)},
		{{u"b", u"&#0;"}, ContentMessage("b", BadCharacterReference, 1)},
		{{u"b", u"&#xD800;"}, ContentMessage("b", BadCharacterReference, 1)},
		{{u"b", u"&#x110000;"}, ContentMessage("b", BadCharacterReference, 1)},
		{{u"b", u"&#99999999999999999999;"}, ContentMessage("b", BadCharacterReference, 1)},
		{{u"b", Chars({u'a', 1, u'b'})}, ContentMessage("b", ControlCharacter, 2)},
		{{u"b", Chars({u'a', 0, u'b'})}, ContentMessage("b", ControlCharacter, 2)},
		{{u"b", Chars({u'a', 0xD800, u'b'})}, ContentMessage("b", UnpairedSurrogate, 2)},
		{{u"b", Chars({u'a', 0xDC00})}, ContentMessage("b", UnpairedSurrogate, 2)},
		{{u"b", Chars({u'a', 0xFFFF})}, ContentMessage("b", NonCharacter, 2)},
		// Found inside and after a block of eight code units as well.
		{{u"b", u"abcdefghijklmno<"}, ContentMessage("b", LessThan, 16)},
		{{u"b", u"abcdefgh & more"}, ContentMessage("b", BareAmpersand, 10)},
		// Names.
		{{u"bad name", u""}, TagMessage("bad name")},
		{{u"", u"t"}, TagMessage("")},
		{{u"1a", u""}, TagMessage("1a")},
		{{u"-a", u""}, TagMessage("-a")},
		{{u"a<b", u""}, TagMessage("a<b")},
		{{u"a=b", u""}, TagMessage("a=b")},
		{{u"a/", u""}, TagMessage("a/")},
		{{Chars({u'a', 0xD800}), u""}, TagMessage("a\xEF\xBF\xBD")},
		{{u"b", u"", u"a b", u"v"}, AttributeNameMessage("b", "a b")},
		{{u"b", u"", u"", u"v"}, AttributeNameMessage("b", "")},
		{{u"b", u"", u"9", u"v"}, AttributeNameMessage("b", "9")},
		{{u"b", u"", u"a\"", u"v"}, AttributeNameMessage("b", "a\"")},
		// Values.
		{{u"b", u"", u"k", u"a\nb"}, ValueMessage("b", "k", LineBreak, 2)},
		{{u"b", u"", u"k", u"a\rb"}, ValueMessage("b", "k", LineBreak, 2)},
		{{u"b", u"", u"k", Chars({u'x', 0, u'y'})}, ValueMessage("b", "k", ControlCharacter, 2)},
		{{u"b", u"", u"k", Chars({u'x', 0x1B})}, ValueMessage("b", "k", ControlCharacter, 2)},
		{{u"b", u"", u"k", Chars({0xDBFF, u'x'})}, ValueMessage("b", "k", UnpairedSurrogate, 1)},
		{{u"b", u"", u"k", Chars({u'x', 0xFFFE})}, ValueMessage("b", "k", NonCharacter, 2)},
		{{u"b", u"", u"k", u"&lt;"}, ValueMessage("b", "k", DecodedReference, 1)},
		{{u"b", u"", u"k", u"a &gt;"}, ValueMessage("b", "k", DecodedReference, 3)},
		{{u"b", u"", u"k", u"abcdefgh&apos;"}, ValueMessage("b", "k", DecodedReference, 9)},
	};
	const std::string Old = "old contents, kept byte for byte\n";
	const std::filesystem::path Path = Folder / "doc.xml";
	const FString SavePath = FString::FromUtf8(Path.string());
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Message);
		std::ofstream(Path, std::ios::binary) << Old;
		FXmlFile File(u"<r/>", EConstructMethod::FromBuffer);
		Row.Edit.ApplyTo(File);
		EXPECT_FALSE(File.Save(SavePath));
		EXPECT_EQ(File.GetLastError().ToUtf8(), Row.Message);
		EXPECT_EQ(ReadBytes(Path), Old);
		EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder), std::filesystem::directory_iterator()), 1);
		EXPECT_TRUE(File.IsValid());
	}
}

// What reads back as itself is written byte for byte as before the check, and loads as the same
// tree; blanks in text are merged as the reader always merges them.
TEST_F(FXmlFileSave, WritesWhatReadsBackByteForByte)
{
	struct FRow
	{
		FEdit Edit;
		const char* Line;         // the child's line, without its tab and line feed
		const char16_t* Reloaded; // the content that loads back, when not the one set
	} const Rows[] = {
		// A '>' inside quotes that open within a word stays text, as do blanks (kept as they are).
		{{u"b", u"a x\"b >  c\" d"}, "<b>a x\"b >  c\" d</b>", nullptr},
		{{u"b", u"x\"]> y"}, "<b>x\"]> y</b>", nullptr},
		{{u"b", u"&amp; &lt; &#38; &#x26; &nbsp; &a.b-c:d;"}, nullptr, nullptr},
		{{u"b", u"&#x10FFFF; &#9; &#1114111;"}, nullptr, nullptr},
		{{u"b", u"a/b / // ]] x\"]>\""}, nullptr, nullptr},
		{{u"b", u"it's = ? ! ; \U0001F600 \u00E9"}, nullptr, nullptr},
		{{u"b", u"two  spaces\tand\nlines\r\n"}, "<b>two  spaces\tand\nlines\r\n</b>", u"two spaces and lines"},
		{{u"b", u"  "}, "<b>  </b>", u""},
		{{u"a:b", u"", u"_x", u"v"}, "<a:b _x=\"v\" />", nullptr},
		{{u"\u00E9t\u00E9-1.2", u"", u"\U00010000\u00B7", u"v"}, "<\xC3\xA9t\xC3\xA9-1.2 \xF0\x90\x80\x80\xC2\xB7=\"v\" />", nullptr},
		{{u"b", u"", u"k", u"/> \"'<>& \t &quot; &amp;lt;"}, "<b k=\"/&gt; &quot;&apos;&lt;&gt;&amp; \t &amp;quot; &amp;amp;lt;\" />", nullptr},
		{{u"b", u"", u"k", u"  blanks  "}, "<b k=\"  blanks  \" />", nullptr},
		{{u"b", u"", u"k", u"abcdefgh\U0001F600&&lt"}, "<b k=\"abcdefgh\xF0\x9F\x98\x80&amp;&amp;lt\" />", nullptr},
	};
	const std::filesystem::path Path = Folder / "doc.xml";
	const FString SavePath = FString::FromUtf8(Path.string());
	for (const FRow& Row : Rows)
	{
		const std::string Content = Row.Edit.Content.ToUtf8();
		SCOPED_TRACE(Row.Line ? Row.Line : Content);
		FXmlFile File(u"<r/>", EConstructMethod::FromBuffer);
		Row.Edit.ApplyTo(File);
		const FString Message = File.GetLastError();
		ASSERT_TRUE(File.Save(SavePath)) << File.GetLastError().ToUtf8();
		EXPECT_EQ(File.GetLastError(), Message);
		const std::string Line = Row.Line ? Row.Line : "<b>" + Content + "</b>";
		EXPECT_EQ(ReadBytes(Path), Declaration + "<r>\n\t" + Line + "\n</r>\n");

		FXmlFile Again(SavePath, EConstructMethod::FromFile);
		ASSERT_TRUE(Again.IsValid());
		const FXmlNode& Child = *Again.GetRootNode()->GetFirstChildNode();
		EXPECT_EQ(Child.GetTag(), Row.Edit.Tag);
		EXPECT_EQ(Child.GetContent(), Row.Reloaded ? FString(Row.Reloaded) : Row.Edit.Content);
		if (!Row.Edit.AttributeName.IsEmpty())
		{
			ASSERT_EQ(Child.GetAttributes().Num(), 1);
			EXPECT_EQ(Child.GetAttributes()[0], FXmlAttribute(Row.Edit.AttributeName, Row.Edit.AttributeValue));
		}
	}
}

// The first fault in writing order is the one reported, and nothing of the tree is written.
TEST_F(FXmlFileSave, ReportsTheFirstFaultInWritingOrder)
{
	FXmlFile File(u"<r><a>fine</a><b><c k=\"v\">one</c></b></r>", EConstructMethod::FromBuffer);
	FXmlNode& B = *File.GetRootNode()->FindChildNode(u"b");
	B.FindChildNode(u"c")->SetContent(u"1 & 2");
	B.AppendChildNode(u"d e", u"");
	File.GetRootNode()->AppendChildNode(u"f", u"<");
	const std::filesystem::path Path = Folder / "doc.xml";
	EXPECT_FALSE(File.Save(FString::FromUtf8(Path.string())));
	EXPECT_EQ(File.GetLastError().ToUtf8(), ContentMessage("c", BareAmpersand, 3));
	EXPECT_FALSE(std::filesystem::exists(Path));
}

// Texts are checked and copied in blocks of up to sixty-four code units, the last ones of a text in
// blocks that overlap, and units from U+8000 on are looked at again in their block: a fault is found
// at every position of texts around the block sizes, among plain letters and among such units, a
// text without one is written unit for unit, and a surrogate pair is taken whole across a block's end.
TEST_F(FXmlFileSave, FindsEveryFaultOfATextAtEveryPositionOfABlock)
{
	std::vector<int> Lengths;
	for (int Length = 1; Length <= 40; ++Length)
	{
		Lengths.push_back(Length);
	}
	for (const int Length : {63, 64, 65, 95, 96, 97, 127, 128, 129, 131, 150, 160})
	{
		Lengths.push_back(Length);
	}
	struct FFault
	{
		char16_t Char;
		const char* Reason;
	} const Faults[] = {
		{u'<', LessThan}, {u'>', GreaterThan}, {u'&', BareAmpersand}, {1, ControlCharacter}, {0xDC00, UnpairedSurrogate}, {0xFFFE, NonCharacter}};
	const FString Path = FString::FromUtf8((Folder / "doc.xml").string());
	for (const char16_t Filler : {u'a', u'\u9000', u'\uFFFD'})
	{
		for (const int Length : Lengths)
		{
			std::u16string Plain;
			for (int Index = 0; Index < Length; ++Index)
			{
				Plain += Index % 2 ? Filler : static_cast<char16_t>(u'b' + Index % 25);
			}
			const FString PlainText(Length, Plain.data());
			FXmlFile Saved(u"<r/>", EConstructMethod::FromBuffer);
			Saved.GetRootNode()->SetContent(PlainText);
			ASSERT_TRUE(Saved.Save(Path)) << Saved.GetLastError().ToUtf8();
			ASSERT_EQ(ReadBytes(Folder / "doc.xml"), Declaration + "<r>" + PlainText.ToUtf8() + "</r>\n") << "length " << Length;

			for (const FFault& Fault : Faults)
			{
				for (int Position = 0; Position < Length; ++Position)
				{
					std::u16string Text(static_cast<size_t>(Length), Filler);
					Text[static_cast<size_t>(Position)] = Fault.Char;
					SCOPED_TRACE("filler " + std::to_string(Filler) + " length " + std::to_string(Length) + " position " + std::to_string(Position) + " char " +
						std::to_string(Fault.Char));
					FXmlFile File(u"<r/>", EConstructMethod::FromBuffer);
					File.GetRootNode()->SetContent(FString(Length, Text.data()));
					ASSERT_FALSE(File.Save(Path));
					ASSERT_EQ(File.GetLastError().ToUtf8(), ContentMessage("r", Fault.Reason, Position + 1));
				}
			}
		}
	}

	// A pair across the end of the first block, and one whose low half is missing there.
	std::u16string Text(15, u'a');
	FXmlFile File(u"<r/>", EConstructMethod::FromBuffer);
	File.GetRootNode()->SetContent(FString(static_cast<int32>(Text.size()) + 3, (Text + u"\U0001F600b").data()));
	EXPECT_TRUE(File.Save(Path)) << File.GetLastError().ToUtf8();
	File.GetRootNode()->SetContent(FString(static_cast<int32>(Text.size()) + 2,
		(Text +
			u"\xD83D"
			u"b")
			.data()));
	EXPECT_FALSE(File.Save(Path));
	EXPECT_EQ(File.GetLastError().ToUtf8(), ContentMessage("r", UnpairedSurrogate, 16));
}
