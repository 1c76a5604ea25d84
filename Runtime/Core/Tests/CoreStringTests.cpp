/*
 * Checks FString and the FGenericPlatformString compare functions against literal expectations,
 * mostly through tables of rows run in one loop. A string holds its characters in one of several
 * forms: no buffer when empty, inline in the object for up to six characters without zeros, a heap
 * buffer of its own, or characters borrowed from a caller. The first tests pin down results for
 * given inputs. The later ones take the same text in two forms, apply the same operation to both,
 * and compare text, length and return values. Std() turns results into standard strings, so
 * comparisons keep embedded zeros and failures print readably.
 */
#include "CoreTestUtil.h"

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

using CoreTest::Std;

TEST(FString, EmptyStringOwnsNoBuffer)
{
	// Four routes to an empty string. The last one has text behind its pointer, but the count of 0
	// decides.
	const FString Default;
	const FString FromEmpty(u"");
	const FString FromNull(static_cast<const TCHAR*>(nullptr));
	const FString FromZeroCount(0, u"abc");
	for (const FString* S : {&Default, &FromEmpty, &FromNull, &FromZeroCount})
	{
		EXPECT_EQ(S->Len(), 0);
		EXPECT_TRUE(S->IsEmpty());
		EXPECT_FALSE(S->IsInline());
		EXPECT_EQ(S->GetAllocation(), nullptr);
		// S points to the string, so **S is its character pointer. It has to lead to a readable
		// terminator even though the string owns no buffer, because callers pass it on as C text.
		ASSERT_NE(**S, nullptr);
		EXPECT_EQ((**S)[0], u'\0');
	}
	FString Assigned(u"text");
	Assigned = u"";
	// Assigning empty text has to leave no array behind, not an array that holds a lone
	// terminator.
	EXPECT_EQ(Assigned.GetCharArray().GetData(), nullptr);
}

TEST(FString, OneCharacterStringCountsItsTerminator)
{
	FString One(u"x");
	EXPECT_EQ(One.Len(), 1);
	// Num() counts the terminator and Len() does not, so one character gives 2 and 1. An empty
	// string is the exception: its array holds 0 elements, not 1.
	EXPECT_EQ(One.GetCharArray().Num(), 2);
	EXPECT_EQ(One[0], u'x');
	EXPECT_EQ(One.GetCharArray()[1], u'\0');
	One.AppendChar(u'y');
	EXPECT_TRUE(One == u"xy");

	FString Built;
	// The first append to a string without a buffer has to add the character and a terminator
	// together, which makes Num() go from 0 straight to 2.
	Built.AppendChar(u'z');
	EXPECT_EQ(Built.GetCharArray().Num(), 2);
	EXPECT_TRUE(Built == u"z");
}

TEST(FString, CountConstructorKeepsEmbeddedZeros)
{
	const TCHAR Text[] = {u'a', u'\0', u'b'};
	const FString S(3, Text);
	EXPECT_EQ(S.Len(), 3);
	EXPECT_EQ(S[1], u'\0');
	// A comparison that stopped at the first zero would find these two equal. The length is part
	// of the value.
	EXPECT_FALSE(S == u"a");
	EXPECT_EQ(FString(2, u"abc").Len(), 2);
}

TEST(FStringDeathTest, IndexOutsideTheCharactersIsAFailedCheck)
{
	CoreTest::UseThreadsafeDeathTests();
	FString S(u"ab");
	// Index 2 is where the terminator of "ab" lies. It is readable through the character pointer,
	// but operator[] accepts 0 to Len() - 1, so writing there fails the check and the terminator
	// can't be overwritten.
	EXPECT_DEATH(S[2] = u'x', "String index out of bounds: 2 from a string of length 2");
	FString Empty;
	EXPECT_DEATH(Empty[0] = u'x', "out of bounds");
}

TEST(FString, AppendAndConcatenate)
{
	FString S(u"ab");
	// The count limits what is read from the source: of "cdef" just "cd" is added. The steps then
	// build "ab", "abcd", "abcde", "abcdef", "abcdefg".
	S.AppendChars(u"cdef", 2);
	S += u"e";
	S += FString(u"f");
	S += u'g';
	// A null pointer is accepted together with a count of zero.
	S.AppendChars(nullptr, 0);
	EXPECT_TRUE(S == u"abcdefg");
	// Appending part of itself while the buffer grows.
	S.GetCharArray().Shrink();
	// Shrink() left no spare room, so this append has to reallocate while its source lies in the
	// old buffer. The source must be found again, or still be readable, after the buffer moves.
	S.AppendChars(*S, S.Len());
	EXPECT_TRUE(S == u"abcdefgabcdefg");

	EXPECT_TRUE(FString::ConcatFF(FString(u"x"), FString(u"y")) == u"xy");
	EXPECT_TRUE(FString::ConcatFC(FString(), u"y") == u"y");
	EXPECT_TRUE(FString::ConcatCF(u"x", FString()) == u"x");
	EXPECT_TRUE(FString(u"a") + u"b" + FString(u"c") == u"abc");
	EXPECT_TRUE(u"<" + FString(u"tag") + u">" == u"<tag>");
	// Joining two empty strings must not allocate a buffer just for a terminator.
	EXPECT_EQ(FString::ConcatFF(FString(), FString()).GetCharArray().GetData(), nullptr);
}

TEST(FString, AssignFromItsOwnCharacters)
{
	FString S(u"hello world");
	// The source points into the string's own buffer, at the "w". The assignment has to take the
	// five characters before it releases or overwrites that buffer. The result is also short
	// enough for the inline form, so the text changes form on the way.
	S = *S + 6;
	EXPECT_TRUE(S == u"world");
}

