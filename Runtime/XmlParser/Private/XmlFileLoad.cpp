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

	// Comments are blanked by address: every character from the '<' to the '>' becomes a space, except
	// the line ends between, so lines keep their numbers and the tokenizer still ends tokens there.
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
}

XmlFileLoad::FResult XmlFileLoad::LoadText(TCHAR* Chars, int32 Length)
{
	using namespace XmlFilePreprocess;

	FTokenFeed Feed;
	FCommentScanner Comments;
	// Lines are tokenized once no comment is open after them: a comment that closes later blanks
	// characters of the line where it opened. Until then they wait, from PendingStart on.
	int32 PendingStart = 0;
	int32 PendingLine = 0;
	int32 LineIndex = 0;
	int32 Start = 0;
	auto FeedPending = [&](int32 To) -> bool {
		while (PendingStart < To)
		{
			const int32 End = FindLineEnd(Chars, PendingStart, To);
			if (!Feed.FeedLine(Chars + PendingStart, End - PendingStart, PendingLine))
			{
				return false;
			}
			PendingStart = NextLineStart(Chars, End, Length);
			++PendingLine;
		}
		return true;
	};

	while (Start < Length)
	{
		const int32 End = FindLineEnd(Chars, Start, Length);
		const int32 Next = NextLineStart(Chars, End, Length);
		const int32 Indentation = IndentationLength(Chars + Start, End - Start);
		TCHAR* Line = Chars + Start + Indentation;
		int32 LineLength = End - Start - Indentation;
		if (IsDeclarationLine(Line, LineLength))
		{
			// Spaces, so that a line tokenized late finds nothing either.
			BlankSpan(Line, Line + LineLength - 1);
			LineLength = 0;
		}
		Comments.ScanLine(Line, LineLength, LineIndex, [](int32, int32, int32, int32, TCHAR* First, TCHAR* Last) {
			BlankSpan(First, Last);
		});
		if (!Comments.bInComment)
		{
			if (PendingLine < LineIndex && !FeedPending(Start))
			{
				return Feed.Finish(LineIndex + 1);
			}
			if (!Feed.FeedLine(Line, LineLength, LineIndex))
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
	FeedPending(Length);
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
