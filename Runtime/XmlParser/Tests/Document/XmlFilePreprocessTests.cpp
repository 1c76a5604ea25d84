/*
 * Checks the two steps that rewrite a document's lines before parsing, called directly through
 * FXmlFileTestAccess. PreProcessInput trims lines and takes out declarations and comments;
 * WhiteOut blanks a span given by line and character positions. Both change the array in place,
 * and in each row the number of lines stays the same. ToLines and FromLines convert between the
 * tables' standard strings and the engine's types, so that whole results can be compared at once.
 */
#include "XmlDocumentTestSupport.h"

namespace
{
	struct FPreprocessRow
	{
		const char* Name;
		std::vector<std::u16string> Input;
		std::vector<std::u16string> Expected;
	};

	TArray<FString> ToLines(const std::vector<std::u16string>& Lines)
	{
		TArray<FString> Result;
		for (const std::u16string& Line : Lines)
		{
			Result.Add(FString(static_cast<int32>(Line.size()), Line.data()));
		}
		return Result;
	}

	// Copies by length into standard types, which the test library can compare and print.
	std::vector<std::u16string> FromLines(const TArray<FString>& Lines)
	{
		std::vector<std::u16string> Result;
		for (const FString& Line : Lines)
		{
			Result.emplace_back(*Line, Line.Len());
		}
		return Result;
	}

	std::u16string Spaces(size_t Count)
	{
		return std::u16string(Count, u' ');
	}
}

// Leading blanks and control characters go first, trailing ones stay. A declaration followed by
// other text turns into as many spaces, so the 21 characters of the version declaration put the
// root at index 21, while a line holding nothing else becomes empty. Without its end on the same
// line, a declaration takes the whole line with it, even a comment opener. A document type runs on
// over further lines only before the root; one that never ends leaves a lone '>' on its first
// line, which cannot begin a document.
TEST(FXmlFilePreprocess, RewritesLinesInPlace)
{
	// Comments are blanked after the trim, so the spaces they leave at a line start remain: " b
	// -->" loses its first blank and then becomes 5 spaces. Lines wholly inside a comment become
	// empty. Quotes give no protection, the terminator may share the opener's dashes as in the
	// five characters of "<!-->", and a comment with no terminator on a single line stays as it
	// was.
	const FPreprocessRow Rows[] = {
		{"no lines", {}, {}},
		{"indentation", {u"    <a>", u"\t\t", u"<a>   ", u"\x01\x1F <b>"}, {u"<a>", u"", u"<a>   ", u"<b>"}},
		{"declarations", {u"<?xml version='1.0'?><root>", u"<!DOCTYPE root>", u"<?xml-stylesheet href='a'?>", u"<?other?>", u"  <?xml v?>"},
			{Spaces(21) + u"<root>", u"", u"", u"<?other?>", u""}},
		{"declaration without its end on the line", {u"<?xml version='1.0' <r>", u"<r/>"}, {u"", u"<r/>"}},
		{"instructions one after the other", {u"<?xml a?> <?xml-stylesheet b?>\t<!DOCTYPE r><r/>"}, {Spaces(43) + u"<r/>"}},
		{"document type over lines", {u"<?xml?>", u"<!DOCTYPE root [", u"<!ELEMENT a>", u"]><a/>"}, {u"", u"", u"", Spaces(2) + u"<a/>"}},
		{"document type after the root's start", {u"<a>", u"<!DOCTYPE root [", u"]>"}, {u"<a>", u"", u"]>"}},
		{"document type that never ends", {u"", u"<?xml?><!DOCTYPE root [", u"<a/>"}, {u"", u">", u""}},
		{"comment on one line", {u"<a><!-- note --></a>"}, {u"<a>" + Spaces(13) + u"</a>"}},
		{"comment over lines", {u"<b/><!-- one", u"two", u"three --><c/>"}, {u"<b/>" + Spaces(8), u"", Spaces(9) + u"<c/>"}},
		{"comment ending on a line of its own", {u"<!-- a", u"-->"}, {Spaces(6), Spaces(3)}},
		{"comment ending at a line start", {u"<!-- a", u"--><c/>"}, {Spaces(6), u"   <c/>"}},
		{"shortest comments", {u"<!-->", u"<!--->"}, {Spaces(5), Spaces(6)}},
		{"two comments on one line", {u"<!--a--><x/><!--b-->"}, {Spaces(8) + u"<x/>" + Spaces(8)}},
		{"comments do not nest", {u"<!-- <!-- -->x-->"}, {Spaces(13) + u"x-->"}},
		{"never closed", {u"<!-- never closed", u"<a/>"}, {u"<!-- never closed", u"<a/>"}},
		{"terminator split over lines is not seen", {u"<!-- a -", u"->", u"<a/>"}, {u"<!-- a -", u"->", u"<a/>"}},
		{"markers inside attribute values", {u"<a b=\"<!--\"/>", u"<c d=\"-->\"/>"}, {u"<a b=\"" + Spaces(7), Spaces(9) + u"\"/>"}},
		{"comment after a declaration", {u"<?xml version='1.0'?><!-- a", u" b -->"}, {Spaces(27), Spaces(5)}},
		{"comment after a declaration without its end", {u"<?xml version='1.0' <!-- a", u" b -->"}, {u"", u"b -->"}},
		{"long comment ending at the end of its line", {u"<a/><!-- one two three four five -->"}, {u"<a/>" + Spaces(32)}},
		{"opener in the last four characters of a long line", {u"text text text<!--", u"-->"}, {u"text text text" + Spaces(4), Spaces(3)}},
		{"dashes before the terminator", {u"<!-- a -- b ---->c"}, {Spaces(17) + u"c"}},
		{"terminator in the last three characters of a later line", {u"<!-- a", u"bbbbbbbbbb-->"}, {Spaces(6), Spaces(13)}},
		{"opener too close to the end of the line", {u"abcdefghijk<!-", u"-->"}, {u"abcdefghijk<!-", u"-->"}},
	};
	for (const FPreprocessRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		// A fresh object for each row, so no state carries over from the one before.
		FXmlFile File;
		TArray<FString> Lines = ToLines(Row.Input);
		FXmlFileTestAccess::PreProcessInput(File, Lines);
		EXPECT_EQ(FromLines(Lines), Row.Expected);
	}
}

