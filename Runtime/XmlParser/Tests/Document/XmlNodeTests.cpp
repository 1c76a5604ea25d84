#include "CoreTestThreads.h"
#include "CoreWorkers.h"
#include "XmlDocumentTestSupport.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <unistd.h>

namespace
{
	// A document loaded from inline XML, so a case is one line of input.
	class FXmlNodeTest : public ::testing::Test
	{
	protected:
		FXmlNode& Load(const char16_t* Xml)
		{
			EXPECT_TRUE(File.LoadFile(FString(Xml), EConstructMethod::FromBuffer)) << File.GetLastError().ToUtf8();
			return *File.GetRootNode();
		}

		FXmlFile File{FString(), EConstructMethod::FromBuffer};
	};
}

TEST_F(FXmlNodeTest, ChildlessNodeHasNoFirstChildAndEmptyChildren)
{
	const FXmlNode& Root = Load(u"<a/>");
	EXPECT_EQ(Root.GetFirstChildNode(), nullptr);
	EXPECT_TRUE(Root.GetChildrenNodes().IsEmpty());
	EXPECT_EQ(Root.GetNextNode(), nullptr);
}

TEST_F(FXmlNodeTest, FindChildNodeMatchesTagsIgnoringCaseWithEqualLength)
{
	FXmlNode& Root = Load(u"<r><Item k=\"1\"/><item k=\"2\"/><itemx/><b/></r>");
	struct FRow
	{
		const char16_t* Tag;
		const char16_t* ExpectedKey; // null: no match
	} const Rows[] = {
		{u"item", u"1"},
		{u"ITEM", u"1"},
		{u"ite", nullptr},
		{u"items", nullptr},
		{u"missing", nullptr},
		{u"", nullptr},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(FString(Row.Tag).ToUtf8());
		const FXmlNode* Found = static_cast<const FXmlNode&>(Root).FindChildNode(FString(Row.Tag));
		EXPECT_EQ(Root.FindChildNode(FString(Row.Tag)), Found);
		if (Row.ExpectedKey == nullptr)
		{
			EXPECT_EQ(Found, nullptr);
		}
		else
		{
			ASSERT_NE(Found, nullptr);
			EXPECT_EQ(Found->GetAttribute(u"k"), FString(Row.ExpectedKey));
		}
	}
}

TEST_F(FXmlNodeTest, EmptyTagMatchesOnlyEmptyTags)
{
	FXmlNode& Root = Load(u"<r a=\"1\" =\"empty\"/>");
	Root.AppendChildNode(u"x", u"");
	Root.AppendChildNode(u"", u"unnamed");
	const FXmlNode* Found = Root.FindChildNode(FString());
	ASSERT_NE(Found, nullptr);
	EXPECT_EQ(Found->GetContent(), FString(u"unnamed"));
	EXPECT_EQ(Root.GetAttribute(FString()), FString(u"empty"));
}

TEST_F(FXmlNodeTest, FindChildNodeSkipsNullEntries)
{
	FXmlNode& Root = Load(u"<r><a/></r>");
	TArray<FXmlNode*>& Children = FXmlNodeFactory::Children(Root);
	Children.Insert(nullptr, 0);
	EXPECT_EQ(Root.FindChildNode(u"a"), Children[1]);
	EXPECT_EQ(Root.FindChildNode(u"b"), nullptr);
}

TEST_F(FXmlNodeTest, GetAttributeReturnsFirstMatchOrEmpty)
{
	const FXmlNode& Root = Load(u"<a k=\"first\" K=\"second\" other=\"x\"/>");
	EXPECT_EQ(Root.GetAttribute(u"k"), FString(u"first"));
	EXPECT_EQ(Root.GetAttribute(u"OTHER"), FString(u"x"));
	EXPECT_TRUE(Root.GetAttribute(u"none").IsEmpty());
	EXPECT_TRUE(Root.GetAttribute(u"").IsEmpty());
}

TEST_F(FXmlNodeTest, SetContentAndSetAttributesReplaceAndTolerateSelfAssignment)
{
	FXmlNode& Root = Load(u"<a k=\"1\" j=\"2\">text</a>");
	Root.SetContent(Root.GetContent());
	EXPECT_EQ(Root.GetContent(), FString(u"text"));
	Root.SetAttributes(Root.GetAttributes());
	ASSERT_EQ(Root.GetAttributes().Num(), 2);
	EXPECT_EQ(Root.GetAttributes()[1].GetValue(), FString(u"2"));

	Root.SetContent(u"other");
	Root.SetAttributes({FXmlAttribute(FString(u"z"), FString(u"9"))});
	EXPECT_EQ(Root.GetContent(), FString(u"other"));
	ASSERT_EQ(Root.GetAttributes().Num(), 1);
	EXPECT_EQ(Root.GetAttribute(u"z"), FString(u"9"));
	EXPECT_TRUE(Root.GetAttribute(u"k").IsEmpty());
}