TEST(FStringPrintf, FormatsTextsAndNumbers)
{
	struct FRow
	{
		FString Result;
		const char16_t* Expected;
	};
	// Each row pairs a finished result with the expected text. The widths show the padding rules:
	// 42 in %5d gets three blanks on the left, 7 in %-3d two on the right, and 5 in %03d two
	// zeros. %s takes UTF-16 text, and a null pointer prints as "(null)".
	const FRow Rows[] = {
		{FString::Printf(u"%s", u"plain"), u"plain"},
		{FString::Printf(u"<%s>%d</%s>", u"a", 42, u"a"), u"<a>42</a>"},
		{FString::Printf(u"%d %i %u", -7, 0, 4000000000u), u"-7 0 4000000000"},
		{FString::Printf(u"%lld|%llu", -9000000000LL, 18000000000000000000ULL), u"-9000000000|18000000000000000000"},
		{FString::Printf(u"[%5d][%-3d][%03d]", 42, 7, 5), u"[   42][7  ][005]"},
		{FString::Printf(u"%c%c", u'o', u'\u00e9'), u"o\u00e9"},
		{FString::Printf(u"100%%"), u"100%"},
		{FString::Printf(u"%s", static_cast<const TCHAR*>(nullptr)), u"(null)"},
		{FString::Printf(u"%x %X", 255, 255), u"ff FF"},
		{FString::Printf(u"%d", INT32_MIN), u"-2147483648"},
		{FString::Printf(u"%.2f", 1.5), u"1.50"},
		{FString::Printf(u"%s", u"\U0001F600"), u"\U0001F600"},
		{FString::Printf(u""), u""},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(std::string(FString(Row.Expected).ToUtf8()));
		EXPECT_EQ(Std(Row.Result), std::u16string(Row.Expected));
	}
	EXPECT_EQ(FString::Printf(u"").GetCharArray().GetData(), nullptr);
}

TEST(FStringReplaceInline, ReplacesLeftToRightWithoutRescanningInsertedText)
{
	struct FRow
	{
		const char16_t* Input;
		const char16_t* From;
		const char16_t* To;
		ESearchCase::Type Case;
		const char16_t* Expected;
		int32 Count;
	};
	// The search goes on behind the inserted text. That is why "&amp;lt;" becomes "&lt;" with one
	// replacement, and why replacing "a" by "aa" in "aaa" ends after three. Matches don't overlap,
	// so "aaaa" holds "aa" twice. An empty search text matches nothing and returns 0.
	const FRow Rows[] = {
		{u"a &amp;lt; b", u"&amp;", u"&", ESearchCase::CaseSensitive, u"a &lt; b", 1},
		{u"aaa", u"a", u"aa", ESearchCase::CaseSensitive, u"aaaaaa", 3},
		{u"aaaa", u"aa", u"b", ESearchCase::CaseSensitive, u"bb", 2},
		{u"&QUOT;&quot;", u"&quot;", u"\"", ESearchCase::CaseSensitive, u"&QUOT;\"", 1},
		{u"&QUOT;&quot;", u"&quot;", u"\"", ESearchCase::IgnoreCase, u"\"\"", 2},
		{u"abc", u"", u"x", ESearchCase::CaseSensitive, u"abc", 0},
		{u"abc", u"abcd", u"x", ESearchCase::CaseSensitive, u"abc", 0},
		{u"abc", u"abc", u"", ESearchCase::CaseSensitive, u"", 1},
		{u"", u"a", u"b", ESearchCase::CaseSensitive, u"", 0},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(FString(Row.Input).ToUtf8() + " / " + FString(Row.From).ToUtf8());
		FString S(Row.Input);
		// The return value is the number of replacements made, so 0 tells the caller that the text
		// is unchanged.
		EXPECT_EQ(S.ReplaceInline(Row.From, Row.To, Row.Case), Row.Count);
		EXPECT_EQ(Std(S), std::u16string(Row.Expected));
	}
}

TEST(FStringStartsWith, HonoursSearchCaseAndPrefixLength)
{
	const FString Doctype(u"<!doctype html>");
	EXPECT_TRUE(Doctype.StartsWith(u"<!DOCTYPE", 9, ESearchCase::IgnoreCase));
	EXPECT_FALSE(Doctype.StartsWith(u"<!DOCTYPE", 9, ESearchCase::CaseSensitive));
	EXPECT_TRUE(Doctype.StartsWith(u"<!doctype", 9, ESearchCase::CaseSensitive));
	EXPECT_TRUE(FString(u"<?xml-stylesheet?>").StartsWith(u"<?xml", 5, ESearchCase::IgnoreCase));
	// The string is shorter than the prefix. The comparison has to fail there and not read past
	// the terminator.
	EXPECT_FALSE(FString(u"<?xm").StartsWith(u"<?xml", 5, ESearchCase::IgnoreCase));
	EXPECT_FALSE(FString().StartsWith(u"<", 1, ESearchCase::IgnoreCase));
	// The given length decides how much of the prefix counts: with 2, the "X" is not compared.
	EXPECT_TRUE(FString(u"abc").StartsWith(u"abX", 2, ESearchCase::CaseSensitive));
	// Only ASCII letters fold.
	EXPECT_FALSE(FString(u"\u00c9t\u00e9").StartsWith(u"\u00e9", 1, ESearchCase::IgnoreCase));
	// No search case is passed here, and ".XML" still matches ".xml": EndsWith ignores case by
	// default, unlike Equals, which is case-sensitive by default.
	EXPECT_TRUE(FString(u"Tail.XML").EndsWith(FString(u".xml")));
}

TEST(FString, RemoveAtWithoutShrinkingKeepsTheBuffer)
{
	// Seven characters are one too many for the inline form, so the text lies in a heap buffer
	// whose address can be compared after the removal.
	FString S(u"\t\t  <a>");
	const TCHAR* Buffer = *S;
	S.RemoveAt(0, 4, false);
	EXPECT_TRUE(S == u"<a>");
	// The remaining characters move down to the start of the buffer. The pointer does not advance,
	// so the address stays the same.
	EXPECT_EQ(*S, Buffer);
	S.RemoveAt(0, 3, false);
	EXPECT_TRUE(S.IsEmpty());
	EXPECT_EQ(S.Len(), 0);
	// With shrinking turned off, even removing the last characters has to leave a terminator at
	// the start.
	EXPECT_EQ(**S, u'\0');
	FString T(u"abc");
	T.RemoveAt(1, 2);
	EXPECT_TRUE(T == u"a");
	// Here shrinking is left at its default, so removing the last character also gives up the
	// buffer.
	T.RemoveAt(0, 1);
	EXPECT_EQ(T.GetCharArray().GetData(), nullptr);
}

