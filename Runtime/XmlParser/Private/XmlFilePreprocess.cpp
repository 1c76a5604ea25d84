#include "XmlFile.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
	bool IsBlank(TCHAR Char)
	{
		return static_cast<uint16>(Char) <= 0x20;
	}

	// Whether the Count characters of Line from Index are Text (the caller keeps Index + Count within the line).
	bool MatchesAt(const TCHAR* Line, int32 Index, const TCHAR* Text, int32 Count)
	{
		for (int32 Offset = 0; Offset < Count; ++Offset)
		{
			if (Line[Index + Offset] != Text[Offset])
			{
				return false;
			}
		}
		return true;
	}

	// Index of the first Char in Line[From, To), or To when there is none. Reads nothing outside the range.
	int32 FindCharIn(const TCHAR* Line, int32 From, int32 To, TCHAR Char)
	{
#if defined(__SSE2__)
		const __m128i Wanted = _mm_set1_epi16(static_cast<short>(Char));
		for (; From + 8 <= To; From += 8)
		{
			const __m128i Block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Line + From));
			const int Mask = _mm_movemask_epi8(_mm_cmpeq_epi16(Block, Wanted));
			if (Mask != 0)
			{
				return From + __builtin_ctz(static_cast<unsigned>(Mask)) / 2;
			}
		}
#endif
		for (; From < To; ++From)
		{
			if (Line[From] == Char)
			{
				return From;
			}
		}
		return To;
	}

	// Index of the first "<!--" that starts in Line[From, Last], or -1.
	int32 FindCommentOpen(const TCHAR* Line, int32 From, int32 Last)
	{
		while (From <= Last)
		{
			From = FindCharIn(Line, From, Last + 1, u'<');
			if (From > Last)
			{
				return -1;
			}
			if (MatchesAt(Line, From + 1, u"!--", 3))
			{
				return From;
			}
			++From;
		}
		return -1;
	}

	// Index of the first "-->" that starts in Line[From, Last], or -1.
	int32 FindCommentClose(const TCHAR* Line, int32 From, int32 Last)
	{
		while (From <= Last)
		{
			From = FindCharIn(Line, From, Last + 1, u'-');
			if (From > Last)
			{
				return -1;
			}
			if (Line[From + 1] == u'-' && Line[From + 2] == u'>')
			{
				return From;
			}
			++From;
		}
		return -1;
	}

	void FillWithSpaces(FString& Line, int32 FirstIndex, int32 LastIndex)
	{
		TCHAR* Chars = Line.GetCharArray().GetData();
		for (int32 Index = FirstIndex; Index <= LastIndex; ++Index)
		{
			Chars[Index] = u' ';
		}
	}

	// Removes the leading blanks of every line, keeping each line's buffer.
	void RemoveIndentation(TArray<FString>& Lines)
	{
		for (FString& Line : Lines)
		{
			const TCHAR* Chars = *Line;
			const int32 Length = Line.Len();
			int32 BlankCount = 0;
			while (BlankCount < Length && IsBlank(Chars[BlankCount]))
			{
				++BlankCount;
			}
			if (BlankCount != 0)
			{
				// The same as RemoveAt(0, BlankCount, false): the rest and its terminator move to the
				// front and the buffer keeps its size.
				TArray<TCHAR>& Units = Line.GetCharArray();
				TCHAR* Front = Units.GetData();
				FMemory::Memmove(Front, Front + BlankCount, static_cast<SIZE_T>(Length - BlankCount + 1) * sizeof(TCHAR));
				Units.SetNumUninitialized(Length - BlankCount + 1, false);
			}
		}
	}

	// Empties every line that begins with an XML or a document type declaration. The host's search-case
	// value 1 ignores letter case, so "<?XML" and "<!doctype" lines are emptied as well.
	void RemoveDeclarations(TArray<FString>& Lines)
	{
		for (FString& Line : Lines)
		{
			// Both prefixes begin with '<' and then a character that has no letter case ('!' or '?'):
			// other lines need no comparison.
			if (Line.Len() < 5)
			{
				continue;
			}
			const TCHAR* Chars = *Line;
			if (Chars[0] != u'<' || (Chars[1] != u'!' && Chars[1] != u'?'))
			{
				continue;
			}
			if (Line.StartsWith(u"<!DOCTYPE", 9, ESearchCase::IgnoreCase) || Line.StartsWith(u"<?xml", 5, ESearchCase::IgnoreCase))
			{
				Line = u"";
			}
		}
	}
}

