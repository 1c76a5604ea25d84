/*
 * Checks that an XML tree survives loading, saving and loading again, using documents made from
 * random seeds. For each seed a generator first builds a model tree, then writes that model as XML
 * text with varied layout. The test loads the text from memory, saves it, loads the saved file,
 * and repeats both loads in ranges, comparing each result with the model rather than with another
 * load. Building and writing draw from one random stream, so their order is part of what a seed
 * means.
 */
#include "XmlDocumentTestSupport.h"

#include <filesystem>
#include <memory>
#include <random>
#include <unistd.h>

namespace
{
	// The expected tree: each element holds text or children, never both.
	struct FModelNode
	{
		std::u16string Tag;
		// Values are stored decoded, and Write escapes them. Order counts, because ExpectSameTree
		// compares by index.
		std::vector<std::pair<std::u16string, std::u16string>> Attributes;
		// References stay as written here: "&lt;" is four characters in the model and must load as
		// those four.
		std::u16string Content;
		std::vector<std::unique_ptr<FModelNode>> Children;
	};

	class FDocumentGenerator
	{
	public:
		explicit FDocumentGenerator(uint32_t Seed)
			: Rng(Seed)
		{
		}

		std::unique_ptr<FModelNode> Tree()
		{
			// Children spend this budget and the root does not, so a budget of 60 allows at most
			// 61 elements.
			NodeBudget = 1 + Below(60);
			return Node(0);
		}

		// The model as XML text, with the freedoms the reader allows: a declaration, comments,
		// indentation, blanks inside tags, either quote character and entity references.
		std::u16string Text(const FModelNode& Root)
		{
			std::u16string Out;
			if (Chance(50))
			{
				Out += u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
			}
			if (Chance(30))
			{
				Out += u"<!-- generated\n  over two lines -->\n";
			}
			Write(Root, 0, Out);
			return Out;
		}

	private:
		// Bound must be at least 1: with 0, Bound - 1 wraps to the largest uint32_t.
		uint32_t Below(uint32_t Bound) { return std::uniform_int_distribution<uint32_t>(0, Bound - 1)(Rng); }
		bool Chance(uint32_t Percent) { return Below(100) < Percent; }

		std::u16string Name()
		{
			// Each character here is one UTF-16 unit, so picking by index cannot split one.
			// Digits, '-', '.' and ':' appear only after the first position.
			static const std::u16string First = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_\u00E9\u4E2D";
			static const std::u16string Rest = First + u"0123456789-.:";
			std::u16string Result(1, First[Below(static_cast<uint32_t>(First.size()))]);
			const uint32_t Length = Below(8);
			for (uint32_t Index = 0; Index < Length; ++Index)
			{
				Result += Rest[Below(static_cast<uint32_t>(Rest.size()))];
			}
			return Result;
		}

		// Any printable text, quotes, ampersands and angle brackets included. Values holding
		// "&lt;", "&gt;" or "&apos;" are left out: reading decodes "&amp;" before those, so their
		// escaped form does not read back as written.
		std::u16string Value()
		{
			static const std::u16string Chars = u"ab z09&\"'<>;/=-!?\u00E9\u20AC";
			// The last piece is a surrogate pair, kept here so that it is added whole; picked unit
			// by unit from Chars it could be split. Below(7) must match the number of pieces.
			static const std::u16string Pieces[] = {u"&amp;", u"&quot;", u"<!--", u"-->", u"/>", u"</", u"\U0001F600"};
			for (;;)
			{
				std::u16string Result;
				const uint32_t Length = Below(12);
				for (uint32_t Index = 0; Index < Length; ++Index)
				{
					Result += Chance(10) ? Pieces[Below(7)] : std::u16string(1, Chars[Below(static_cast<uint32_t>(Chars.size()))]);
				}
				// For example "&lt;" would be written "&amp;lt;", decoded to "&lt;" and then on to
				// "<".
				if (Result.find(u"&lt;") == std::u16string::npos && Result.find(u"&gt;") == std::u16string::npos && Result.find(u"&apos;") == std::u16string::npos)
				{
					return Result;
				}
			}
		}

		// Words of text joined by single blanks: no angle brackets, which end words, and every '&'
		// begins a reference, which the text keeps as written (Save refuses a bare '&').
		std::u16string Content()
		{
			// A quote inside a word can make the reader keep the blanks after it unmerged. Single
			// blanks come out the same either way.
			static const std::u16string Chars = u"abcxyz0189;\"'=/!?-\u00E9\u6771";
			static const std::u16string References[] = {u"&amp;", u"&lt;", u"&#38;", u"&#x4E2D;", u"&nbsp;"};
			std::u16string Result;
			const uint32_t Words = 1 + Below(5);
			for (uint32_t Word = 0; Word < Words; ++Word)
			{
				if (Word)
				{
					Result += u' ';
				}
				const uint32_t Length = 1 + Below(7);
				for (uint32_t Index = 0; Index < Length; ++Index)
				{
					Result += Chance(10) ? References[Below(5)] : std::u16string(1, Chars[Below(static_cast<uint32_t>(Chars.size()))]);
				}
			}
			return Result;
		}