TEST_F(FXmlNodeTest, AppendChildNodeCopiesAndLinksAfterTheLastChild)
{
	FXmlNode& Root = Load(u"<r/>");
	Root.AppendChildNode(u"only", u"c1");
	ASSERT_EQ(Root.GetChildrenNodes().Num(), 1);
	EXPECT_EQ(Root.GetFirstChildNode()->GetNextNode(), nullptr);

	Root.AppendChildNode(u"second", u"");
	const TArray<FXmlAttribute> Attributes = {FXmlAttribute(FString(u"a"), FString(u"v"))};
	Root.AppendChildNode(u"third", u"c3", Attributes);

	const TArray<FXmlNode*>& Children = Root.GetChildrenNodes();
	ASSERT_EQ(Children.Num(), 3);
	EXPECT_EQ(Children[0]->GetNextNode(), Children[1]);
	EXPECT_EQ(Children[1]->GetNextNode(), Children[2]);
	EXPECT_EQ(Children[2]->GetNextNode(), nullptr);
	EXPECT_EQ(Children[2]->GetTag(), FString(u"third"));
	EXPECT_EQ(Children[2]->GetContent(), FString(u"c3"));
	EXPECT_EQ(Children[2]->GetAttributes(), Attributes);
	EXPECT_TRUE(Children[2]->GetChildrenNodes().IsEmpty());
}

TEST_F(FXmlNodeTest, DeleteKeepsTheNodeButRemovesItsSubtree)
{
	FXmlNode& Root = Load(u"<r k=\"v\">text<a><b/><c><d/></c></a><e/></r>");
	// A node added by editing, with a child of its own, goes with the loaded ones.
	Root.FindChildNode(u"a")->AppendChildNode(u"added", u"");
	FXmlNodeFactory::Children(*Root.FindChildNode(u"a")).Last()->AppendChildNode(u"below", u"");
	FXmlNodeFactory::DeleteChildren(Root, FXmlFileTestAccess::NodePool(File));
	EXPECT_TRUE(Root.GetChildrenNodes().IsEmpty());
	EXPECT_EQ(Root.GetTag(), FString(u"r"));
	EXPECT_EQ(Root.GetContent(), FString(u"text"));
	EXPECT_EQ(Root.GetAttribute(u"k"), FString(u"v"));

	// A leaf: nothing changes.
	FXmlNodeFactory::DeleteChildren(Root, FXmlFileTestAccess::NodePool(File));
	EXPECT_EQ(Root.GetTag(), FString(u"r"));
}

TEST_F(FXmlNodeTest, DeleteOfADeepChainUsesNoCallPerLevel)
{
	constexpr int Depth = 200000;
	std::u16string Xml;
	for (int Level = 0; Level < Depth; ++Level)
	{
		Xml += u"<n>";
	}
	for (int Level = 0; Level < Depth; ++Level)
	{
		Xml += u"</n>";
	}
	FXmlNode& Root = Load(Xml.c_str());
	// A small stack would overflow at once if Delete went one call per level.
	RunWithStackSize(64 * 1024, [this, &Root] { FXmlNodeFactory::DeleteChildren(Root, FXmlFileTestAccess::NodePool(File)); });
	EXPECT_TRUE(Root.GetChildrenNodes().IsEmpty());

	// The same chain of nodes made one by one, as editing makes them, goes the same way.
	FXmlNode* Last = &Root;
	for (int Level = 0; Level < Depth; ++Level)
	{
		Last->AppendChildNode(u"n", u"");
		Last = FXmlNodeFactory::Children(*Last).Last();
	}
	RunWithStackSize(64 * 1024, [&Root] { FXmlNodeFactory::DeleteChildren(Root, nullptr); });
	EXPECT_TRUE(Root.GetChildrenNodes().IsEmpty());
}