TEST(FString, LeftRightChopAndMidClampToTheString)
{
	const FString S(u"abcdef");
	EXPECT_TRUE(S.RightChop(2) == u"cdef");
	EXPECT_TRUE(S.RightChop(6).IsEmpty());
	EXPECT_TRUE(S.RightChop(100).IsEmpty());
	// A negative count is treated as 0 and gives the whole string, and counts beyond the end are
	// cut to the length, as in Mid(4, 100), which gives the two characters "ef".
	EXPECT_TRUE(S.RightChop(-1) == u"abcdef");
	EXPECT_TRUE(S.Left(2) == u"ab");
	EXPECT_TRUE(S.Left(99) == u"abcdef");
	EXPECT_TRUE(S.Mid(2, 3) == u"cde");
	EXPECT_TRUE(S.Mid(4, 100) == u"ef");
	EXPECT_TRUE(S.Mid(10, 1).IsEmpty());
}

TEST(FStringTrim, RemovesOneQuoteFromEachEndIndependently)
{
	struct FRow
	{
		const char16_t* Input;
		TCHAR Char;
		const char16_t* Expected;
		bool bRemoved;
	};
	// At most one character goes from each end, and neither end depends on the other: "\"value"
	// loses its single quote, and doubled quotes keep the inner pair. A lone quote is first and
	// last character at once and must be removed once, not counted for both ends.
	const FRow Rows[] = {
		{u"\"value\"", u'"', u"value", true},
		{u"\"value", u'"', u"value", true},
		{u"value\"", u'"', u"value", true},
		{u"\"\"value\"\"", u'"', u"\"value\"", true},
		{u"\"", u'"', u"", true},
		{u"\"\"", u'"', u"", true},
		{u"value", u'"', u"value", false},
		{u"", u'"', u"", false},
		{u"'v'", u'"', u"'v'", false},
		{u"'v'", u'\'', u"v", true},
		{u"'v", u'\'', u"v", true},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(FString(Row.Input).ToUtf8());
		FString S(Row.Input);
		// Starts as the opposite of the expected value, so the check fails if the call leaves the
		// flag unwritten.
		bool bRemoved = !Row.bRemoved;
		if (Row.Char == u'"')
		{
			S.TrimQuotesInline(&bRemoved);
		}
		else
		{
			S.TrimCharInline(Row.Char, &bRemoved);
		}
		EXPECT_EQ(Std(S), std::u16string(Row.Expected));
		EXPECT_EQ(bRemoved, Row.bRemoved);
		if (S.IsEmpty())
		{
			// A string trimmed down to nothing owns no buffer, the same as one that was empty from
			// the start.
			EXPECT_EQ(S.GetCharArray().GetData(), nullptr);
		}
	}
	FString NoFlag(u"\"x\"");
	// The flag is optional and may be left out.
	NoFlag.TrimQuotesInline();
	EXPECT_TRUE(NoFlag == u"x");
}

TEST(FStringTrim, BlanksAtStartAndEnd)
{
	FString S(u" \t\r\nvalue \t");
	S.TrimStartInline();
	EXPECT_TRUE(S == u"value \t");
	S.TrimEndInline();
	EXPECT_TRUE(S == u"value");
	// With nothing but blanks there is no first character to stop at, so the trim has to stop at
	// the end of the text.
	FString Blank(u"   ");
	Blank.TrimStartInline();
	EXPECT_TRUE(Blank.IsEmpty());
}

TEST(FStringParseIntoArrayLines, EachLineEndEndsOneLineAndEmptyLinesAreKept)
{
	struct FRow
	{
		const char16_t* Input;
		std::vector<std::u16string> Expected;
	};
	// A line end closes the line before it and does not open another, so "a\n" is one line and
	// "a\n\n" is two, the second one empty. "\r\n" counts as one line end, while "\n\r" and "\r\r"
	// count as two. Text after the last line end forms a final line, and empty input gives no
	// lines.
	const FRow Rows[] = {
		{u"", {}},
		{u"one", {u"one"}},
		{u"a\r\nb\nc\rd", {u"a", u"b", u"c", u"d"}},
		{u"a\n", {u"a"}},
		{u"a\r\n", {u"a"}},
		{u"a\n\n", {u"a", u""}},
		{u"\n", {u""}},
		{u"\r\n\r\n", {u"", u""}},
		{u"a\n\nb", {u"a", u"", u"b"}},
		{u"a\r\rb", {u"a", u"", u"b"}},
		{u"a\n\rb", {u"a", u"", u"b"}},
		{u"\nlast", {u"", u"last"}},
		{u"0123456789abcdef\r\n0123456\r\n01234567\n\n0123456789abcdefghij\r", {u"0123456789abcdef", u"0123456", u"01234567", u"", u"0123456789abcdefghij"}},
		{u"0123456\r\n", {u"0123456"}},
		{u"01234567\r\n89", {u"01234567", u"89"}},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(testing::PrintToString(std::u16string(Row.Input)));
		TArray<FString> Lines;
		EXPECT_EQ(FString(Row.Input).ParseIntoArrayLines(Lines, false), static_cast<int32>(Row.Expected.size()));
		EXPECT_EQ(Std(Lines), Row.Expected);
	}
	TArray<FString> Culled;
	// Without culling this gives "a", "", "", "b". The true argument drops the two empty lines.
	FString(u"a\n\n\r\nb\n").ParseIntoArrayLines(Culled, true);
	EXPECT_EQ(Std(Culled), (std::vector<std::u16string>{u"a", u"b"}));
}

TEST(FStringParseIntoArrayLines, AppendsToExistingLinesEvenFromOneOfThem)
{
	TArray<FString> Lines;
	Lines.Add(FString(u"x\ny"));
	Lines.Shrink();
	// The parsed string is an element of the array that receives the lines. Its three characters
	// are inline, so they lie in the array's own block, and Shrink() has left no room there. The
	// first added line moves that block, and the parser must not go on reading from the old one.
	// The lines are added behind the existing element, which stays.
	Lines[0].ParseIntoArrayLines(Lines, false);
	EXPECT_EQ(Std(Lines), (std::vector<std::u16string>{u"x\ny", u"x", u"y"}));
}