		// An element gets content only when the branch for children is not taken. That branch adds
		// at least one child, since both ChildCount and NodeBudget are at least 1 on entry.
		std::unique_ptr<FModelNode> Node(int Depth)
		{
			auto Result = std::make_unique<FModelNode>();
			Result->Tag = Name();
			const uint32_t AttributeCount = Chance(50) ? Below(5) : 0;
			for (uint32_t Index = 0; Index < AttributeCount; ++Index)
			{
				// Names are not checked for repeats, so an element may carry the same name twice
				// and both must load, in order.
				Result->Attributes.emplace_back(Name(), Value());
			}
			if (Depth < 8 && NodeBudget > 0 && Chance(60))
			{
				const uint32_t ChildCount = 1 + Below(4);
				for (uint32_t Index = 0; Index < ChildCount && NodeBudget > 0; ++Index)
				{
					// Spent before the recursion, so that descendants see only what is left;
					// otherwise a child could spend its own unit again.
					--NodeBudget;
					Result->Children.push_back(Node(Depth + 1));
				}
			}
			else if (Chance(60))
			{
				Result->Content = Content();
			}
			return Result;
		}

		// One pass over the input, so the '&' of an added reference is not escaped again: "&<"
		// becomes "&amp;&lt;".
		static std::u16string Escaped(const std::u16string& Value)
		{
			std::u16string Out;
			for (char16_t Char : Value)
			{
				switch (Char)
				{
					case u'&': Out += u"&amp;"; break;
					case u'"': Out += u"&quot;"; break;
					case u'\'': Out += u"&apos;"; break;
					case u'<': Out += u"&lt;"; break;
					case u'>': Out += u"&gt;"; break;
					default: Out += Char;
				}
			}
			return Out;
		}

		// Decides whether single quotes may be used. They do not hold a value together across
		// blanks (b='x y' is cut in two), so only lowercase letters and digits qualify, which also
		// need no escaping. An empty value counts as plain.
		static bool IsPlain(const std::u16string& Value)
		{
			for (char16_t Char : Value)
			{
				if (!((Char >= u'a' && Char <= u'z') || (Char >= u'0' && Char <= u'9')))
				{
					return false;
				}
			}
			return true;
		}

		void Blanks(std::u16string& Out) { Out += Chance(80) ? u" " : (Chance(50) ? u"\t " : u"  "); }

		void Write(const FModelNode& Node, int Depth, std::u16string& Out)
		{
			// Half the elements start without indentation. The tabs stand outside any text, so
			// they add nothing to the model.
			Out.append(Chance(50) ? static_cast<size_t>(Depth) : 0, u'\t');
			Out += u"<" + Node.Tag;
			for (const auto& [Tag, Value] : Node.Attributes)
			{
				Blanks(Out);
				const bool bSingle = IsPlain(Value) && Chance(50);
				Out += Tag + (bSingle ? u"='" + Value + u"'" : u"=\"" + Escaped(Value) + u"\"");
			}
			if (Node.Children.empty() && Node.Content.empty() && Chance(50))
			{
				// The other half of the empty elements go on to a start and end tag, which must
				// load as the same empty element.
				Out += Chance(50) ? u"/>\n" : u" />\n";
				return;
			}
			Out += u">";
			if (!Node.Children.empty())
			{
				Out += u"\n";
				for (const auto& Child : Node.Children)
				{
					Write(*Child, Depth + 1, Out);
					if (Chance(10))
					{
						Out += u"<!-- between -->\n";
					}
				}
			}
			else if (Chance(30))
			{
				// Content over several lines: the lines are joined with single blanks.
				std::u16string Multi = Node.Content;
				for (char16_t& Char : Multi)
				{
					// The blank is replaced, not followed by a break: a blank left at a line end
					// would stay in the word if a quote were open.
					if (Char == u' ' && Chance(50))
					{
						Char = u'\n';
					}
				}
				Out += u"\n" + Multi + u"\n";
			}
			else
			{
				Out += Node.Content;
			}
			Out += u"</" + Node.Tag + (Chance(20) ? u" >\n" : u">\n");
		}

		std::mt19937 Rng;
		int NodeBudget = 0;
	};

	std::string Utf8(const std::u16string& Text)
	{
		return FString(static_cast<int32>(Text.size()), Text.data()).ToUtf8();
	}