TEST(FXmlNodeLeaks, BuildingEditingAndDestroyingTreesReleasesEverything)
{
	const char16_t* const Documents[] = {
		u"<r/>",
		u"<r a=\"1\" b='2'>x<c>y z</c><d/></r>",
		u"<r><a><b><c><d>deep</d></c></b></a><e f=\"&amp;&lt;\"/></r>",
		u"<r><a></r>", // malformed: the partial tree is destroyed
	};
	for (const char16_t* Xml : Documents)
	{
		SCOPED_TRACE(FString(Xml).ToUtf8());
		const FString Source(Xml);
		FLiveBlockCounter Counter;
		{
			FXmlFile File(Source, EConstructMethod::FromBuffer);
			if (FXmlNode* Root = File.GetRootNode())
			{
				Root->AppendChildNode(u"added", u"content", {FXmlAttribute(FString(u"k"), FString(u"v"))});
				Root->SetContent(u"changed");
			}
			File.LoadFile(Source, EConstructMethod::FromBuffer);
		}
		EXPECT_EQ(Counter.LiveBlocks(), 0);
	}
}

namespace
{
	// "<r>" and Count empty elements "<e/>" (each "<e>" with an unclosed "<open>" inside when bMalformed
	// for the last), then "</r>".
	FString FlatDocument(int32 Count, bool bMalformed)
	{
		FString Xml(u"<r>");
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Xml += Index + 1 == Count && bMalformed ? u"<e><open>" : u"<e/>";
		}
		Xml += u"</r>";
		return Xml;
	}

	int64 CountNodes(const FXmlNode& Root)
	{
		int64 Count = 0;
		std::vector<const FXmlNode*> Pending{&Root};
		while (!Pending.empty())
		{
			const FXmlNode* Node = Pending.back();
			Pending.pop_back();
			++Count;
			for (const FXmlNode* Child : Node->GetChildrenNodes())
			{
				Pending.push_back(Child);
			}
		}
		return Count;
	}
}

// A loaded tree keeps its nodes in slabs (28 nodes in the first); nodes added by editing, and trees
// handed over, are blocks of their own. Whatever the mix, discarding the tree releases every block
// once: a node taken for the wrong kind is a bad free or a leak (the sanitizer build reports both).
TEST(FXmlNodeLeaks, LoadedTreesWithAddedNodesReleaseEverything)
{
	struct FCase
	{
		int32 Elements;
		bool bMalformed;
	};
	const FCase Cases[] = {{0, false}, {26, false}, {27, false}, {28, false}, {5000, false}, {27, true}, {28, true}, {5000, true}};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Elements);
		SCOPED_TRACE(Case.bMalformed);
		const FString Source = FlatDocument(Case.Elements, Case.bMalformed);
		FLiveBlockCounter Counter;
		{
			FXmlFile File(Source, EConstructMethod::FromBuffer);
			ASSERT_EQ(File.IsValid(), !Case.bMalformed);
			if (FXmlNode* Root = File.GetRootNode())
			{
				// Added under the root, the first, a middle and the last loaded element, and under an added node.
				Root->AppendChildNode(u"added", u"to the root");
				const TArray<FXmlNode*>& Children = Root->GetChildrenNodes();
				int64 Added = 1;
				if (Case.Elements > 0)
				{
					for (const int32 Index : {0, Case.Elements / 2, Case.Elements - 1})
					{
						Children[Index]->AppendChildNode(u"added", u"", {FXmlAttribute(FString(u"k"), FString(u"v"))});
						++Added;
					}
				}
				Children.Last()->AppendChildNode(u"below", u"an added node");
				++Added;
				// A tree built from tokens apart from any load (its nodes made one by one), handed to the document.
				FXmlFile Staged;
				const TArray<FString> Tokens = {u"<", u"apart", u">", u"<", u"inner", u"/>", u"</", u"apart", u">"};
				FXmlNode* Apart = FXmlFileTestAccess::CreateRootNode(Staged, Tokens);
				ASSERT_NE(Apart, nullptr);
				FXmlFileTestAccess::AdoptTree(File, Apart);
				Added += 2;
				EXPECT_EQ(CountNodes(*Root), 1 + Case.Elements + Added);

				// The tree moves to another document, which discards it; the first one loads again.
				FXmlFile Other(std::move(File));
				EXPECT_FALSE(File.IsValid());
				Other.Clear();
				EXPECT_TRUE(File.LoadFile(Source, EConstructMethod::FromBuffer));
				File.GetRootNode()->AppendChildNode(u"added", u"");
			}
		}
		EXPECT_EQ(Counter.LiveBlocks(), 0);
	}
}

