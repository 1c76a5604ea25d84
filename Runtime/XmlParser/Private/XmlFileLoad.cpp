#include "XmlFileLoad.h"

#include "XmlFilePreprocessRules.h"
#include "CoreFileRanges.h"
#include "XmlFileRangeLoad.h"
#include "XmlFileTokenRules.h"
#include "XmlFileTreeBuilder.h"

namespace
{
	using XmlFileBuild::EBuildStatus;

	// Feeds the tokens of lines to the builder and keeps where it stopped.
	struct FTokenFeed
	{
		FTokenFeed()
			: Builder(true, true)
		{
		}

		// The feed of one range of a document (see XmlFileRangeLoad.h).
		FTokenFeed(TArray<XmlFileBuild::FRangeItem>& Items, XmlFileBuild::FTagState&& Start)
			: Builder(Items, std::move(Start))
		{
		}

		XmlFileBuild::FTreeBuilder Builder;
		EBuildStatus Status = EBuildStatus::More;
		int32 StopLine = 0;

		// Feeds the tokens of one line (LineIndex counted from 0); false once the build has ended. The
		// text goes on to Readable (at least Length), which the tokenizer may read past the line.
		bool FeedLine(const TCHAR* Chars, int32 Length, int32 Readable, int32 LineIndex)
		{
			Builder.SetLine(LineIndex);
			const bool bGoOn = XmlFileTokens::WalkTokens(
				Chars, Length, Readable, [ this, Chars ](int32 Start, int32 End) __attribute__((always_inline)) {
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
				Result.Pool = Builder.TakePool();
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

	// The load of a text that arrives in pieces: each call hands over the text so far, of which the
	// lines already taken may have been dropped (Shift). Lines are tokenized once no comment is open
	// after them: a comment that closes later blanks characters of the line where it opened. Until
	// then they wait, from PendingStart on, with the spans that preprocessing blanks in them
	// (comments, declarations); so do the lines of a document type declaration until it ends. Lines
	// with nothing to blank are tokenized in the text itself; the others in the text once blanked (a
	// writable text) or in a copy.
	class FLineLoad
	{
	public:
		FLineLoad() = default;

		// The load of one range of a document (see XmlFileRangeLoad.h).
		FLineLoad(TArray<XmlFileBuild::FRangeItem>& Items, XmlFileBuild::FTagState&& Start, bool bTypeSeen)
			: Feed(Items, std::move(Start))
		{
			Declarations.bTypeSeen = bTypeSeen;
		}

		// Takes the lines of Chars[0, Length) not taken yet, up to the last complete one; with bFinal
		// the text ends at Length and every line is taken. False once the build has ended.
		bool Take(const TCHAR* Chars, int32 Length, bool bFinal, bool bWritable)
		{
			using namespace XmlFilePreprocess;
			if (bEnded)
			{
				return false;
			}
			if (Comments.bInComment)
			{
				Comments.CommentStart = Chars + CommentOffset;
			}
			while (Start < Length)
			{
				// The end of the indentation, which holds no line end.
				const int32 First = SkipIndentation(Chars, Start, Length);
				if (First < Length && IsTextStart(Chars[First]) && PendingStart == Start && !Comments.bInComment && Blanks.IsEmpty() &&
					Feed.Builder.WantsWordRun() && TakeTextLine(Chars, First, Length, bFinal))
				{
					continue;
				}
				const int32 End = FindLineEnd(Chars, SearchFrom, Length, bLineBang);
				// A line is complete at its line end; a "\r" last may still be followed by the "\n" of a "\r\n".
				if (!bFinal && (End == Length || (End + 1 == Length && Chars[End] == u'\r')))
				{
					SearchFrom = End;
					break;
				}
				const int32 Next = NextLineStart(Chars, End, Length);
				const int32 Indentation = First - Start;
				const TCHAR* Line = Chars + Start + Indentation;
				int32 LineLength = End - Start - Indentation;
				// Declarations begin with "<?" or "<!"; the lines of a document type declaration go to its scanner.
				if (Declarations.bTypeOpen || (LineLength >= 5 && Line[0] == u'<' && (Line[1] == u'?' || Line[1] == u'!')))
				{
					// Nothing but blanks comes before the line when every line so far has been fed and
					// made no token.
					const bool bTypeMayStart = !Comments.bInComment && Feed.Builder.IsAtStart();
					const int32 Removed = Declarations.ScanLine(Line, LineLength, LineIndex, bTypeMayStart);
					if (Removed != 0)
					{
						Blanks.Add({Start + Indentation, Start + Indentation + Removed - 1});
						Line += Removed;
						LineLength -= Removed;
					}
				}
				// A line without a '!' has nothing for the comment pass unless a comment is open.
				if (bLineBang || Comments.bInComment)
				{
					Comments.ScanLine(Line, LineLength, LineIndex, [this, Chars](int32, int32, int32, int32, const TCHAR* First, const TCHAR* Last) {
						Blanks.Add({static_cast<int32>(First - Chars), static_cast<int32>(Last - Chars)});
					});
				}
				// Lines wait while a comment or a document type declaration is open.
				if (!Comments.bInComment && !Declarations.bTypeOpen)
				{
					// Mostly a line of its own with nothing to blank: tokenized as it stands, indentation skipped.
					const bool bGoOn = PendingStart == Start && Blanks.IsEmpty()
						? Feed.FeedLine(Line, LineLength, static_cast<int32>(Chars + Length - Line), LineIndex)
						: FeedPending(Chars, Next, Length, bWritable);
					if (!bGoOn)
					{
						bEnded = true;
						return false;
					}
					PendingStart = Next;
					PendingLine = LineIndex + 1;
				}
				Start = Next;
				SearchFrom = Next;
				bLineBang = false;
				++LineIndex;
			}
			if (Comments.bInComment)
			{
				CommentOffset = static_cast<int32>(Comments.CommentStart - Chars);
			}
			// A document type declaration that never ends fails the load at the line where it began.
			if (bFinal && Declarations.bTypeOpen)
			{
				Feed.Status = EBuildStatus::Malformed;
				Feed.StopLine = Declarations.TypeLine + 1;
				bEnded = true;
				return false;
			}
			// A comment still open at the end is left as it is.
			if (bFinal && PendingStart < Length)
			{
				bEnded = !FeedPending(Chars, Length, Length, bWritable);
			}
			return !bEnded;
		}

		// The characters before this are no longer needed.
		int32 KeepFrom() const { return PendingStart; }

		// Call before the text from KeepFrom on moves down by By characters (By at most KeepFrom).
		void Shift(int32 By)
		{
			Feed.Builder.KeepViews();
			Start -= By;
			SearchFrom -= By;
			PendingStart -= By;
			CommentOffset -= By;
			for (FBlankSpan& Span : Blanks)
			{
				Span.First -= By;
				Span.Last -= By;
			}
		}

		XmlFileLoad::FResult Finish() { return Feed.Finish(LineIndex); }

		// Ends the load of a range: what the builder holds, and how far the lines were built.
		void FinishRange(XmlFileLoad::FRangeResult& Result)
		{
			if (Feed.Status == EBuildStatus::Malformed)
			{
				Result.bMalformed = true;
				Result.ErrorLine = Feed.StopLine;
			}
			Feed.Builder.FinishRange(Result.OpenStack, Result.End);
			Result.Pool = Feed.Builder.TakePool();
			Result.ConsumedEnd = PendingStart;
			Result.ConsumedLines = PendingLine;
			Result.LineCount = LineIndex;
			// Where the lines stop waiting no declaration is open: one seen began before that.
			Result.bTypeSeen = Declarations.bTypeSeen && Declarations.TypeLine < PendingLine;
		}

	private:
		// A character that may begin a line for TakeTextLine: one that continues a word, but not a '!'.
		static bool IsTextStart(TCHAR Char) { return !XmlFileTokens::IsStop(Char, XmlFileTokens::WordStops | (1ull << u'!')); }

		// A line of text content only, words separated by single spaces from First (after the
		// indentation, a character for which IsTextStart holds) to the line end, without a '!': one scan finds both its end and its run of
		// words, which the builder takes as the walk would hand it over. False, with SearchFrom moved
		// past what the scan found free of line ends and '!', for any other line, or one not complete yet.
		bool TakeTextLine(const TCHAR* Chars, int32 First, int32 Length, bool bFinal)
		{
			using namespace XmlFilePreprocess;
			const int32 Break = XmlFileTokens::FindWordRunBreak<true>(Chars, First, Length, Length);
			const bool bComplete =
				Break < Length ? (Chars[Break] == u'\n' || Chars[Break] == u'\r') && (bFinal || Break + 1 < Length || Chars[Break] != u'\r') : bFinal;
			if (!bComplete)
			{
				if (Break > SearchFrom)
				{
					SearchFrom = Break;
				}
				return false;
			}
			Feed.Builder.FeedWordRun(Chars + First, Break - First);
			const int32 Next = NextLineStart(Chars, Break, Length);
			PendingStart = Next;
			PendingLine = LineIndex + 1;
			Start = Next;
			SearchFrom = Next;
			bLineBang = false;
			++LineIndex;
			return true;
		}

		// Tokenizes the lines of Text[From, To), where To is a line start or TextLength, from line FirstLine on.
		bool FeedLines(const TCHAR* Text, int32 From, int32 To, int32 TextLength, int32 FirstLine)
		{
			using namespace XmlFilePreprocess;
			for (int32 Line = FirstLine; From < To; ++Line)
			{
				const int32 End = FindLineEnd(Text, From, To);
				if (!Feed.FeedLine(Text + From, End - From, TextLength - From, Line))
				{
					return false;
				}
				From = NextLineStart(Text, End, TextLength);
			}
			return true;
		}

		bool FeedPending(const TCHAR* Chars, int32 To, int32 Length, bool bWritable)
		{
			if (Blanks.IsEmpty())
			{
				return FeedLines(Chars, PendingStart, To, Length, PendingLine);
			}
			if (bWritable)
			{
				TCHAR* const Text = const_cast<TCHAR*>(Chars);
				for (const FBlankSpan& Span : Blanks)
				{
					BlankSpan(Text + Span.First, Text + Span.Last);
				}
				Blanks.Reset();
				return FeedLines(Chars, PendingStart, To, Length, PendingLine);
			}
			// The copy is reused: the builder keeps no view of it.
			const int32 CopyLength = To - PendingStart;
			Copy.Reset();
			Copy.AppendChars(Chars + PendingStart, CopyLength);
			TCHAR* const Text = Copy.GetCharArray().GetData();
			for (const FBlankSpan& Span : Blanks)
			{
				BlankSpan(Text + (Span.First - PendingStart), Text + (Span.Last - PendingStart));
			}
			Blanks.Reset();
			const bool bGoOn = FeedLines(Text, 0, CopyLength, CopyLength, PendingLine);
			Feed.Builder.KeepViews();
			return bGoOn;
		}

		FTokenFeed Feed;
		XmlFilePreprocess::FDeclarationScanner Declarations;
		XmlFilePreprocess::FCommentScanner Comments;
		// Where the open comment's '<' is in the text, kept as an index as the text may move.
		int32 CommentOffset = 0;
		TArray<FBlankSpan> Blanks;
		FString Copy;
		int32 Start = 0;        // the next line to scan
		int32 SearchFrom = 0;   // where the search for its end goes on
		bool bLineBang = false; // a '!' stands in the line from Start to SearchFrom
		int32 PendingStart = 0;
		int32 PendingLine = 0;
		int32 LineIndex = 0;
		bool bEnded = false;
	};

	// Decodes a file into one reused buffer: the lines that are taken are dropped from its front
	// after each piece, and it only grows to hold lines that must wait (a long line, an open comment).
	class FFileTextLoad final : public IFileTextSink
	{
	public:
		FFileTextLoad() = default;
		// The load of one range of a document (see XmlFileRangeLoad.h).
		FFileTextLoad(TArray<XmlFileBuild::FRangeItem>& Items, XmlFileBuild::FTagState&& Start, bool bTypeSeen)
			: Lines(Items, std::move(Start), bTypeSeen)
		{
		}
		FFileTextLoad(const FFileTextLoad&) = delete;
		FFileTextLoad& operator=(const FFileTextLoad&) = delete;
		~FFileTextLoad() override { FMemory::Free(Text); }

		TCHAR* GetRoom(int32 Units) override
		{
			const int64 Need = static_cast<int64>(Length) + Units;
			if (Capacity == 0)
			{
				// The part of a line left over from one piece comes before the next: some room for it.
				Capacity = Need + Need / 8 + 64;
				Text = static_cast<TCHAR*>(FMemory::Malloc(static_cast<SIZE_T>(Capacity) * sizeof(TCHAR)));
			}
			else if (Need > Capacity)
			{
				const int64 Doubled = Capacity * 2 < FFileHelper::MaxTextLength + 1 ? Capacity * 2 : FFileHelper::MaxTextLength + 1;
				Capacity = Need > Doubled ? Need : Doubled;
				Text = static_cast<TCHAR*>(FMemory::Realloc(Text, static_cast<SIZE_T>(Capacity) * sizeof(TCHAR)));
			}
			return Text + Length;
		}

		bool Take(int32 Units) override
		{
			Length += Units;
			if (!Lines.Take(Text, Length, false, true))
			{
				return false;
			}
			const int32 Keep = Lines.KeepFrom();
			if (Keep > 0)
			{
				Lines.Shift(Keep);
				FMemory::Memmove(Text, Text + Keep, static_cast<SIZE_T>(Length - Keep) * sizeof(TCHAR));
				Length -= Keep;
			}
			return true;
		}

		XmlFileLoad::FResult Finish()
		{
			Lines.Take(Text, Length, true, true);
			return Lines.Finish();
		}

		// Ends the load of a range; Tail gets the text still waiting (a comment or a declaration open).
		void FinishRange(XmlFileLoad::FRangeResult& Result, bool bFinal, FString& Tail)
		{
			if (bFinal)
			{
				Lines.Take(Text, Length, true, true);
			}
			Lines.FinishRange(Result);
			const int32 Keep = Lines.KeepFrom();
			if (!bFinal && !Result.bMalformed && Keep < Length)
			{
				Tail = FString(Length - Keep, Text + Keep);
			}
		}

	private:
		FLineLoad Lines;
		TCHAR* Text = nullptr;
		int32 Length = 0;
		int64 Capacity = 0;
	};
}

XmlFileLoad::FResult XmlFileLoad::LoadText(const TCHAR* Chars, int32 Length)
{
	FLineLoad Load;
	Load.Take(Chars, Length, true, false);
	return Load.Finish();
}

XmlFileLoad::FRangeResult XmlFileLoad::LoadRange(
	const TCHAR* Chars, int32 Length, bool bFinal, bool bWritable, XmlFileBuild::FTagState&& Start, bool bTypeSeen)
{
	FRangeResult Result;
	FLineLoad Load(Result.Items, std::move(Start), bTypeSeen);
	Load.Take(Chars, Length, bFinal, bWritable);
	Load.FinishRange(Result);
	if (bFinal)
	{
		// The last range waits for nothing: what was still waiting has been fed as it stands.
		Result.ConsumedEnd = Length;
		Result.ConsumedLines = Result.LineCount;
	}
	return Result;
}

bool XmlFileLoad::LoadFileRange(const FFileTextRanges& File, int64 From, int64 To, int64 PieceBytes, bool bFinal, XmlFileBuild::FTagState&& Start,
	bool bTypeSeen, TArray<uint8>& Scratch, FRangeResult& Out, FString& Tail)
{
	Out = FRangeResult();
	Tail.Empty();
	FFileTextLoad Load(Out.Items, std::move(Start), bTypeSeen);
	if (!File.DecodeRangeInPieces(From, To, PieceBytes, Scratch, Load))
	{
		Load.FinishRange(Out, false, Tail);
		return false;
	}
	Load.FinishRange(Out, bFinal, Tail);
	return true;
}

bool XmlFileLoad::LoadFileUpTo(const TCHAR* Path, int64 ChunkBytes, int64 MostBytes, FResult& Out, bool& bOutLarger)
{
	FFileTextLoad Load;
	if (!FFileHelper::LoadFileInChunksUpTo(Path, Load, ChunkBytes, MostBytes, bOutLarger))
	{
		return false;
	}
	if (!bOutLarger)
	{
		Out = Load.Finish();
	}
	return true;
}

bool XmlFileLoad::LoadFile(const TCHAR* Path, int64 ChunkBytes, FResult& Out)
{
	FFileTextLoad Load;
	if (!FFileHelper::LoadFileInChunks(Path, Load, ChunkBytes))
	{
		return false;
	}
	Out = Load.Finish();
	return true;
}
