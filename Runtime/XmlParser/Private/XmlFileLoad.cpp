#include "XmlFileLoad.h"

#include "XmlFilePreprocessRules.h"
#include "XmlFileTokenRules.h"
#include "XmlFileTreeBuilder.h"

namespace
{
	using XmlFileBuild::EBuildStatus;

	// Feeds the tokens of lines to the builder and keeps where it stopped.
	struct FTokenFeed
	{
		XmlFileBuild::FTreeBuilder Builder{true};
		EBuildStatus Status = EBuildStatus::More;
		int32 StopLine = 0;

		// Feeds the tokens of one line (LineIndex counted from 0); false once the build has ended.
		bool FeedLine(const TCHAR* Chars, int32 Length, int32 LineIndex)
		{
			const bool bGoOn = XmlFileTokens::WalkTokens(
				Chars, Length, [ this, Chars ](int32 Start, int32 End) __attribute__((always_inline)) {
					Status = Builder.Feed(Chars + Start, End - Start);
					return Status == EBuildStatus::More;
				},
				[this] {
					return Builder.WantsWordRun();
				},
				[this, Chars](int32 Start, int32 End) {
					Builder.FeedWordRun(Chars + Start, End - Start);
					return true;
				});
			if (!bGoOn)
			{
				StopLine = LineIndex + 1;
			}
			return bGoOn;
		}

		XmlFileLoad::FResult Finish(int32 LineCount)
		{
			XmlFileLoad::FResult Result;
			if (Status == EBuildStatus::Built)
			{
				Result.Root = Builder.TakeRoot();
				return Result;
			}
			if (Status == EBuildStatus::Malformed)
			{
				Result.bMalformed = true;
				Result.ErrorLine = StopLine;
				return Result;
			}
			// The tokens ended first: an element or a tag is still open, or there was no token at all.
			Result.bMalformed = !Builder.FinishWithoutRoot();
			Result.ErrorLine = LineCount > 0 ? LineCount : 1;
			return Result;
		}
	};

	// Blanking keeps line ends, so lines keep their numbers and the tokenizer still ends tokens there.
	void BlankSpan(TCHAR* First, TCHAR* Last)
	{
		for (TCHAR* Char = First; Char <= Last; ++Char)
		{
			if (*Char != u'\n' && *Char != u'\r')
			{
				*Char = u' ';
			}
		}
	}

	// Characters [First, Last] of the text that preprocessing turns into spaces.
	struct FBlankSpan
	{
		int32 First;
		int32 Last;
	};
}

XmlFileLoad::FResult XmlFileLoad::LoadText(const TCHAR* Chars, int32 Length)
{
	using namespace XmlFilePreprocess;

	FTokenFeed Feed;
	FCommentScanner Comments;
	// Lines are tokenized once no comment is open after them: a comment that closes later blanks
	// characters of the line where it opened. Until then they wait, from PendingStart on, with the
	// spans that preprocessing blanks in them (comments, declaration lines). Lines with nothing to
	// blank are tokenized in the text itself; the others in a copy, kept until the build ends, as
	// the builder may still refer to their characters.
	TArray<FBlankSpan> Blanks;
	TArray<FString> Copies;
	int32 PendingStart = 0;
	int32 PendingLine = 0;

	// Tokenizes the lines of Text[From, To), where To is a line start or TextLength, from line FirstLine on.
	auto FeedLines = [&Feed](const TCHAR* Text, int32 From, int32 To, int32 TextLength, int32 FirstLine) -> bool {
		for (int32 Line = FirstLine; From < To; ++Line)
		{
			const int32 End = FindLineEnd(Text, From, To);
			if (!Feed.FeedLine(Text + From, End - From, Line))
			{
				return false;
			}
			From = NextLineStart(Text, End, TextLength);
		}
		return true;
	};
	auto FeedPending = [&](int32 To) -> bool {
		if (Blanks.IsEmpty())
		{
			return FeedLines(Chars, PendingStart, To, Length, PendingLine);
		}
		const int32 CopyLength = To - PendingStart;
		TCHAR* Copy = Copies.Emplace_GetRef(CopyLength, Chars + PendingStart).GetCharArray().GetData();
		for (const FBlankSpan& Span : Blanks)
		{
			BlankSpan(Copy + (Span.First - PendingStart), Copy + (Span.Last - PendingStart));
		}
		Blanks.Reset();
		return FeedLines(Copy, 0, CopyLength, CopyLength, PendingLine);
	};

	int32 LineIndex = 0;
	int32 Start = 0;
	while (Start < Length)
	{
		const int32 End = FindLineEnd(Chars, Start, Length);
		const int32 Next = NextLineStart(Chars, End, Length);
		const int32 Indentation = IndentationLength(Chars + Start, End - Start);
		const TCHAR* Line = Chars + Start + Indentation;
		int32 LineLength = End - Start - Indentation;
		if (IsDeclarationLine(Line, LineLength))
		{
			Blanks.Add({Start + Indentation, End - 1});
			LineLength = 0;
		}
		Comments.ScanLine(Line, LineLength, LineIndex, [&Blanks, Chars](int32, int32, int32, int32, const TCHAR* First, const TCHAR* Last) {
			Blanks.Add({static_cast<int32>(First - Chars), static_cast<int32>(Last - Chars)});
		});
		if (!Comments.bInComment)
		{
			// Mostly a line of its own with nothing to blank: tokenized as it stands, indentation skipped.
			const bool bGoOn = PendingStart == Start && Blanks.IsEmpty() ? Feed.FeedLine(Line, LineLength, LineIndex) : FeedPending(Next);
			if (!bGoOn)
			{
				return Feed.Finish(LineIndex + 1);
			}
			PendingStart = Next;
			PendingLine = LineIndex + 1;
		}
		Start = Next;
		++LineIndex;
	}
	// A comment still open at the end is left as it is.
	if (PendingStart < Length)
	{
		FeedPending(Length);
	}
	return Feed.Finish(LineIndex);
}
XmlFileLoad::FResult XmlFileLoad::LoadLines(const TArray<FString>& Lines)
{
	FTokenFeed Feed;
	const int32 LineCount = Lines.Num();
	for (int32 LineIndex = 0; LineIndex < LineCount; ++LineIndex)
	{
		if (!Feed.FeedLine(*Lines[LineIndex], Lines[LineIndex].Len(), LineIndex))
		{
			break;
		}
	}
	return Feed.Finish(LineCount);
}