TEST(FXmlNodeEscapeText, EscapesWhatWouldNotReadBack)
{
	struct FRow
	{
		FString Text;
		const char16_t* Escaped;
	} const Rows[] = {
		{u"", u""},
		{u"plain words", u"plain words"},
		{u"1 < 2 & 3 > 2", u"1 &lt; 2 &amp; 3 &gt; 2"},
		{u"&amp; stays text", u"&amp;amp; stays text"},
		{u"say \"hi\" 'there' /> ]]>", u"say \"hi\" 'there' /&gt; ]]&gt;"},
		{u" a  b\tc\nd\r\n ", u"&#32;a &#32;b&#9;c&#10;d&#13;&#10;&#32;"},
		{u" ", u"&#32;"},
		{u"a \U0001F600 \u00E9", u"a \U0001F600 \u00E9"},
		{FString(5, u"a\x01\0\x1F\x62"), u"a\uFFFD\uFFFD\uFFFDb"},
		{FString(4, u"\xD800x\xDC00\xFFFF"), u"\uFFFDx\uFFFD\uFFFD"},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(FString(Row.Escaped).ToUtf8());
		EXPECT_EQ(FXmlNode::EscapeText(Row.Text), FString(Row.Escaped));
	}
}

// Whatever plain text a caller has, its escaped form saves and loads back exactly as stored.
TEST(FXmlNodeEscapeText, EscapedTextOfAnyCharactersSavesAndReadsBackUnchanged)
{
	const char16_t Alphabet[] = {u'a', u'z', u' ', u' ', u'\t', u'\n', u'\r', u'&', u'<', u'>', u'"', u'\'', u'/', u']', u';', u'#', u'=', u'!', u'-', 0, 1,
		0x1F, 0xE9, 0x4E2D, 0xD83D, 0xDE00, 0xFFFE, 0xFFFF};
	std::mt19937 Rng(7);
	FXmlFile File(u"<r/>", EConstructMethod::FromBuffer);
	FXmlNode& Root = *File.GetRootNode();
	std::vector<FString> Texts;
	for (int Index = 0; Index < 400; ++Index)
	{
		std::u16string Text;
		const size_t Length = 1 + Rng() % 24;
		for (size_t Unit = 0; Unit < Length; ++Unit)
		{
			Text += Alphabet[Rng() % std::size(Alphabet)];
		}
		Texts.emplace_back(static_cast<int32>(Text.size()), Text.data());
		Root.AppendChildNode(u"t", u"");
		Root.GetChildrenNodes().Last()->SetPlainText(Texts.back());
		ASSERT_EQ(Root.GetChildrenNodes().Last()->GetContent(), FXmlNode::EscapeText(Texts.back()));
	}

	const std::string Path = testing::TempDir() + "escaped-" + std::to_string(getpid()) + ".xml";
	ASSERT_TRUE(File.Save(FString::FromUtf8(Path))) << File.GetLastError().ToUtf8();
	FXmlFile Again(FString::FromUtf8(Path), EConstructMethod::FromFile);
	std::filesystem::remove(Path);
	ASSERT_TRUE(Again.IsValid());
	const TArray<FXmlNode*>& Children = Again.GetRootNode()->GetChildrenNodes();
	ASSERT_EQ(Children.Num(), static_cast<int32>(Texts.size()));
	for (int32 Index = 0; Index < Children.Num(); ++Index)
	{
		SCOPED_TRACE(Texts[Index].ToUtf8());
		EXPECT_EQ(Children[Index]->GetContent(), FXmlNode::EscapeText(Texts[Index]));
	}
}

namespace
{
	// "<r>", then Count elements over three lines each (Middle, when not null, in place of the middle
	// one), then End.
	FString LinedDocument(int32 Count, const char16_t* Middle, const char16_t* End)
	{
		FString Xml(u"<r>\n");
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Xml += Middle != nullptr && Index == Count / 2 ? Middle : u"<e k=\"v\">\n<f/>text\n</e>\n";
		}
		Xml += End;
		return Xml;
	}
}