TEST(FString, CompareAndFind)
{
	EXPECT_TRUE(FString(u"Abc").Equals(FString(u"aBC"), ESearchCase::IgnoreCase));
	EXPECT_FALSE(FString(u"Abc").Equals(FString(u"aBC")));
	EXPECT_LT(FString(u"ab").Compare(FString(u"abc")), 0);
	EXPECT_GT(FString(u"b").Compare(FString(u"abc")), 0);
	EXPECT_TRUE(FString(u"a") < FString(u"b"));
	EXPECT_EQ(FString(u"abcabc").Find(u"CA", ESearchCase::IgnoreCase), 2);
	EXPECT_EQ(FString(u"abcabc").Find(u"CA", ESearchCase::CaseSensitive), INDEX_NONE);
	// The start index skips the match at 0, and the result still counts from the beginning of the
	// string, not from the start index.
	EXPECT_EQ(FString(u"abcabc").Find(u"abc", ESearchCase::CaseSensitive, 1), 3);
	// Empty search text is not found, not even at index 0.
	EXPECT_EQ(FString(u"abc").Find(u"", ESearchCase::CaseSensitive), INDEX_NONE);
	int32 Index = 0;
	EXPECT_TRUE(FString(u"a=b").FindChar(u'=', Index));
	EXPECT_EQ(Index, 1);
	EXPECT_FALSE(FString(u"ab").FindChar(u'=', Index));
	// A failed search overwrites the 1 from the search before, so the index is no longer usable as
	// a position.
	EXPECT_EQ(Index, INDEX_NONE);
}

TEST(FGenericPlatformString, ComparesUtf16Texts)
{
	EXPECT_EQ(FGenericPlatformStricmp::Stricmp(u"Hello", u"hELLO"), 0);
	EXPECT_LT(FGenericPlatformStricmp::Stricmp(u"abc", u"ABD"), 0);
	EXPECT_GT(FGenericPlatformStricmp::Stricmp(u"abcd", u"ABC"), 0);
	// Case folding covers ASCII letters, so the two accented forms stay different.
	EXPECT_NE(FGenericPlatformStricmp::Stricmp(u"\u00e9", u"\u00c9"), 0);
	EXPECT_EQ(FGenericPlatformStricmp::Strnicmp(u"ABCx", u"abcy", 3), 0);
	EXPECT_EQ(FGenericPlatformString::Strncmp(u"abcx", u"abcy", 3), 0);
	EXPECT_LT(FGenericPlatformString::Strncmp(u"abcx", u"abcy", 4), 0);
	// The comparison ends at the terminator, even though the limit of 10 lies beyond both texts.
	EXPECT_EQ(FGenericPlatformString::Strncmp(u"ab", u"ab", 10), 0);
	EXPECT_NE(FGenericPlatformString::Strncmp(u"ab", u"abc", 10), 0);
	EXPECT_EQ(FGenericPlatformString::Strncmp(u"a", u"b", 0), 0);
	EXPECT_EQ(FGenericPlatformString::Strlen(u"four"), 4);
	// Code units above 0x7FFF compare as unsigned.
	EXPECT_GT(FGenericPlatformString::Strcmp(u"\uFFFF", u"a"), 0);
}

