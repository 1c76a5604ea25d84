#include "XmlFile.h"

#include "XmlFilePreprocessRules.h"

namespace
{
	using namespace XmlFilePreprocess;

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
			const int32 Length = Line.Len();
			const int32 BlankCount = IndentationLength(*Line, Length);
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

	bool IsBlankLine(const FString& Line)
	{
		return IndentationLength(*Line, Line.Len()) == Line.Len();
	}
}

// Indentation first, for every line; then, line by line, the declarations and the comments. A line's
// declarations depend on the lines before it only, once these have been through the comment pass.
void FXmlFile::PreProcessInput(TArray<FString>& Lines)
{
	RemoveIndentation(Lines);

	FDeclarationScanner Declarations;
	FCommentScanner Comments;
	// Lines before this one hold nothing but blanks (checked as far as BlankLines, once no comment is open).
	bool bBlankSoFar = true;
	int32 BlankLines = 0;
	const int32 LineCount = Lines.Num();
	for (int32 LineIndex = 0; LineIndex < LineCount; ++LineIndex)
	{
		if (bBlankSoFar && !Comments.bInComment)
		{
			for (; BlankLines < LineIndex && bBlankSoFar; ++BlankLines)
			{
				bBlankSoFar = IsBlankLine(Lines[BlankLines]);
			}
		}
		FString& Line = Lines[LineIndex];
		const int32 Removed = Declarations.ScanLine(*Line, Line.Len(), LineIndex, bBlankSoFar && !Comments.bInComment);
		if (Removed == Line.Len() && Removed != 0)
		{
			Line = u"";
		}
		else if (Removed != 0)
		{
			FillWithSpaces(Line, 0, Removed - 1);
		}
		Comments.ScanLine(Line.GetCharArray().GetData(), Line.Len(), LineIndex,
			[this, &Lines](int32 FirstLine, int32 LastLine, int32 FirstIndex, int32 LastIndex, const TCHAR*, const TCHAR*) {
				WhiteOut(Lines, FirstLine, LastLine, FirstIndex, LastIndex);
			});
	}

	// A document type declaration that never ends leaves a lone '>' on the line where it began: the
	// document cannot begin with one, so the build fails there.
	if (Declarations.bTypeOpen)
	{
		Lines[Declarations.TypeLine] = u">";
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
