#include "XmlDocumentTestSupport.h"

namespace
{
	const FString NodeCreateFail(u"Failed to parse the loaded document");
	const FString MalformedXmlFile(u"Malformed Xml File");

	// The tree as one line: tag, attributes in order, content, children; e.g. a{k=v}("text")[b c].
	void Describe(const FXmlNode& Node, std::string& Out)
	{
		Out += Node.GetTag().ToUtf8();
		if (!Node.GetAttributes().IsEmpty())
		{
			Out += '{';
			for (int32 Index = 0; Index < Node.GetAttributes().Num(); ++Index)
			{
				const FXmlAttribute& Attribute = Node.GetAttributes()[Index];
				Out += std::string(Index ? "," : "") + Attribute.GetTag().ToUtf8() + "=" + Attribute.GetValue().ToUtf8();
			}
			Out += '}';
		}
		if (!Node.GetContent().IsEmpty())
		{
			Out += "(\"" + Node.GetContent().ToUtf8() + "\")";
		}
		if (!Node.GetChildrenNodes().IsEmpty())
		{
			Out += '[';
			for (int32 Index = 0; Index < Node.GetChildrenNodes().Num(); ++Index)
			{
				Out += Index ? " " : "";
				Describe(*Node.GetChildrenNodes()[Index], Out);
			}
			Out += ']';
		}
	}

	std::string Describe(const FXmlNode* Node)
	{
		std::string Out;
		if (Node != nullptr)
		{
			Describe(*Node, Out);
		}
		return Out;
	}

	// Every child but the last links to the next one, at every level.
	void ExpectSiblingLinks(const FXmlNode& Node)
	{
		const TArray<FXmlNode*>& Children = Node.GetChildrenNodes();
		for (int32 Index = 0; Index < Children.Num(); ++Index)
		{
			EXPECT_EQ(Children[Index]->GetNextNode(), Index + 1 < Children.Num() ? Children[Index + 1] : nullptr);
			ExpectSiblingLinks(*Children[Index]);
		}
	}

	// The stages that LoadFile runs, up to the tokens.
	TArray<FString> TokensOf(FXmlFile& File, const char16_t* Xml)
	{
		TArray<FString> Lines;
		FString(Xml).ParseIntoArrayLines(Lines, false);
		FXmlFileTestAccess::PreProcessInput(File, Lines);
		return FXmlFileTestAccess::Tokenize(File, Lines);
	}
}

TEST(FXmlFileBuild, BuildsTheTreeOfWellFormedTexts)
{
	struct FRow
	{
		const char16_t* Xml;
		const char* Tree;
	} const Rows[] = {
		{u"<root><container>Some Text<child></child></container></root>", "root[container(\"Some Text\")[child]]"},
		{u"<test a='aTest' b=\"bTest\" c=\"c'sTest\" d='d'sTest' e=\"e\"Test\"/>", "test{a=aTest,b=bTest,c=c'sTest,d=d'sTest,e=e\"Test}"},
		{u"<a>x<b/>y</a>", "a(\"x y\")[b]"},
		{u"<a>x y<b/>z w<c/>v</a>", "a(\"x y z w v\")[b c]"},
		{u"<a>one   two</a>", "a(\"one two\")"},
		{u"<a>\n  one\n\ttwo  three\n</a>", "a(\"one two three\")"},
		{u"<a></A>", "a"},
		{u"<a/><b/>", "a"},
		{u"<a></a>trailing text", "a"},
		{u"<a x=1 y=\"2\"/>", "a{y=2}"},
		{u"<a v=\"&amp;lt;\" w=\"&amp;quot;\" x=\"&quot;&apos;&lt;&gt;&amp;\" y=\"&AMP;\"/>", "a{v=<,w=&quot;,x=\"'<>&,y=&AMP;}"},
		{u"<a>&amp; &lt;</a>", "a(\"&amp; &lt;\")"},
		{u"<a b=\"1\"></a>", "a{b=1}"},
		{u"<a></a b>", "a"},
		{u"<a =\"v\" c=\"\"/>", "a{=v,c=}"},
		{u"<a novalue plain=x k=\"v\"/>", "a{k=v}"},
		{u"<a k=\"v1\" k=\"v2\"/>", "a{k=v1,k=v2}"},
		{u"<a k=\"1=2\"/>", "a{k=1=2}"},
		{u"<a k=\"half/>", "a{k=half}"},
		// One '"' comes off each end where there is one; a '\'' only where neither end has a '"'.
		{u"<a k='v\"/>", "a{k='v}"},
		{u"<a l=\"v'/>", "a{l=v'}"},
		{u"<a m='' n='/>", "a{m=,n=}"},
		{u"<a o=\"'v'\" p=x'/>", "a{o='v',p=x}"},
		{u"<?xml version=\"1.0\"?>\n<!DOCTYPE a>\n<!-- c -->\n<a>\n\t<b><!-- inner --></b>\n</a>", "a[b]"},
		{u"<r><a><b/><c/></a><d>t</d><e/></r>", "r[a[b c] d(\"t\") e]"},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(FString(Row.Xml).ToUtf8());
		FXmlFile File(Row.Xml, EConstructMethod::FromBuffer);
		ASSERT_TRUE(File.IsValid()) << File.GetLastError().ToUtf8();
		EXPECT_EQ(Describe(File.GetRootNode()), Row.Tree);
		EXPECT_FALSE(FXmlFileTestAccess::IsMalformed(File));
		ExpectSiblingLinks(*File.GetRootNode());
		EXPECT_EQ(File.GetRootNode()->GetNextNode(), nullptr);

		// CreateRootNode over a caller's tokens builds the same tree and leaves the tokens as they were
		// (LoadFile's own tokens are consumed instead).
		FXmlFile Staged;
		const TArray<FString> Tokens = TokensOf(Staged, Row.Xml);
		const TArray<FString> Before = Tokens;
		FXmlNode* Root = FXmlFileTestAccess::CreateRootNode(Staged, Tokens);
		EXPECT_EQ(Describe(Root), Row.Tree);
		EXPECT_TRUE(Tokens == Before);
		FXmlFileTestAccess::AdoptTree(Staged, Root);
	}
}

