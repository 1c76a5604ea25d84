// The load scans lines of text, words and quoted values in wide blocks of 16 and 32 units, and reads
// on past a line's end into the text after it. Whatever stands where a block ends or a line ends,
// it must load as its stages read it (PreProcessInput, Tokenize and CreateNodes one after the other),
// and as the dialect says for the plain cases.

#include "XmlDocumentTestSupport.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace
{
	// FromBuffer against the stages over the same text: validity, malformed flag, and the tree or the
	// failure's message.
	void ExpectLoadAsStages(const std::u16string& Source)
	{
		const FString Text(static_cast<int32>(Source.size()), Source.data());
		const FXmlFile Fast(Text, EConstructMethod::FromBuffer);
		FXmlFile Staged(FString(), EConstructMethod::FromBuffer);
		TArray<FString> Lines;
		Text.ParseIntoArrayLines(Lines, false);
		FXmlFileTestAccess::PreProcessInput(Staged, Lines);
		FXmlFileTestAccess::CreateNodes(Staged, FXmlFileTestAccess::Tokenize(Staged, Lines));
		ASSERT_EQ(Fast.IsValid(), Staged.IsValid());
		EXPECT_EQ(FXmlFileTestAccess::IsMalformed(Fast), FXmlFileTestAccess::IsMalformed(Staged));
		if (Fast.IsValid())
		{
			ExpectSameTree(*Fast.GetRootNode(), *Staged.GetRootNode());
		}
		else
		{
			// The stages leave a success message alone; only a failure's message is theirs to compare.
			EXPECT_EQ(Fast.GetLastError(), Staged.GetLastError());
		}
	}

	// The pieces one after the other. Strings are built by appending: g++ 12 at -O3 reports a false
	// -Wrestrict on a literal plus a string.
	std::u16string Join(std::initializer_list<std::u16string_view> Pieces)
	{
		std::u16string Out;
		for (const std::u16string_view Piece : Pieces)
		{
			Out.append(Piece);
		}
		return Out;
	}

	// Words of text "w0 w1 w2 ..." of Length units in all.
	std::u16string Words(size_t Length)
	{
		std::u16string Out;
		for (size_t Word = 0; Out.size() < Length; ++Word)
		{
			if (!Out.empty())
			{
				Out += u' ';
			}
			Out += u'w';
			Out += static_cast<char16_t>(u'0' + Word % 10);
		}
		Out.resize(Length);
		if (!Out.empty() && Out.back() == u' ')
		{
			Out.back() = u'x';
		}
		return Out;
	}
}

// A piece that breaks a run of words, or ends a line, placed at every offset of a line of text inside
// an element (or of its first line, after the start tag): before, on and after the ends of the blocks.
TEST(FXmlFileWideScan, AnyPieceAtAnyOffsetOfATextLineLoadsAsTheStagesReadIt)
{
	const std::u16string Pieces[] = {
		u" ",            // a space before the line end or before another blank
		u"  ",           // two blanks
		u"\t",           // a blank other than a space
		u"!",            // may open a comment: the line waits for the comment pass
		u"<!-- c -->",   // a comment, blanked
		u"<!-- open",    // a comment closed on a later line
		u"\"",           // a quote within text changes how blanks end a word
		u" \"q r\" ",    // a quoted phrase
		u"/",            // a slash inside a word
		u" / ",          // a slash on its own
		u"<b/>",         // a child element
		u"</a>",         // the closing tag, then more text after the root
		u">",            // a '>' in text: malformed
		u"&amp;",        // references stay as written in text
		u"\u00E9\u6771", // units above 0x7F narrow to 0x7F or 0x80 in the blocks
		u"\uFF3C\u013C", // and units whose low byte is a stop are no stops
		u"\r\n",         // line ends of every kind
		u"\r",
		u"\n",
	};
	const std::u16string Indents[] = {u"", u"\t\t", u"        "};
	for (const std::u16string& Piece : Pieces)
	{
		for (const std::u16string& Indent : Indents)
		{
			for (size_t Offset = 0; Offset <= 70; ++Offset)
			{
				const std::u16string Line = Join({Indent, Words(Offset), Piece, Words(40)});
				for (const bool bFirstLine : {false, true})
				{
					const std::u16string Source = bFirstLine ? Join({u"<a k=\"v\">", Line, u"\nw9 w8\n</a>\n"}) : Join({u"<a>\n", Line, u"\n", Line, u"</a>"});
					SCOPED_TRACE(FString(static_cast<int32>(Source.size()), Source.data()).ToUtf8());
					ExpectLoadAsStages(Source);
				}
			}
		}
	}
}

// Lines of plain words join into one content, one space between lines, whatever their lengths; the
// last line may end the text without a line end.
TEST(FXmlFileWideScan, TextLinesOfAnyLengthJoinWithSingleSpaces)
{
	for (size_t Length = 1; Length <= 80; ++Length)
	{
		const std::u16string Line = Words(Length);
		for (const std::u16string& LineEnd : {std::u16string(u"\n"), std::u16string(u"\r\n"), std::u16string(u"\r")})
		{
			const std::u16string Source = Join({u"<a>", LineEnd, u"\t", Line, LineEnd, Line, LineEnd, u"</a>"});
			SCOPED_TRACE(FString(static_cast<int32>(Source.size()), Source.data()).ToUtf8());
			const FXmlFile File(FString(static_cast<int32>(Source.size()), Source.data()), EConstructMethod::FromBuffer);
			ASSERT_TRUE(File.IsValid());
			const std::u16string Expected = Join({Line, u" ", Line});
			EXPECT_EQ(File.GetRootNode()->GetContent(), FString(static_cast<int32>(Expected.size()), Expected.data()));
		}
	}
}

// A quoted value keeps its blanks and '>', wherever its quotes fall in the blocks of the skip inside
// a word, and an attribute after it is still read.
TEST(FXmlFileWideScan, QuotedValuesKeepBlanksAndAnglesAcrossBlocks)
{
	for (size_t Before = 0; Before <= 40; ++Before)
	{
		for (size_t Inside = 0; Inside <= 40; Inside += 3)
		{
			const std::u16string Value = Join({Words(Inside), u" > ", Words(Inside)});
			const std::u16string Name = Join({u"n", std::u16string(Before, u'x')});
			const std::u16string Source = Join({u"<a ", Name, u"=\"", Value, u"\" m=\"2\">t</a>"});
			SCOPED_TRACE(FString(static_cast<int32>(Source.size()), Source.data()).ToUtf8());
			const FXmlFile File(FString(static_cast<int32>(Source.size()), Source.data()), EConstructMethod::FromBuffer);
			ASSERT_TRUE(File.IsValid());
			const TArray<FXmlAttribute>& Attributes = File.GetRootNode()->GetAttributes();
			ASSERT_EQ(Attributes.Num(), 2);
			EXPECT_EQ(Attributes[0].GetTag(), FString(static_cast<int32>(Name.size()), Name.data()));
			EXPECT_EQ(Attributes[0].GetValue(), FString(static_cast<int32>(Value.size()), Value.data()));
			EXPECT_EQ(Attributes[1].GetValue(), FString(u"2"));
			EXPECT_EQ(File.GetRootNode()->GetContent(), FString(u"t"));
			ExpectLoadAsStages(Source);
		}
	}
}