// A parallel load keeps each range's nodes in a pool of its own until the link pass gathers them: a
// load that succeeds, or fails midway (the ranges after the failure then built for nothing, or never
// built), releases every block once, and no thread outlives it.
TEST(FXmlNodeLeaks, ParallelLoadsReleaseEverythingAndLeaveNoThread)
{
	struct FCase
	{
		const char* Name;
		const char16_t* Middle;
		const char16_t* End;
		bool bValid;
	};
	const FCase Cases[] = {
		{"loads", nullptr, u"</r>\n", true},
		{"text after the root", nullptr, u"</r>\n<s>\n<t/>\n", true},
		{"fails midway", u"<e>\n</x>\n", u"</r>\n", false},
		{"fails at the end", nullptr, u"<open>\n", false},
		{"comment never closed midway", u"<!-- open\n<e>\n", u"</r>\n", false},
		{"tag over a cut midway", u"<e\nk=\"v\"\n/>\n", u"</r>\n", true},
		{"a deep tree", nullptr, nullptr, true},
	};
	// A sanitizer's runtime may start a thread of its own with the first thread: that one stays.
	FWorkerGroup::Run(2, [](int32) {});
	const int ThreadsBefore = CoreTest::CountThreads();
	// A tree loaded on several threads is destroyed on several too, a deep one included.
	FString Deep;
	for (int32 Level = 0; Level < 20000; ++Level)
	{
		Deep += u"<d>\n";
	}
	for (int32 Level = 0; Level < 20000; ++Level)
	{
		Deep += u"</d>\n";
	}
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FString Source = Case.Middle == nullptr && Case.End == nullptr ? Deep : LinedDocument(3000, Case.Middle, Case.End);
		for (const int64 RangeSize : {7, 200, 5000})
		{
			SCOPED_TRACE(RangeSize);
			FLiveBlockCounter Counter;
			{
				FXmlFile File;
				EXPECT_EQ(FXmlFileTestAccess::LoadInRanges(File, Source, EConstructMethod::FromBuffer, 4, RangeSize), Case.bValid);
				EXPECT_EQ(CoreTest::CountThreadsSettled(ThreadsBefore), ThreadsBefore);
				if (FXmlNode* Root = File.GetRootNode())
				{
					Root->AppendChildNode(u"added", u"");
					Root->GetChildrenNodes()[0]->AppendChildNode(u"added", u"");
				}
				// Loading again discards the tree, or the failed load's nothing, first.
				FXmlFileTestAccess::LoadInRanges(File, Source, EConstructMethod::FromBuffer, 4, RangeSize);
			}
			EXPECT_EQ(Counter.LiveBlocks(), 0);
		}
	}
}

namespace
{
	// Longer tags, attribute names and values, and contents (kept in the load's slabs), a content in
	// several runs around a child, and one line per element, so that ranges of a few characters cut
	// the document everywhere.
	const char16_t* const SlabDocument = u"<catalogue version=\"2026-12-21\" owner=\"someone&amp;else\">\n"
										 u"<entry name=\"first entry\" kind=\"a\">first run of text\n"
										 u"<inner>inside text</inner>\n"
										 u"second run of text\n"
										 u"</entry>\n"
										 u"<entry name=\"second entry\">content of the second</entry>\n"
										 u"<emptyelement/>\n"
										 u"</catalogue>\n";

	// The serial load, and the parallel load with ranges of 7 and 40 characters.
	const int64 SlabRangeSizes[] = {0, 7, 40};

	void LoadSlabDocument(FXmlFile& File, int64 RangeSize)
	{
		const FString Source(SlabDocument);
		const bool bLoaded = RangeSize == 0 ? File.LoadFile(Source, EConstructMethod::FromBuffer)
											: FXmlFileTestAccess::LoadInRanges(File, Source, EConstructMethod::FromBuffer, 4, RangeSize);
		ASSERT_TRUE(bLoaded) << File.GetLastError().ToUtf8();
	}
}