void FXmlFile::PreProcessInput(TArray<FString>& Lines)
{
	RemoveIndentation(Lines);
	RemoveDeclarations(Lines);

	// Comments: blank each one from its '<' to the '>' of the first "-->" that starts at or after the
	// opener's first dash, on the same line or a later one. A comment still open at the end stays.
	bool bInComment = false;
	int32 CommentLine = -1;
	int32 CommentIndex = -1;
	const int32 LineCount = Lines.Num();
	for (int32 LineIndex = 0; LineIndex < LineCount; ++LineIndex)
	{
		const int32 Length = Lines[LineIndex].Len();
		const TCHAR* Chars = *Lines[LineIndex];

		if (Length == 3 && bInComment && MatchesAt(Chars, 0, u"-->", 3))
		{
			WhiteOut(Lines, CommentLine, LineIndex, CommentIndex, 2);
			bInComment = false;
		}
		// Lines of up to three characters are not searched. An opener may start up to four characters
		// before the end of the line. A terminator is looked for from the character after the opener's
		// '<' (so "<!-->" ends itself), or from the start of a later line, and may start up to three
		// characters before the end; a search that begins there already finds none.
		if (Length <= 3)
		{
			continue;
		}
		int32 From = 0;
		while (true)
		{
			if (!bInComment)
			{
				const int32 Open = FindCommentOpen(Chars, From, Length - 4);
				if (Open < 0)
				{
					break;
				}
				bInComment = true;
				CommentLine = LineIndex;
				CommentIndex = Open;
				From = Open + 1;
			}
			const int32 Last = From >= Length - 3 ? Length - 4 : Length - 3;
			const int32 Close = FindCommentClose(Chars, From, Last);
			if (Close < 0)
			{
				break;
			}
			WhiteOut(Lines, CommentLine, LineIndex, CommentIndex, Close + 2);
			bInComment = false;
			From = Close + 3;
		}
	}
}

// Positions outside the lines are clipped, never written: a line index outside the array changes
// nothing, and character indices are limited to the characters the line has (a negative FirstIndex
// counts as 0, a LastIndex past the end as the last character). Blanking never changes the length
// of the first or the last line; the lines strictly between are emptied.
void FXmlFile::WhiteOut(TArray<FString>& Lines, int FirstLine, int LastLine, int FirstIndex, int LastIndex)
{
	if (!Lines.IsValidIndex(FirstLine) || !Lines.IsValidIndex(LastLine))
	{
		return;
	}

	if (LastLine > FirstLine)
	{
		FString& First = Lines[FirstLine];
		FillWithSpaces(First, FirstIndex < 0 ? 0 : FirstIndex, First.Len() - 1);

		for (int32 LineIndex = FirstLine + 1; LineIndex < LastLine; ++LineIndex)
		{
			Lines[LineIndex] = u"";
		}

		if (LastIndex >= 0)
		{
			FString& Last = Lines[LastLine];
			FillWithSpaces(Last, 0, LastIndex < Last.Len() ? LastIndex : Last.Len() - 1);
		}
	}
	else if (LastLine == FirstLine && FirstIndex <= LastIndex)
	{
		FString& Line = Lines[FirstLine];
		FillWithSpaces(Line, FirstIndex < 0 ? 0 : FirstIndex, LastIndex < Line.Len() ? LastIndex : Line.Len() - 1);
	}
}