TEST(FXmlFileBuild, FailsOnEveryMalformedTokenStream)
{
	const char16_t* const Rows[] = {
		// '>' or '/>' where a tag should begin
		u">", u"/>", u"<a>></a>", u"<a>/></a>",
		// '<' or '</' without a name or with a markup token as its name
		u"<", u"< >", u"<a></", u"<a></>", u"<a></ />", u"< />", u"<a><</a>",
		// a tag that the tokens end before its '>', or that holds markup
		u"<a b=\"1\"", u"<a", u"<a></a", u"<a><b <c/></a>", u"<a><b </c></a>", u"<a></a/>", u"<a></a <b>", u"<a></a </a>",
		// a closing tag with nothing open, or for another element
		u"</a>", u"<a></b>", u"<a><b></a></b>",
		// words outside the root
		u"text <a/>", u"a b <a/>",
		// elements still open at the end
		u"<a>", u"<a><b></b>", u"<a><b/>text",
		// constructs the loader does not handle
		u"<a><![CDATA[x]]></a>", u"<r><?pi?></r>", u"<!-- never closed\n<a/>",
	};
	for (const char16_t* Xml : Rows)
	{
		SCOPED_TRACE(FString(Xml).ToUtf8());
		FLiveBlockCounter Counter;
		{
			FXmlFile File(Xml, EConstructMethod::FromBuffer);
			EXPECT_FALSE(File.IsValid());
			EXPECT_EQ(File.GetRootNode(), nullptr);
			EXPECT_EQ(File.GetLastError(), NodeCreateFail);
			EXPECT_TRUE(FXmlFileTestAccess::IsMalformed(File));
			EXPECT_TRUE(FXmlFileTestAccess::LoadedFilePath(File).IsEmpty());

			FXmlFile Staged;
			const TArray<FString> Tokens = TokensOf(Staged, Xml);
			EXPECT_EQ(FXmlFileTestAccess::CreateRootNode(Staged, Tokens), nullptr);
			EXPECT_TRUE(FXmlFileTestAccess::IsMalformed(Staged));
			EXPECT_EQ(Staged.GetLastError(), MalformedXmlFile);
		}
		// Nothing built survives a failure.
		EXPECT_EQ(Counter.LiveBlocks(), 0);
	}
}

TEST(FXmlFileBuild, CreateRootNodeLeavesTheMalformedMessageAndCreateNodesReplacesIt)
{
	FXmlFile File;
	const TArray<FString> Tokens = MakeLines({u"<", u"a", u">", u"<", u"b", u">"});
	EXPECT_EQ(FXmlFileTestAccess::CreateRootNode(File, Tokens), nullptr);
	EXPECT_EQ(File.GetLastError(), MalformedXmlFile);
	EXPECT_TRUE(FXmlFileTestAccess::IsMalformed(File));

	FXmlFileTestAccess::CreateNodes(File, Tokens);
	EXPECT_EQ(File.GetLastError(), NodeCreateFail);
	EXPECT_FALSE(File.IsValid());
}

