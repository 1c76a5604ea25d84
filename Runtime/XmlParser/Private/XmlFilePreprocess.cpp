#include "XmlFile.h"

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
				Line.RemoveAt(0, BlankCount, false);
			}
		}
	}

	// Empties every line that begins with an XML or a document type declaration. The host's search-case
	// value 1 ignores letter case, so "<?XML" and "<!doctype" lines are emptied as well.
	void RemoveDeclarations(TArray<FString>& Lines)
	{
		for (FString& Line : Lines)
		{
			// Both prefixes begin with '<': other lines need no comparison.
			if (Line.Len() < 5 || (*Line)[0] != u'<')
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
		if (Length < 3)
		{
			continue;
		}

		for (int32 Index = 0; Index + 3 < Length; ++Index)
		{
			if (!bInComment)
			{
				if (MatchesAt(Chars, Index, u"<!--", 4))
				{
					bInComment = true;
					CommentLine = LineIndex;
					CommentIndex = Index;
				}
			}
			else if (MatchesAt(Chars, Index + 1, u"-->", 3))
			{
				WhiteOut(Lines, CommentLine, LineIndex, CommentIndex, Index + 3);
				bInComment = false;
			}
			else if (MatchesAt(Chars, Index, u"-->", 3))
			{
				WhiteOut(Lines, CommentLine, LineIndex, CommentIndex, Index + 2);
				bInComment = false;
			}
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