// What a user copies out of a loaded tree is the copy's own: it stays as it was once the document is
// cleared, destroyed, moved and cleared, or loaded again (the sanitizer build sees any read of the
// document's freed memory).
TEST(FXmlNodeSlabs, CopiesOutOfALoadedTreeOutliveTheDocument)
{
	struct FEnd
	{
		const char* Name;
		std::function<void(std::unique_ptr<FXmlFile>&)> End;
	};
	const FEnd Ends[] = {
		{"cleared", [](std::unique_ptr<FXmlFile>& File) { File->Clear(); }},
		{"destroyed", [](std::unique_ptr<FXmlFile>& File) { File.reset(); }},
		{"moved, then cleared", [](std::unique_ptr<FXmlFile>& File) { FXmlFile(std::move(*File)).Clear(); }},
		{"loaded again", [](std::unique_ptr<FXmlFile>& File) { File->LoadFile(u"<other/>", EConstructMethod::FromBuffer); }},
	};
	for (const int64 RangeSize : SlabRangeSizes)
	{
		for (const FEnd& End : Ends)
		{
			SCOPED_TRACE(RangeSize);
			SCOPED_TRACE(End.Name);
			auto File = std::make_unique<FXmlFile>();
			LoadSlabDocument(*File, RangeSize);
			const FXmlNode& Root = *File->GetRootNode();
			const FXmlNode& First = *Root.GetFirstChildNode();
			FString Tag = Root.GetTag();
			FString Content = First.GetContent();
			FString Assigned(u"a string of its own, assigned over");
			Assigned = First.GetFirstChildNode()->GetContent();
			const FString Value = Root.GetAttribute(u"owner");
			const TArray<FXmlAttribute> Attributes = First.GetAttributes();
			const FXmlAttribute Attribute = Root.GetAttributes()[0];
			const TArray<FXmlNode*> Children = Root.GetChildrenNodes();
			EXPECT_EQ(Children.Num(), 3);

			End.End(File);

			EXPECT_EQ(Tag, FString(u"catalogue"));
			EXPECT_EQ(Content, FString(u"first run of text second run of text"));
			EXPECT_EQ(Assigned, FString(u"inside text"));
			EXPECT_EQ(Value, FString(u"someone&else"));
			ASSERT_EQ(Attributes.Num(), 2);
			EXPECT_EQ(Attributes[0].GetTag(), FString(u"name"));
			EXPECT_EQ(Attributes[0].GetValue(), FString(u"first entry"));
			EXPECT_EQ(Attribute.GetValue(), FString(u"2026-12-21"));
			// The copies can change and grow as any string.
			Tag.Append(u" and more", 9);
			Content.RemoveAt(0, 6);
			EXPECT_EQ(Tag, FString(u"catalogue and more"));
			EXPECT_EQ(Content, FString(u"run of text second run of text"));
		}
	}
}

// Edits of a loaded tree replace or grow its strings and arrays, which then live in blocks of their
// own: the tree saves as edited, and its end releases every block (and, in the sanitizer build,
// frees nothing of the load's slabs one by one).
TEST(FXmlNodeSlabs, EditsOfALoadedTreeSaveAsEditedAndReleaseEverything)
{
	const FString Expected = u"<catalogue version=\"2026-12-21\" owner=\"someone&amp;else\">a content set on the root\n"
							 u"\t<entry name=\"replaced attributes\">first run of text second run of text and one more\n"
							 u"\t\t<inner>short</inner>\n"
							 u"\t\t<appended>to a loaded child array</appended>\n"
							 u"\t</entry>\n"
							 u"\t<entry name=\"second entry\" />\n"
							 u"\t<emptyelement>\n"
							 u"\t\t<under>an empty element</under>\n"
							 u"\t</emptyelement>\n"
							 u"</catalogue>\n";
	for (const int64 RangeSize : SlabRangeSizes)
	{
		SCOPED_TRACE(RangeSize);
		FLiveBlockCounter Counter;
		{
			FXmlFile File;
			LoadSlabDocument(File, RangeSize);
			FXmlNode& Root = *File.GetRootNode();
			FXmlNode& First = *Root.GetChildrenNodes()[0];
			FXmlNode& Second = *Root.GetChildrenNodes()[1];
			FXmlNode& Last = *Root.GetChildrenNodes()[2];
			Root.SetContent(u"a content set on the root");
			First.SetAttributes({FXmlAttribute(FString(u"name"), FString(u"replaced attributes"))});
			First.SetContent(First.GetContent() + u" and one more");
			First.GetChildrenNodes()[0]->SetContent(u"short");
			First.AppendChildNode(u"appended", u"to a loaded child array");
			Last.AppendChildNode(u"under", u"an empty element");
			Second.SetContent(FString());
			FString Text;
			FXmlFile::WriteNodeHierarchy(Root, FString(), Text);
			EXPECT_EQ(Text, Expected);
			// The first entry's loaded child array, with a loaded and an added node, goes.
			FXmlNodeFactory::DeleteChildren(First, FXmlFileTestAccess::NodePool(File));
			EXPECT_TRUE(First.GetChildrenNodes().IsEmpty());
			EXPECT_EQ(First.GetContent(), FString(u"first run of text second run of text and one more"));

			// The edited tree goes to another document, which destroys it.
			FXmlFile Other(std::move(File));
			EXPECT_TRUE(Other.IsValid());
		}
		EXPECT_EQ(Counter.LiveBlocks(), 0);
	}
}