TEST(FXmlFileBuild, NoTokensFailsWithoutTheMalformedMessage)
{
	FXmlFile File(u"<x/>", EConstructMethod::FromBuffer);
	File.Clear();
	EXPECT_EQ(FXmlFileTestAccess::CreateRootNode(File, TArray<FString>()), nullptr);
	EXPECT_EQ(File.GetLastError(), FString(u"XmlFile was cleared successfully"));
	EXPECT_FALSE(FXmlFileTestAccess::IsMalformed(File));

	FXmlFileTestAccess::CreateNodes(File, TArray<FString>());
	EXPECT_EQ(File.GetLastError(), NodeCreateFail);
	EXPECT_FALSE(FXmlFileTestAccess::IsMalformed(File));
}

TEST(FXmlFileBuild, CreateRootNodeReadsNoTokenAfterTheRoot)
{
	FXmlFile File;
	// The tokens after the root would be malformed if they were read.
	const TArray<FString> Tokens = MakeLines({u"<", u"a", u">", u"</", u"A", u">", u">", u"</"});
	FXmlNode* Root = FXmlFileTestAccess::CreateRootNode(File, Tokens);
	ASSERT_NE(Root, nullptr);
	EXPECT_EQ(Describe(Root), "a");
	EXPECT_FALSE(FXmlFileTestAccess::IsMalformed(File));
	FXmlFileTestAccess::AdoptTree(File, Root);
}

TEST(FXmlFileBuild, HookUpNextPtrsLinksSiblingsAtEveryLevelAndSkipsNullChildren)
{
	FXmlFile File;
	const TArray<FString> Tokens = FXmlFileTestAccess::Tokenize(File, MakeLines({u"<r><a><b/><c/><d/></a><e><f/></e><g/></r>"}));
	FXmlNode* Root = FXmlFileTestAccess::CreateRootNode(File, Tokens);
	ASSERT_NE(Root, nullptr);
	// Before the pass no node is linked.
	EXPECT_EQ(Root->GetFirstChildNode()->GetNextNode(), nullptr);

	FXmlFileTestAccess::HookUpNextPtrs(File, Root);
	ExpectSiblingLinks(*Root);

	// A null child is passed over; the entry before it links to null.
	FXmlNodeFactory::Children(*Root).Insert(nullptr, 1);
	FXmlFileTestAccess::HookUpNextPtrs(File, Root);
	EXPECT_EQ(Root->GetChildrenNodes()[0]->GetNextNode(), nullptr);
	EXPECT_EQ(Root->GetChildrenNodes()[2]->GetNextNode(), Root->GetChildrenNodes()[3]);

	FXmlFileTestAccess::HookUpNextPtrs(File, nullptr);
	FXmlFileTestAccess::AdoptTree(File, Root);
}

// Each run of text between children is added to the content on its own; the content must come out
// the same however its buffer grows.
TEST(FXmlFileBuild, ManyRunsBetweenChildrenMakeTheWholeContent)
{
	std::u16string Text = u"<r>";
	std::string Content;
	for (int Index = 0; Index < 3000; ++Index)
	{
		// A word, a word and another over a line end, a word of up to 13 letters; comments between some.
		if (Index % 7 == 0)
		{
			Text.append(u"one two\nthree");
			Content.append(Content.empty() ? "" : " ").append("one two three");
		}
		else
		{
			Text.append(1, u'w').append(static_cast<size_t>(Index % 13), u'x');
			Content.append(Content.empty() ? "" : " ").append(1, 'w').append(static_cast<size_t>(Index % 13), 'x');
		}
		Text.append(Index % 5 == 0 ? u"<!-- c --><e/>" : u"<e/>");
	}
	Text += u"</r>";
	const FXmlFile File(FString(static_cast<int32>(Text.size()), Text.data()), EConstructMethod::FromBuffer);
	ASSERT_TRUE(File.IsValid());
	EXPECT_EQ(File.GetRootNode()->GetContent().ToUtf8(), Content);
	EXPECT_EQ(File.GetRootNode()->GetChildrenNodes().Num(), 3000);
}