TEST(FString, Utf8Conversions)
{
	// One character each of one, two, three and four UTF-8 bytes. The last becomes a surrogate
	// pair, so 10 bytes turn into 5 UTF-16 units.
	const FString S = FString::FromUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
	EXPECT_EQ(Std(S), std::u16string(u"a\u00e9\u20ac\U0001F600"));
	EXPECT_EQ(S.ToUtf8(), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
	// A byte that can't occur in UTF-8 becomes one U+FFFD, and decoding goes on with the next
	// byte.
	EXPECT_EQ(Std(FString::FromUtf8("x\xFFy")), std::u16string(u"x\uFFFDy"));
	const TCHAR Lone[] = {u'a', 0xD800, u'b', 0};
	// A surrogate without its partner is written as the three bytes of U+FFFD. The literal is
	// split before the "b" because "b" is a hex digit and would otherwise be read as part of the
	// escape.
	EXPECT_EQ(FString(Lone).ToUtf8(), "a\xEF\xBF\xBD" "b");
	EXPECT_TRUE(FString::FromUtf8("").IsEmpty());
}

// Strings of up to 6 characters with no zero among them are kept inside the object. Every operation on
// such a string must give what it gives on a heap string of the same text (one built by appending).
namespace
{
	// bInline tells which form the constructors must choose for the text.
	struct FTextRow
	{
		const char* Name;
		std::u16string Text;
		bool bInline;
	};

	std::vector<FTextRow> BoundaryTexts()
	{
		using namespace std::string_literals;
		// The rows surround the two conditions for the inline form: length 6 against 7, and a zero
		// at different places in an otherwise short text. The s suffix matters, since it passes
		// the literal's length on and so keeps the embedded zeros.
		return {
			{"empty", u""s, false},
			{"1", u"a"s, true},
			{"2", u"ab"s, true},
			{"3", u"a\"b"s, true},
			{"4", u"'ab'"s, true},
			{"5", u" ab\t "s, true},
			{"6", u"\"abca\""s, true},
			{"7", u"abcdefa"s, false},
			{"8", u"\"abc b\""s "x"s, false},
			{"zero alone", u"\0"s, false},
			{"zero inside", u"a\0b"s, false},
			{"zero last of 6", u"abcde\0"s, false},
			{"zero first of 7", u"\0abcdef"s, false},
			{"high units", u"\u8000\uffff\xd800\u00e9"s, true},
			{"blanks only", u"  \t "s, true},
			{"line ends", u"a\r\nb\nc"s, true},
		};
	}

	// Appending to a string without a buffer makes a heap array even for short text, which gives
	// the heap twin of an inline string. Empty text gives no buffer here either.
	FString Heap(const std::u16string& Text)
	{
		FString S;
		S.AppendChars(Text.data(), static_cast<int32>(Text.size()));
		return S;
	}

	// Goes through the count constructor, which keeps zeros and picks the inline form when the
	// text allows it.
	FString FromText(const std::u16string& Text)
	{
		return FString(static_cast<int32>(Text.size()), Text.data());
	}

	// The characters, and that the terminator follows them.
	std::u16string State(const FString& S)
	{
		// Returns the text itself when the string is consistent. Each broken rule adds a marker,
		// so a plain comparison with the expected text also reports a missing terminator, a wrong
		// IsEmpty() or a wrong View().
		std::u16string Result(*S, static_cast<SIZE_T>(S.Len()));
		if ((*S)[S.Len()] != 0)
		{
			Result += u"<no terminator>";
		}
		if (S.IsEmpty() != (S.Len() == 0))
		{
			Result += u"<IsEmpty wrong>";
		}
		// The view's pointer is compared just for text that isn't empty. For an empty string the
		// length alone has to agree.
		if (S.View().Len() != S.Len() || (S.Len() != 0 && S.View().GetData() != *S))
		{
			Result += u"<View wrong>";
		}
		return Result;
	}
}

TEST(FStringInline, TextsUpToSixCharactersWithoutZerosAreInline)
{
	for (const FTextRow& Row : BoundaryTexts())
	{
		SCOPED_TRACE(Row.Name);
		const FString Counted = FromText(Row.Text);
		EXPECT_EQ(Counted.IsInline(), Row.bInline);
		EXPECT_EQ(Std(Counted), Row.Text);
		EXPECT_EQ(State(Counted), Row.Text);
		EXPECT_FALSE(Heap(Row.Text).IsInline());
		EXPECT_EQ(FString(TStringView<TCHAR>(Row.Text.data(), static_cast<int32>(Row.Text.size()))).IsInline(), Row.bInline);
		// Copies of a short heap string are inline too.
		const FString HeapText = Heap(Row.Text);
		const FString Copied(HeapText);
		EXPECT_EQ(Copied.IsInline(), Row.bInline);
		EXPECT_EQ(Std(Copied), Row.Text);
		// The constructor and the assignment below take C text and would stop at the first zero,
		// so rows that contain one are left out.
		if (Row.Text.find(u'\0') == std::u16string::npos)
		{
			EXPECT_EQ(FString(Row.Text.c_str()).IsInline(), Row.bInline);
			FString Assigned(u"a longer text");
			Assigned = Row.Text.c_str();
			EXPECT_EQ(Assigned.IsInline(), Row.bInline);
			EXPECT_EQ(Std(Assigned), Row.Text);
		}
		const FString Utf8 = FString::FromUtf8(Counted.ToUtf8());
		// (A lone surrogate comes back as U+FFFD, one unit as well.)
		EXPECT_EQ(Utf8.IsInline(), Row.bInline);
		EXPECT_EQ(Utf8.ToUtf8(), Counted.ToUtf8());
		if (Row.bInline)
		{
			EXPECT_EQ(Counted.GetAllocation(), nullptr);
			// The inline characters begin at the address of the string object itself. Their
			// address therefore changes whenever the object is moved or copied, and a kept
			// character pointer does not follow it.
			EXPECT_EQ(reinterpret_cast<const void*>(*Counted), reinterpret_cast<const void*>(&Counted));
		}
	}
}

TEST(FStringInline, EveryOperationGivesWhatItGivesOnAHeapString)
{
	struct FOperation
	{
		const char* Name;
		// Changes the string, or just asks it something, and returns as text whatever the string's
		// state doesn't show, such as a return value or the array's capacity.
		std::function<std::u16string(FString&)> Apply;
	};
	// Built with append: g++ 12 -O3 reports a false -Wrestrict on text + std::u16string.
	auto Number = [](int64 Value) {
		std::u16string Result(u"=");
		Result.append(Std(FString::Printf(u"%lld", static_cast<long long>(Value))));
		return Result;
	};
	auto Join = [](const FString& A, const FString& B) {
		std::u16string Result = Std(A);
		Result.append(u"|").append(Std(B));
		return Result;
	};
	// Where an operation returns Max(), the capacities have to agree as well, not just the
	// characters. Some entries check Len() first because the table of texts includes the empty
	// one. Several pass the string's own characters or the string itself as the argument, where a
	// change of form during the call could pull the source away.
	const std::vector<FOperation> Operations = {
		{"nothing", [](FString&) { return std::u16string(); }},
		{"AppendChar", [](FString& S) { S.AppendChar(u'x'); return std::u16string(); }},
		{"AppendChars", [](FString& S) { S.AppendChars(u"yz", 2); return std::u16string(); }},
		{"Append itself", [](FString& S) { S.Append(S); return std::u16string(); }},
		{"AppendChars of its own tail", [](FString& S) { S.AppendChars(*S + S.Len() / 2, S.Len() - S.Len() / 2); return std::u16string(); }},
		{"+= text", [](FString& S) { S += u"+"; return std::u16string(); }},
		{"+= zero count", [](FString& S) { S.AppendChars(u"", 0); return std::u16string(); }},
		{"Reserve 0", [](FString& S) { S.Reserve(0); return std::u16string(); }},
		{"Reserve 20", [Number](FString& S) { S.Reserve(20); return Number(S.GetCharArray().Max()); }},
		{"Empty", [Number](FString& S) { S.Empty(); return Number(S.GetCharArray().Max()); }},
		{"Empty with slack", [Number](FString& S) { S.Empty(4); return Number(S.GetCharArray().Max()); }},
		{"Reset", [Number](FString& S) { S.Reset(); return Number(S.GetCharArray().Max()); }},
		{"Reset 9", [Number](FString& S) { S.Reset(9); return Number(S.GetCharArray().Max()); }},
		{"RemoveAt first", [](FString& S) { if (S.Len() > 0) S.RemoveAt(0); return std::u16string(); }},
		{"RemoveAt last kept", [Number](FString& S) { if (S.Len() > 0) S.RemoveAt(S.Len() - 1, 1, false); return Number(S.GetCharArray().Max()); }},
		{"RemoveAt all", [Number](FString& S) { S.RemoveAt(0, S.Len()); return Number(S.GetCharArray().Max()); }},
		{"ReplaceInline b", [Number](FString& S) { return Number(S.ReplaceInline(u"b", u"XYZ")); }},
		{"ReplaceInline case", [Number](FString& S) { return Number(S.ReplaceInline(u"A", u"", ESearchCase::IgnoreCase)); }},
		{"ReplaceInline none", [Number](FString& S) { return Number(S.ReplaceInline(u"q", u"r")); }},
		{"ReplaceInline its own text", [Number](FString& S) { const FString Copy = S; return S.IsEmpty() ? std::u16string() : Number(S.ReplaceInline(*S, *Copy)); }},
		{"TrimQuotesInline", [](FString& S) { bool bRemoved = false; S.TrimQuotesInline(&bRemoved); return std::u16string(bRemoved ? u"removed" : u"kept"); }},
		{"TrimCharInline", [](FString& S) { bool bRemoved = false; S.TrimCharInline(u'a', &bRemoved); return std::u16string(bRemoved ? u"removed" : u"kept"); }},
		{"TrimCharInline quote", [](FString& S) { S.TrimCharInline(u'\''); return std::u16string(); }},
		{"TrimStartInline", [](FString& S) { S.TrimStartInline(); return std::u16string(); }},
		{"TrimEndInline", [](FString& S) { S.TrimEndInline(); return std::u16string(); }},
		{"operator[] write", [](FString& S) { if (S.Len() > 0) S[S.Len() - 1] = u'Q'; return std::u16string(); }},
		{"GetCharArray", [Number](FString& S) {
			 // For an inline string this call itself moves the text to the heap, so the numbers
			 // show whether the new array has the same size and capacity as one built by
			 // appending.
			 TArray<TCHAR>& Chars = S.GetCharArray();
			 std::u16string Result = Number(Chars.Num()) + Number(Chars.Max());
			 // More than one element means at least one character besides the terminator, so the
			 // write can't hit the terminator.
			 if (Chars.Num() > 1)
			 {
				 Chars[0] = u'G';
			 }
			 return Result;
		 }},
		{"assign own tail", [](FString& S) { S = *S + (S.Len() > 0 ? 1 : 0); return std::u16string(); }},
		{"assign long text", [](FString& S) { S = u"seven c"; return std::u16string(); }},
		{"assign short text", [](FString& S) { S = u"sh"; return std::u16string(); }},
		{"assign empty text", [](FString& S) { S = u""; return std::u16string(); }},
		{"copy assign itself", [](FString& S) { const FString& Same = S; S = Same; return std::u16string(); }},
		{"move assign itself", [](FString& S) { FString& Same = S; S = std::move(Same); return std::u16string(); }},
		{"Left", [Join](FString& S) { return Join(S.Left(S.Len() - 1), S.Left(3)); }},
		{"Mid", [Join](FString& S) { return Join(S.Mid(1, 3), S.Mid(2, 100)); }},
		{"RightChop", [Join](FString& S) { return Join(S.RightChop(1), S.RightChop(7)); }},
		{"concatenation", [Join](FString& S) {
			 // For "ab" the tail is "ab!|!ab" and the whole result "abab|ab!|!ab". The tail is
			 // turned back into a string with its count, so zeros in the text survive.
			 const std::u16string Tail = Join(S + u"!", u"!" + S);
			 return Join(S + S, FString(static_cast<int32>(Tail.size()), Tail.data()));
		 }},
		{"Find", [Number](FString& S) { return Number(S.Find(u"b")) + Number(S.Find(u"B", ESearchCase::CaseSensitive)) + Number(S.Find(u"a", ESearchCase::IgnoreCase, 1)); }},
		{"FindChar", [Number](FString& S) { int32 Index = 0; const bool bFound = S.FindChar(u'b', Index); return Number(bFound) + Number(Index); }},
		{"StartsWith EndsWith", [Number](FString& S) {
			 return Number(S.StartsWith(u"A", 1)) + Number(S.StartsWith(FString(u"a\0"))) + Number(S.EndsWith(FString(u"\"")))
				 + Number(S.EndsWith(FString(u"F\""), ESearchCase::IgnoreCase));
		 }},
		{"Equals Compare", [Number](FString& S) {
			 const FString Other(u"abc");
			 return Number(S.Equals(Other)) + Number(S.Equals(Other, ESearchCase::IgnoreCase)) + Number(S.Compare(Other)) + Number(S == u"a")
				 + Number(S < Other) + Number(S == Heap(Std(S)));
		 }},
		{"ToUtf8", [](FString& S) { return Std(FString::FromUtf8(S.ToUtf8())); }},
		{"ParseIntoArrayLines", [Number](FString& S) {
			 TArray<FString> Lines;
			 const int32 Count = S.ParseIntoArrayLines(Lines, false);
			 std::u16string Result = Number(Count);
			 for (const FString& Line : Lines)
			 {
				 Result.append(u"|").append(State(Line));
			 }
			 return Result;
		 }},
		{"hash", [](FString& S) { return std::u16string(FStringHash()(S) == FStringHash()(Heap(Std(S))) ? u"same" : u"differs"); }},
	};
	for (const FTextRow& Row : BoundaryTexts())
	{
		for (const FOperation& Operation : Operations)
		{
			SCOPED_TRACE(std::string(Row.Name) + ": " + Operation.Name);
			FString Inline = FromText(Row.Text);
			FString Reference = Heap(Row.Text);
			// If both strings had the same form in the inline rows, the comparison would prove
			// nothing, so the forms are checked first.
			ASSERT_EQ(Inline.IsInline(), Row.bInline);
			ASSERT_FALSE(Reference.IsInline());
			const std::u16string Got = Operation.Apply(Inline);
			// The heap string's result serves as the expected value. An error that both forms
			// share does not show here; the tests with literal expectations have to catch it.
			const std::u16string Expected = Operation.Apply(Reference);
			EXPECT_EQ(Got, Expected);
			EXPECT_EQ(State(Inline), State(Reference));
			EXPECT_EQ(Inline.Len(), Reference.Len());
		}
	}
}

TEST(FStringInline, GetCharArrayMakesAnExactHeapArray)
{
	FString S(u"abc");
	ASSERT_TRUE(S.IsInline());
	TArray<TCHAR>& Chars = S.GetCharArray();
	EXPECT_FALSE(S.IsInline());
	EXPECT_EQ(Chars.Num(), 4);
	// Three characters and a terminator with no slack: moving to the heap allocates exactly what
	// the text needs.
	EXPECT_EQ(Chars.Max(), 4);
	EXPECT_EQ(Chars[3], u'\0');
	EXPECT_EQ(S.GetAllocation(), Chars.GetData());
	EXPECT_EQ(*S, Chars.GetData());
	// The array is the string's real storage and not a copy, so a write through it changes the
	// string. The string also stays on the heap afterwards, although its text would fit inline.
	Chars[1] = u'X';
	EXPECT_TRUE(S == u"aXc");
	// Appending to it now works on the heap array.
	S.AppendChar(u'd');
	EXPECT_TRUE(S == u"aXcd");
	EXPECT_FALSE(S.IsInline());
}

TEST(FStringInline, CopiesAndMovesInBothForms)
{
	// No buffer, two inline lengths, a heap text, and a short text that its zero forces onto the
	// heap. Each is assigned over each, so all changes between forms are covered, including a
	// target that has to release its own buffer.
	const std::vector<std::u16string> Texts = {u"", u"abc", u"abcdef", u"a longer text", std::u16string(u"a\0b", 3)};
	for (const std::u16string& From : Texts)
	{
		for (const std::u16string& To : Texts)
		{
			SCOPED_TRACE((FromText(From) + u" -> " + FromText(To)).ToUtf8());
			const FString Source = FromText(From);
			{
				FString Target = FromText(To);
				Target = Source;
				EXPECT_EQ(Std(Target), From);
				EXPECT_EQ(Std(Source), From);
				EXPECT_EQ(Target.IsInline(), Source.IsInline());
				// Empty strings own no characters, so distinct addresses are required just for the
				// others.
				if (!From.empty())
				{
					EXPECT_NE(*Target, *Source);
				}
			}
			{
				FString Moved = FromText(From);
				// Null for inline and empty text. The check after the move then requires that the
				// target owns no allocation either, and for heap text that it took over this very
				// buffer without copying.
				const TCHAR* const Buffer = Moved.GetAllocation();
				FString Target = FromText(To);
				Target = std::move(Moved);
				EXPECT_EQ(Std(Target), From);
				// A heap buffer is handed over; the source is left empty, owning nothing.
				EXPECT_EQ(Target.GetAllocation(), Buffer);
				EXPECT_TRUE(Moved.IsEmpty());
				EXPECT_FALSE(Moved.IsInline());
				EXPECT_EQ(Moved.GetAllocation(), nullptr);
				// A moved-from string has to remain usable, not just destructible.
				Moved = u"re";
				EXPECT_TRUE(Moved == u"re");
			}
		}
		FString Moved = FromText(From);
		const FString Constructed(std::move(Moved));
		EXPECT_EQ(Std(Constructed), From);
		EXPECT_TRUE(Moved.IsEmpty());
		EXPECT_EQ(Moved.GetAllocation(), nullptr);
	}
}

TEST(FStringInline, ArraysOfInlineStringsGrowAndShift)
{
	TArray<FString> Strings;
	std::vector<std::u16string> Expected;
	const std::u16string Source = u"abcdefghijk";
	for (int32 I = 0; I < 300; ++I)
	{
		// Lengths run from 0 to 9, so the array mixes empty, inline and heap strings.
		const std::u16string Text = Source.substr(0, static_cast<SIZE_T>(I % 10));
		// Element 0 is the inline "in" from the first insert on, so its characters lie in the
		// array's own block. If adding the copy makes the array grow, the source moves with the
		// block.
		if (I % 7 == 3 && Strings.Num() > 0)
		{
			// An element of the array itself, added while the array may grow.
			Expected.push_back(Expected[0]);
			Strings.Add(Strings[0]);
		}
		else
		{
			Expected.push_back(Text);
			Strings.Emplace(FromText(Text));
		}
		if (I % 50 == 0)
		{
			// Inserting at the front shifts every element. An inline string that relied on its old
			// address would show a neighbour's text or stale characters afterwards.
			Strings.Insert(FString(u"in"), 0);
			Expected.insert(Expected.begin(), u"in");
		}
	}
	Strings.RemoveAt(1, 5);
	Expected.erase(Expected.begin() + 1, Expected.begin() + 6);
	ASSERT_EQ(Std(Strings), Expected);
	for (const FString& S : Strings)
	{
		EXPECT_EQ(State(S), Std(S));
	}
	const TArray<FString> Copy = Strings;
	EXPECT_EQ(Std(Copy), Expected);
}

TEST(FStringInline, HashAndSetsSeeOneStringInBothForms)
{
	std::unordered_set<FString, FStringHash> Set;
	for (const FTextRow& Row : BoundaryTexts())
	{
		Set.insert(FromText(Row.Text));
	}
	for (const FTextRow& Row : BoundaryTexts())
	{
		SCOPED_TRACE(Row.Name);
		// Equal strings must hash alike whatever form they have, since a set looks up the hash
		// first and would otherwise search in the wrong place.
		EXPECT_EQ(FStringHash()(FromText(Row.Text)), FStringHash()(Heap(Row.Text)));
		// The set holds strings from the constructor and is asked with their heap twins, which
		// needs both the hash and the equality to ignore the form.
		EXPECT_EQ(Set.count(Heap(Row.Text)), 1u);
	}
}

namespace
{
	// "borrowed characters" and its terminator in a block of the test's own, for a string to borrow:
	// the test frees it at the end, so a string that had freed or reallocated it makes a double free
	// (the sanitizer build reports it), and one that wrote past it an overflow.
	struct FBorrowedText
	{
		// Without the terminator; allocation and copy add one unit for it.
		static constexpr int32 Len = 19;
		TCHAR* const Storage = static_cast<TCHAR*>(FMemory::Malloc((Len + 1) * sizeof(TCHAR)));

		FBorrowedText() { FMemory::Memcpy(Storage, u"borrowed characters", (Len + 1) * sizeof(TCHAR)); }
		~FBorrowedText() { FMemory::Free(Storage); }
	};
}

TEST(FStringBorrowed, EveryChangeGivesWhatItGivesOnAnOwnedStringAndNeverFreesTheCharacters)
{
	enum class EAfter
	{
		Borrowed, // still the borrowed characters
		Owned,    // a heap buffer of its own
		Inline,   // kept in the string itself
		Empty,    // no buffer at all: all 16 bytes zero
	};
	struct FCase
	{
		const char* Name;
		std::function<void(FString&)> Change;
		// The form the borrowed string must have after the change.
		EAfter After;
	};
	// Changes that fit into the borrowed characters are made in place, so the caller's block has
	// to be writable. RemoveAt(0, 9) leaves "characters" in it, and Reserve(10) needs no more than
	// the 19 units there. Whatever needs more room moves to an owned buffer. ReplaceInline also
	// ends in one, although "r" and "R" have the same length; its 4 matches are two in each word.
	const FCase Cases[] = {
		{"AppendChar", [](FString& S) { S.AppendChar(u'!'); }, EAfter::Owned},
		{"AppendChars", [](FString& S) { S.AppendChars(u" and more", 9); }, EAfter::Owned},
		{"+= a text", [](FString& S) { S += u"?"; }, EAfter::Owned},
		{"Append of its own characters", [](FString& S) { S.AppendChars(*S + 2, 5); }, EAfter::Owned},
		{"Append of itself", [](FString& S) { S.Append(S); }, EAfter::Owned},
		{"Reserve within the length", [](FString& S) { S.Reserve(10); }, EAfter::Borrowed},
		{"Reserve beyond it", [](FString& S) { S.Reserve(40); }, EAfter::Owned},
		{"Reset", [](FString& S) { S.Reset(); }, EAfter::Empty},
		{"Reset with room", [](FString& S) { S.Reset(30); }, EAfter::Owned},
		{"Empty", [](FString& S) { S.Empty(); }, EAfter::Empty},
		{"Empty with slack", [](FString& S) { S.Empty(8); }, EAfter::Owned},
		{"RemoveAt", [](FString& S) { S.RemoveAt(0, 9); }, EAfter::Borrowed},
		{"RemoveAt without shrinking", [](FString& S) { S.RemoveAt(8, 11, false); }, EAfter::Borrowed},
		{"RemoveAt of everything", [](FString& S) { S.RemoveAt(0, S.Len()); }, EAfter::Empty},
		{"TrimCharInline", [](FString& S) { S.TrimCharInline(u'b'); }, EAfter::Borrowed},
		{"TrimEndInline", [](FString& S) { S.TrimEndInline(); }, EAfter::Borrowed},
		{"ReplaceInline", [](FString& S) { EXPECT_EQ(S.ReplaceInline(u"r", u"R"), 4); }, EAfter::Owned},
		{"character written", [](FString& S) { S[0] = u'B'; }, EAfter::Borrowed},
		{"assigned a short text", [](FString& S) { S = u"short"; }, EAfter::Inline},
		{"assigned a long text", [](FString& S) { S = u"a longer text than that"; }, EAfter::Owned},
		{"assigned an empty text", [](FString& S) { S = u""; }, EAfter::Empty},
		{"copy-assigned", [](FString& S) { S = FString(u"another long string"); }, EAfter::Owned},
		{"assigned a copy of itself", [](FString& S) { S = FString(S); }, EAfter::Owned},
		{"moved from", [](FString& S) { FString Taken(std::move(S)); }, EAfter::Empty},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FString Expected;
		// Appending makes an owned heap string of the same text, and the same change applied to it
		// gives the expected characters.
		Expected.AppendChars(u"borrowed characters", FBorrowedText::Len);
		Case.Change(Expected);
		FBorrowedText Borrowed;
		// Declared after the block, so it is installed after the block's allocation and removed
		// before the block is freed. The test's own two calls are therefore not recorded.
		CoreTest::FRecordingObserver Observer;
		{
			// The inner scope ends the string's life while the observer is still installed, so a
			// free made by the destructor is recorded too.
			FString S = FString::FromBorrowed(Borrowed.Storage, FBorrowedText::Len);
			ASSERT_TRUE(S.IsBorrowed());
			ASSERT_FALSE(S.IsInline());
			Case.Change(S);
			EXPECT_EQ(Std(S), Std(Expected));
			EXPECT_EQ((*S)[S.Len()], u'\0');
			EXPECT_EQ(S.IsBorrowed(), Case.After == EAfter::Borrowed);
			// Removing or trimming at the front must shift the characters down to the start of the
			// block, since the allocation still has to be the block's first address.
			EXPECT_EQ(S.GetAllocation() == Borrowed.Storage, Case.After == EAfter::Borrowed);
			EXPECT_EQ(S.IsInline(), Case.After == EAfter::Inline);
			if (Case.After == EAfter::Empty)
			{
				const unsigned char Zero[sizeof(FString)] = {};
				// An emptied string keeps no trace of the borrowed pointer or its length.
				EXPECT_EQ(FMemory::Memcmp(&S, Zero, sizeof(FString)), 0);
			}
		}
		for (const CoreTest::FRecordingObserver::FCall& Call : Observer.Calls)
		{
			// Original is the pointer handed to a realloc or free. Plain allocations record null
			// there and pass.
			EXPECT_NE(Call.Original, Borrowed.Storage) << Call.Kind;
		}
	}
}

TEST(FStringBorrowed, ShortTextsAreInlineAndCopiesOwnTheirCharacters)
{
	FBorrowedText Borrowed;
	// Up to six characters are kept inline: the borrowed characters are not kept.
	const FString Short = FString::FromBorrowed(Borrowed.Storage + 13, 6);
	EXPECT_TRUE(Short.IsInline());
	// The six units from index 13 to 18, the end of the text.
	EXPECT_EQ(Std(Short), u"acters");
	const FString None = FString::FromBorrowed(Borrowed.Storage, 0);
	EXPECT_EQ(None.GetAllocation(), nullptr);

	const FString S = FString::FromBorrowed(Borrowed.Storage, FBorrowedText::Len);
	FString Copy(S);
	EXPECT_FALSE(Copy.IsBorrowed());
	EXPECT_NE(Copy.GetAllocation(), Borrowed.Storage);
	// Longer than the inline limit, so the copy has to replace a heap buffer that the string
	// already owns.
	FString Assigned(u"to be replaced by a copy");
	Assigned = S;
	EXPECT_FALSE(Assigned.IsBorrowed());
	EXPECT_TRUE(Copy == S && Assigned == S);
	// Copies in an array of strings (an attribute list copied out of a tree, say) are their own too.
	const TArray<FString> Strings{S, S};
	const TArray<FString> Copies(Strings);
	// The list in braces already copies S, so even the first array holds owned strings.
	EXPECT_FALSE(Strings[0].IsBorrowed());
	// Overwrites the block, 11 letters and their zero, while the copies are alive. A copy that
	// still pointed there would now show the new text.
	FMemory::Memcpy(Borrowed.Storage, u"overwritten", 12 * sizeof(TCHAR));
	EXPECT_EQ(Std(Copy), u"borrowed characters");
	EXPECT_EQ(Std(Copies[1]), u"borrowed characters");
}