	bool Same(const std::u16string& Expected, const FString& Actual)
	{
		// Compares by length, so a zero unit would not end the comparison early.
		return std::u16string_view(*Actual, Actual.Len()) == Expected;
	}

	// A failed ASSERT leaves only the current call, so the caller still goes on to the next
	// sibling. The counts are checked before indexing, and the closing null check catches a
	// sibling chain longer than the child array.
	void ExpectSameTree(const FModelNode& Expected, const FXmlNode& Actual)
	{
		EXPECT_TRUE(Same(Expected.Tag, Actual.GetTag())) << Utf8(Expected.Tag) << " vs " << Actual.GetTag().ToUtf8();
		ASSERT_EQ(static_cast<int32>(Expected.Attributes.size()), Actual.GetAttributes().Num()) << Utf8(Expected.Tag);
		for (size_t Index = 0; Index < Expected.Attributes.size(); ++Index)
		{
			const FXmlAttribute& Attribute = Actual.GetAttributes()[static_cast<int32>(Index)];
			EXPECT_TRUE(Same(Expected.Attributes[Index].first, Attribute.GetTag()));
			EXPECT_TRUE(Same(Expected.Attributes[Index].second, Attribute.GetValue()))
				<< Utf8(Expected.Attributes[Index].second) << " vs " << Attribute.GetValue().ToUtf8();
		}
		EXPECT_TRUE(Same(Expected.Content, Actual.GetContent())) << Utf8(Expected.Content) << " vs " << Actual.GetContent().ToUtf8();
		ASSERT_EQ(static_cast<int32>(Expected.Children.size()), Actual.GetChildrenNodes().Num()) << Utf8(Expected.Tag);
		const FXmlNode* Child = Actual.GetFirstChildNode();
		for (const auto& ExpectedChild : Expected.Children)
		{
			ASSERT_NE(Child, nullptr);
			ExpectSameTree(*ExpectedChild, *Child);
			Child = Child->GetNextNode();
		}
		EXPECT_EQ(Child, nullptr);
	}
}

TEST(FXmlFileRoundTrip, LoadSaveLoadKeepsTheTreeOfGeneratedDocuments)
{
	// The process id keeps test processes running at the same time from sharing a file.
	const std::filesystem::path Path = std::filesystem::temp_directory_path() / ("XmlDocumentRoundTrip-" + std::to_string(getpid()) + ".xml");
	const FString SavePath = FString::FromUtf8(Path.string());
	for (uint32_t Seed = 1; Seed <= 400; ++Seed)
	{
		FDocumentGenerator Generator(Seed);
		const std::unique_ptr<FModelNode> Model = Generator.Tree();
		const std::u16string Xml = Generator.Text(*Model);
		SCOPED_TRACE("seed " + std::to_string(Seed) + ": " + Utf8(Xml));

		// The inner scope destroys all the files before the live blocks are counted.
		FLiveBlockCounter Counter;
		{
			FXmlFile First(FString(static_cast<int32>(Xml.size()), Xml.data()), EConstructMethod::FromBuffer);
			ASSERT_TRUE(First.IsValid()) << First.GetLastError().ToUtf8();
			ExpectSameTree(*Model, *First.GetRootNode());

			ASSERT_TRUE(First.Save(SavePath)) << First.GetLastError().ToUtf8();
			FXmlFile Second(SavePath, EConstructMethod::FromFile);
			ASSERT_TRUE(Second.IsValid()) << Second.GetLastError().ToUtf8();
			ExpectSameTree(*Model, *Second.GetRootNode());

			// The parallel load, with ranges cut at every few characters' line end, reads both the same.
			FXmlFile Ranged;
			// The last argument runs from 1 to 23 here and from 1 to 17 below. As 23 * 17 = 391,
			// the 400 seeds cover every pairing.
			ASSERT_TRUE(FXmlFileTestAccess::LoadInRanges(Ranged, FString(static_cast<int32>(Xml.size()), Xml.data()), EConstructMethod::FromBuffer, 3, 1 + Seed % 23))
				<< Ranged.GetLastError().ToUtf8();
			ExpectSameTree(*Model, *Ranged.GetRootNode());
			// Loads into the object that already holds a tree, so the new tree must replace the
			// old one entirely.
			ASSERT_TRUE(FXmlFileTestAccess::LoadInRanges(Ranged, SavePath, EConstructMethod::FromFile, 3, 1 + Seed % 17)) << Ranged.GetLastError().ToUtf8();
			ExpectSameTree(*Model, *Ranged.GetRootNode());
		}
		EXPECT_EQ(Counter.LiveBlocks(), 0);
		// Stops at the first failing seed, including failures inside ExpectSameTree, which do not
		// end the test themselves. Breaking out still reaches the removal of the file.
		if (::testing::Test::HasFailure())
		{
			break;
		}
	}
	std::filesystem::remove(Path);
}
