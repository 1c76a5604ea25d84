#include "XmlDocumentTestSupport.h"

namespace
{
	struct FTokenRow
	{
		const char16_t* Line;
		const char* Expected; // each token in brackets
	};

	std::string TokenizeOneLine(const char16_t* Line)
	{
		FXmlFile File;
		TArray<FString> Tokens;
		const FString Text(Line);
		FXmlFileTestAccess::TokenizeLine(File, Text.View(), Tokens);
		return JoinTokens(Tokens);
	}
}

TEST(FXmlFileTokenize, CutsALineIntoTokens)
{
	const FTokenRow Rows[] = {
		{u"<root><container>Some Text<child></child></container></root>",
			"[<][root][>][<][container][>][Some][Text][<][child][>][</][child][>][</][container][>][</][root][>]"},
		{u"<test a='aTest' b=\"bTest\" c=\"c'sTest\" d='d'sTest' e=\"e\"Test\"/>",
			"[<][test][a='aTest'][b=\"bTest\"][c=\"c'sTest\"][d='d'sTest'][e=\"e\"Test\"][/>]"},
		{u"<b />", "[<][b][/>]"},
		{u"<b/>", "[<][b][/>]"},
		{u"<a b=\"x >y\">", "[<][a][b=\"x >y\"][>]"},
		{u"<a b='x y'>", "[<][a][b='x][y'][>]"},
		{u"<a b = \"x y\">t</a>", "[<][a][b][=][\"x][y\">t][</][a][>]"},
		{u"a/b", "[a/b]"},
		{u"</a>", "[</][a][>]"},
		{u"<a>/</a>", "[<][a][>][/][</][a][>]"},
		{u"", ""},
		{u" \t \x01 ", ""},
		// Runs of markup characters are one token.
		{u"<<a>>", "[<<][a][>][>]"},
		{u"<></>", "[<>][</>]"},
		{u"< a", "[<][a]"},
		{u"</ a", "[</][a]"},
		{u">>", "[>][>]"},
		{u"/>x", "[/>][x]"},
		// A '<' always ends a token, quoted or not; a '>' inside quotes does not.
		{u"<a b=\"x<y\">", "[<][a][b=\"x][<][y\">]"},
		// A quote that begins a token sets no flag.
		{u"\"a b\"", "[\"a][b\"]"},
		{u"x=\"a b\" c", "[x=\"a b\"][c]"},
		{u"text&amp;more", "[text&amp;more]"},
		// A quoted blank run at the end of the line stays in the token.
		{u"a=\"open ", "[a=\"open ]"},
	};
	for (const FTokenRow& Row : Rows)
	{
		SCOPED_TRACE(FString(Row.Line).ToUtf8());
		EXPECT_EQ(TokenizeOneLine(Row.Line), Row.Expected);
	}
}

TEST(FXmlFileTokenize, AppendsTheTokensOfEveryLineInLineOrder)
{
	FXmlFile File;
	// Neither a word nor the quote flag carries over a line end.
	const TArray<FString> Lines = MakeLines({u"<a b=\"one", u"two\">x", u"", u"y</a>"});
	const TArray<FString> Tokens = FXmlFileTestAccess::Tokenize(File, Lines);
	EXPECT_EQ(JoinTokens(Tokens), "[<][a][b=\"one][two\">x][y][</][a][>]");
	EXPECT_GE(Tokens.Max(), Lines.Num());
}

TEST(FXmlFileTokenize, AppendsAfterExistingTokens)
{
	FXmlFile File;
	TArray<FString> Tokens = MakeLines({u"first"});
	const FString Line(u"<x>");
	FXmlFileTestAccess::TokenizeLine(File, Line.View(), Tokens);
	FXmlFileTestAccess::TokenizeLine(File, TStringView<char16_t>(), Tokens);
	EXPECT_EQ(JoinTokens(Tokens), "[first][<][x][>]");
}