TEST(FXmlFilePreprocess, DeclarationPrefixesMatchIgnoringCase)
{
	// Each line is one whole declaration, so a match leaves it empty and a missed one would leave
	// its text.
	FXmlFile File;
	TArray<FString> Lines = MakeLines({u"<?XML version='1.0'?>", u"<!doctype r>"});
	FXmlFileTestAccess::PreProcessInput(File, Lines);
	EXPECT_TRUE(Lines[0].IsEmpty());
	EXPECT_TRUE(Lines[1].IsEmpty());
}

TEST(FXmlFileWhiteOut, BlanksSpansAndClipsPositionsOutsideTheLines)
{
	struct FRow
	{
		const char* Name;
		int FirstLine, LastLine, FirstIndex, LastIndex;
		std::vector<std::u16string> Expected;
	} const Rows[] = {
		{"single line", 0, 0, 1, 3, {u"a   efgh", u"ijkl", u"mnop"}},
		{"single character", 1, 1, 2, 2, {u"abcdefgh", u"ij l", u"mnop"}},
		{"over three lines", 0, 2, 6, 1, {u"abcdef  ", u"", u"  op"}},
		{"first index past the end of the first line", 0, 1, 20, 0, {u"abcdefgh", u" jkl", u"mnop"}},
		{"negative last index leaves the last line", 0, 1, 0, -1, {Spaces(8), u"ijkl", u"mnop"}},
		{"last line before first line", 2, 0, 0, 3, {u"abcdefgh", u"ijkl", u"mnop"}},
		{"empty range on one line", 0, 0, 4, 3, {u"abcdefgh", u"ijkl", u"mnop"}},
		{"last index past the end is clipped", 1, 1, 2, 100, {u"abcdefgh", u"ij  ", u"mnop"}},
		{"negative first index is clipped", 1, 1, -5, 1, {u"abcdefgh", u"  kl", u"mnop"}},
		{"last index past the end of the last line", 0, 2, 7, 50, {u"abcdefg ", u"", u"    "}},
		{"line index past the array", 1, 3, 0, 0, {u"abcdefgh", u"ijkl", u"mnop"}},
		{"negative line index", -1, 1, 0, 0, {u"abcdefgh", u"ijkl", u"mnop"}},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		FXmlFile File;
		// Rebuilt for every row because WhiteOut edits the lines it is given.
		TArray<FString> Lines = MakeLines({u"abcdefgh", u"ijkl", u"mnop"});
		FXmlFileTestAccess::WhiteOut(File, Lines, Row.FirstLine, Row.LastLine, Row.FirstIndex, Row.LastIndex);
		EXPECT_EQ(FromLines(Lines), Row.Expected);
	}
}

TEST(FXmlFileWhiteOut, EmptyLinesAreLeftAlone)
{
	FXmlFile File;
	TArray<FString> Lines = MakeLines({u"", u""});
	// Index 0 is already past the end of an empty line, so clipping must leave nothing to blank
	// and must not add a space. The first call spans two lines, the second stays on one.
	FXmlFileTestAccess::WhiteOut(File, Lines, 0, 1, 0, 0);
	FXmlFileTestAccess::WhiteOut(File, Lines, 0, 0, 0, 0);
	EXPECT_TRUE(Lines[0].IsEmpty());
	EXPECT_TRUE(Lines[1].IsEmpty());
}
