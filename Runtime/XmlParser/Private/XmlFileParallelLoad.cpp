#include "XmlFileParallelLoad.h"

#include "CoreFileRanges.h"
#include "CoreWorkers.h"
#include "XmlFileRangeLoad.h"
#include "XmlNodeFactory.h"

#include <atomic>
#include <limits>

namespace
{
	using XmlFileBuild::FRangeItem;
	using XmlFileBuild::FTagState;
	using XmlFileLoad::FRangeResult;

	// Ranges take between these many characters or bytes, about eight per thread: enough that a thread
	// that finishes early takes another, few enough that the link pass has little to do. A file's range
	// is decoded a piece at a time (XmlFileLoad::LoadFileRange), which keeps its load near the serial
	// one's peak.
	constexpr int64 SmallestRange = 256 * 1024;
	constexpr int64 LargestRange = 2 * 1024 * 1024;
	constexpr int64 RangesPerThread = 8;
	// Near the end, a range takes at most this share of what is left per thread (down to SmallestRange):
	// the last ranges are short, so that the threads run out of work at about the same time instead of
	// all but one waiting on a late full-sized range.
	constexpr int64 TailShare = 2;

	// The size of each range: RangeSize, shrinking as the end nears when Threads is above 1.
	struct FRangeSizes
	{
		int64 RangeSize = 0;
		int64 Threads = 1;
		int64 Length = 0;

		int64 At(int64 Start) const
		{
			if (Threads <= 1)
			{
				return RangeSize;
			}
			const int64 Share = (Length - Start) / (Threads * TailShare);
			const int64 Size = Share < RangeSize ? Share : RangeSize;
			return Size > SmallestRange ? Size : (SmallestRange < RangeSize ? SmallestRange : RangeSize);
		}
	};

	// How far past where a range should end a cut is looked for; without one there, the range goes on.
	constexpr int64 CutSearchLength = 1024 * 1024;

	template <typename CharType>
	bool IsNameStart(CharType Char)
	{
		const uint32 Code = static_cast<uint32>(Char);
		return (Code >= 'a' && Code <= 'z') || (Code >= 'A' && Code <= 'Z') || Code == '_' || Code >= 0x80;
	}

	// Whether the line at Chars[At] begins, after spaces and tabs, with "<" or "</" and a name. The
	// tokenizer makes that a "<" or "</" token, which only fits between tags: a range that begins there
	// begins between tags unless the document is malformed on that line (and then the link pass, which
	// finds the range before it ending inside a tag, loads the range again from there). Reads below Readable.
	template <typename CharType>
	bool BeginsWithTag(const CharType* Chars, int64 At, int64 Readable)
	{
		int64 Index = At;
		while (Index < Readable && (Chars[Index] == ' ' || Chars[Index] == '\t'))
		{
			++Index;
		}
		if (Index + 1 >= Readable || Chars[Index] != '<')
		{
			return false;
		}
		const int64 Name = Chars[Index + 1] == '/' ? Index + 2 : Index + 1;
		return Name < Readable && IsNameStart(Chars[Name]);
	}

	// The first place after a '\n' in Chars[From, SearchEnd) where a range may begin, or -1. Reads below Readable.
	template <typename CharType>
	int64 FindRangeStart(const CharType* Chars, int64 From, int64 SearchEnd, int64 Readable, bool bAnyLineEnd)
	{
		for (int64 Index = From; Index < SearchEnd; ++Index)
		{
			if (Chars[Index] != '\n')
			{
				continue;
			}
			const int64 Start = Index + 1;
			if (Start >= Readable)
			{
				return -1;
			}
			if (bAnyLineEnd || BeginsWithTag(Chars, Start, Readable))
			{
				return Start;
			}
		}
		return -1;
	}

	// The range starts of a text in memory, then its length.
	void FindTextStarts(const TCHAR* Chars, int64 Length, const FRangeSizes& Sizes, bool bAnyLineEnd, TArray<int64>& Starts)
	{
		Starts.Add(0);
		for (int64 Next = Sizes.At(0); Next < Length;)
		{
			const int64 SearchEnd = Next + CutSearchLength < Length ? Next + CutSearchLength : Length;
			const int64 Start = FindRangeStart(Chars, Next - 1, SearchEnd, Length, bAnyLineEnd);
			if (Start >= 0)
			{
				Starts.Add(Start);
			}
			const int64 Cut = Start >= 0 ? Start : SearchEnd;
			Next = Cut + Sizes.At(Cut);
		}
		Starts.Add(Length);
	}

	// The range starts of a file's text, read a window at a time where each range should end, then
	// the text's size. False when the file could not be read.
	bool FindFileStarts(const FFileTextRanges& File, const FRangeSizes& Sizes, bool bAnyLineEnd, TArray<int64>& Starts)
	{
		constexpr int64 WindowBytes = 64 * 1024;
		// Room past a window for the line that a '\n' near its end begins.
		constexpr int64 Lookahead = 256;
		const int64 Size = File.TextBytes();
		TArray<uint8> Window;
		Starts.Add(0);
		for (int64 Next = Sizes.At(0); Next < Size;)
		{
			int64 Start = -1;
			int64 From = Next;
			for (; Start < 0 && From < Size && From < Next + CutSearchLength; From += WindowBytes)
			{
				// From the byte before From, which may be the '\n' that ends the line before.
				const int64 Begin = From - 1;
				const int64 End = From + WindowBytes + Lookahead < Size ? From + WindowBytes + Lookahead : Size;
				Window.SetNumUninitialized(static_cast<int32>(End - Begin), false);
				if (!File.ReadBytes(Begin, End - Begin, Window.GetData()))
				{
					return false;
				}
				const int64 SearchEnd = WindowBytes + 1 < End - Begin ? WindowBytes + 1 : End - Begin;
				const int64 Found = FindRangeStart(Window.GetData(), 0, SearchEnd, End - Begin, bAnyLineEnd);
				if (Found >= 0)
				{
					Start = Begin + Found;
				}
			}
			if (Start >= 0)
			{
				Starts.Add(Start);
			}
			const int64 Cut = Start >= 0 ? Start : From;
			Next = Cut + Sizes.At(Cut);
		}
		Starts.Add(Size);
		return true;
	}

	// The text of ranges, in memory or read again from the file.
	struct FRangeTexts
	{
		const TCHAR* Chars = nullptr;
		const FFileTextRanges* File = nullptr;
		const TArray<int64>* Starts = nullptr;
		// A file's range is decoded and loaded this many bytes at a time.
		int64 PieceBytes = XmlFileLoad::FileChunkBytes;

		int32 Count() const { return Starts->Num() - 1; }

		// The text of range Index: a view of Chars, or Text once decoded (Bytes holds the bytes).
		bool Get(int32 Index, TArray<uint8>& Bytes, TArray<TCHAR>& Text, const TCHAR*& OutChars, int32& OutLength, bool& bOutWritable) const
		{
			const int64 Begin = (*Starts)[Index];
			const int64 End = (*Starts)[Index + 1];
			if (File == nullptr)
			{
				OutChars = Chars + Begin;
				OutLength = static_cast<int32>(End - Begin);
				bOutWritable = false;
				return true;
			}
			if (!File->DecodeRange(Begin, End, Bytes, Text))
			{
				return false;
			}
			OutChars = Text.GetData();
			OutLength = Text.Num();
			bOutWritable = true;
			return true;
		}
	};

	// A range's result from the first pass, and its text from ConsumedEnd on when a comment stays open at its end.
	struct FSlot
	{
		FRangeResult Result;
		FString Tail;
		bool bDone = false;
	};

	// Links the ranges' results in document order with the serial builder's rules for what lies
	// outside a range's own elements: the elements open from earlier ranges are a stack, as in the
	// builder. A node that is linked leaves its item (null), so that what is left over can be destroyed.
	struct FLinker
	{
		TArray<FXmlNode*> Stack;
		FXmlNode* Root = nullptr;
		bool bBuilt = false;
		bool bMalformed = false;
		int32 ErrorLine = 0;

		// False once the link has ended: the root is complete, or the document is malformed.
		bool Link(FRangeResult& Range, int64 LineBase)
		{
			for (int32 Index = 0; Index < Range.Items.Num(); ++Index)
			{
				FRangeItem& Item = Range.Items[Index];
				switch (Item.Kind)
				{
				case FRangeItem::EKind::Content:
				{
					if (Stack.IsEmpty())
					{
						return Fail(LineBase + Item.Line + 1);
					}
					FString& Content = FXmlNodeFactory::Content(*Stack.Last());
					if (Content.IsEmpty())
					{
						Content = std::move(Item.Text);
					}
					else
					{
						Content.AppendChar(u' ');
						Content.Append(Item.Text);
					}
					break;
				}
				case FRangeItem::EKind::Child:
				{
					FXmlNode* Node = Item.Node;
					Item.Node = nullptr;
					// The last item may be an element still open at the range's end: the bottom of its open stack.
					const bool bOpen = Index + 1 == Range.Items.Num() && !Range.OpenStack.IsEmpty();
					if (Stack.IsEmpty())
					{
						Root = Node;
						if (!bOpen)
						{
							bBuilt = true;
							return false;
						}
					}
					else
					{
						TArray<FXmlNode*>& Children = FXmlNodeFactory::Children(*Stack.Last());
						if (!Children.IsEmpty())
						{
							FXmlNodeFactory::NextNode(*Children.Last()) = Node;
						}
						Children.Add(Node);
					}
					if (bOpen)
					{
						Stack.Append(Range.OpenStack.GetData(), Range.OpenStack.Num());
					}
					break;
				}
				case FRangeItem::EKind::Close:
					if (Stack.IsEmpty() || !XmlFileBuild::TagMatches(*Item.Text, Item.Text.Len(), FXmlNodeFactory::Tag(*Stack.Last())))
					{
						return Fail(LineBase + Item.Line + 1);
					}
					Stack.Pop(false);
					if (Stack.IsEmpty())
					{
						bBuilt = true;
						return false;
					}
					break;
				}
			}
			if (Range.bMalformed)
			{
				return Fail(LineBase + Range.ErrorLine);
			}
			return true;
		}

		// The tokens ended without a root: malformed with an element or a tag open, else there was no element.
		void Finish(const FTagState& End, int64 LineCount)
		{
			bMalformed = !Stack.IsEmpty() || !End.IsBetweenTags();
			ErrorLine = LineCount > 0 ? static_cast<int32>(LineCount) : 1;
		}

		bool Fail(int64 Line)
		{
			bMalformed = true;
			ErrorLine = static_cast<int32>(Line);
			return false;
		}
	};

	void DestroyItems(FRangeResult& Range, FXmlNodePool& Pool)
	{
		for (FRangeItem& Item : Range.Items)
		{
			if (Item.Node != nullptr)
			{
				Pool.DestroyTree(Item.Node);
				Item.Node = nullptr;
			}
		}
		Range.Items.Empty();
	}

	// The load of the ranges: the first pass on Threads threads, then the link pass. False when a
	// file's range could not be read.
	bool LoadRanges(const FRangeTexts& Texts, int32 Threads, XmlFileLoad::FResult& Out)
	{
		const int32 RangeCount = Texts.Count();
		TArray<FSlot> Slots;
		Slots.Reserve(RangeCount);
		for (int32 Index = 0; Index < RangeCount; ++Index)
		{
			Slots.Emplace();
		}

		// First pass: each range as if it began between tags, with no comment or document type
		// declaration open and (but for the first) after some token. Ranges after one
		// that fails are left to the link pass, which mostly never reaches them.
		std::atomic<int32> NextRange{0};
		std::atomic<int32> FirstFailed{std::numeric_limits<int32>::max()};
		std::atomic<bool> bReadFailed{false};
		FWorkerGroup::Run(Threads, [&](int32) {
			TArray<uint8> Bytes;
			TArray<TCHAR> Text;
			for (;;)
			{
				const int32 Index = NextRange.fetch_add(1, std::memory_order_relaxed);
				if (Index >= RangeCount || bReadFailed.load(std::memory_order_relaxed))
				{
					return;
				}
				if (Index > FirstFailed.load(std::memory_order_relaxed))
				{
					continue;
				}
				FSlot& Slot = Slots[Index];
				// The first range begins the document; the others assume some token came before them.
				FTagState Start;
				Start.bAtStart = Index == 0;
				const bool bFinal = Index + 1 == RangeCount;
				if (Texts.File != nullptr)
				{
					// A file's range a piece at a time, into one buffer of this thread's.
					const bool bRead = XmlFileLoad::LoadFileRange(*Texts.File, (*Texts.Starts)[Index], (*Texts.Starts)[Index + 1], Texts.PieceBytes, bFinal,
						std::move(Start), false, Bytes, Slot.Result, Slot.Tail);
					if (!bRead)
					{
						bReadFailed.store(true, std::memory_order_relaxed);
						return;
					}
				}
				else
				{
					const TCHAR* Chars = nullptr;
					int32 Length = 0;
					bool bWritable = false;
					Texts.Get(Index, Bytes, Text, Chars, Length, bWritable);
					Slot.Result = XmlFileLoad::LoadRange(Chars, Length, bFinal, bWritable, std::move(Start), false);
					if (Slot.Result.ConsumedEnd < Length)
					{
						Slot.Tail = FString(Length - Slot.Result.ConsumedEnd, Chars + Slot.Result.ConsumedEnd);
					}
				}
				Slot.bDone = true;
				if (Slot.Result.bMalformed)
				{
					int32 Failed = FirstFailed.load(std::memory_order_relaxed);
					while (Index < Failed && !FirstFailed.compare_exchange_weak(Failed, Index, std::memory_order_relaxed))
					{
					}
				}
			}
		});

		// Link pass, in document order. A range is taken as the first pass loaded it when the range
		// before ended as the first pass assumed; otherwise it is loaded again from where that
		// one's build stopped: the tag being read, or the line where the open comment began (its text
		// carried over). A comment still open at the end of a range loaded again takes the rest of the
		// document with it, so that no text is loaded again more than twice.
		TArray<FRangeResult> Redone;
		FLinker Linker;
		FTagState PreviousEnd;
		PreviousEnd.bAtStart = true;
		bool bTypeSeen = false;
		bool bCarry = false;
		bool bCarryFromRedo = false;
		FString Carry;
		FTagState CarryState;
		int64 LineBase = 0;
		bool bEnded = false;
		bool bReadOk = !bReadFailed.load();
		TArray<uint8> Bytes;
		TArray<TCHAR> Text;
		for (int32 Index = 0; bReadOk && !bEnded && Index < RangeCount; ++Index)
		{
			FSlot& Slot = Slots[Index];
			FRangeResult* Use = nullptr;
			bool bTail = false;
			const bool bFromRedo = bCarry || !PreviousEnd.IsBetweenTags() || PreviousEnd.bAtStart != (Index == 0) || !Slot.bDone;
			if (!bFromRedo)
			{
				Use = &Slot.Result;
				bTail = !Slot.Tail.IsEmpty();
				if (bTail)
				{
					Carry = std::move(Slot.Tail);
				}
			}
			else
			{
				FString Again = bCarry ? std::move(Carry) : FString();
				const int32 Through = bCarry && bCarryFromRedo ? RangeCount - 1 : Index;
				for (int32 Part = Index; Part <= Through; ++Part)
				{
					const TCHAR* Chars = nullptr;
					int32 Length = 0;
					bool bWritable = false;
					if (!Texts.Get(Part, Bytes, Text, Chars, Length, bWritable))
					{
						bReadOk = false;
						break;
					}
					Again.AppendChars(Chars, Length);
				}
				if (!bReadOk)
				{
					break;
				}
				FTagState Start = bCarry ? std::move(CarryState) : std::move(PreviousEnd);
				TCHAR* const Chars = Again.GetCharArray().GetData();
				const int32 Length = Again.Len();
				Redone.Add(XmlFileLoad::LoadRange(Chars, Length, Through + 1 == RangeCount, true, std::move(Start), bTypeSeen));
				Use = &Redone.Last();
				bTail = Use->ConsumedEnd < Length;
				if (bTail)
				{
					Carry = FString(Length - Use->ConsumedEnd, Chars + Use->ConsumedEnd);
				}
				Index = Through;
			}
			if (!Linker.Link(*Use, LineBase))
			{
				bEnded = true;
				break;
			}
			// Every item of a range linked to its end has given its node to the tree.
			Use->Items.Empty();
			Use->OpenStack.Empty();
			bCarry = bTail;
			bCarryFromRedo = bTail && bFromRedo;
			bTypeSeen = Use->bTypeSeen;
			if (bTail)
			{
				CarryState = std::move(Use->End);
				LineBase += Use->ConsumedLines;
			}
			else
			{
				PreviousEnd = std::move(Use->End);
				LineBase += Use->LineCount;
			}
		}
		if (bReadOk && !bEnded)
		{
			Linker.Finish(PreviousEnd, LineBase);
		}

		// Every range's nodes go to one pool; what no tree took is destroyed.
		FXmlNodePool* Pool = new FXmlNodePool();
		auto Gather = [Pool](FRangeResult& Range) {
			if (Range.Pool != nullptr)
			{
				Pool->Adopt(*Range.Pool);
				delete Range.Pool;
				Range.Pool = nullptr;
			}
		};
		for (FSlot& Slot : Slots)
		{
			Gather(Slot.Result);
		}
		for (FRangeResult& Range : Redone)
		{
			Gather(Range);
		}
		for (FSlot& Slot : Slots)
		{
			DestroyItems(Slot.Result, *Pool);
		}
		for (FRangeResult& Range : Redone)
		{
			DestroyItems(Range, *Pool);
		}
		if (bReadOk && Linker.bBuilt)
		{
			Out.Root = Linker.Root;
			Out.Pool = Pool;
			return true;
		}
		Pool->DestroyTree(Linker.Root);
		delete Pool;
		Out.bMalformed = Linker.bMalformed;
		Out.ErrorLine = Linker.ErrorLine;
		return bReadOk;
	}

	int64 ChooseRangeSize(int64 Size, int32 Threads, const XmlFileParallelLoad::FPlan& Plan)
	{
		if (Plan.RangeSize > 0)
		{
			return Plan.RangeSize;
		}
		if (Threads <= 1 || Size < XmlFileParallelLoad::MinParallelSize)
		{
			return 0;
		}
		const int64 Even = Size / (static_cast<int64>(Threads) * RangesPerThread);
		return Even < SmallestRange ? SmallestRange : (Even > LargestRange ? LargestRange : Even);
	}

	// A test's range size stays as it is; the chosen one shrinks near the end.
	FRangeSizes ChooseRangeSizes(int64 RangeSize, int64 Length, const XmlFileParallelLoad::FPlan& Plan)
	{
		FRangeSizes Sizes;
		Sizes.RangeSize = RangeSize;
		Sizes.Threads = Plan.RangeSize > 0 ? 1 : Plan.Threads;
		Sizes.Length = Length;
		return Sizes;
	}

	int32 ClampThreads(int32 Threads, int32 RangeCount)
	{
		return Threads < RangeCount ? Threads : RangeCount;
	}
}

XmlFileLoad::FResult XmlFileParallelLoad::LoadText(const TCHAR* Chars, int32 Length, const FPlan& Plan, int32& OutThreads)
{
	OutThreads = 1;
	const int64 RangeSize = ChooseRangeSize(Length, Plan.Threads, Plan);
	TArray<int64> Starts;
	if (RangeSize > 0)
	{
		FindTextStarts(Chars, Length, ChooseRangeSizes(RangeSize, Length, Plan), Plan.bAnyLineEnd, Starts);
	}
	if (Starts.Num() < 3 && Plan.RangeSize == 0)
	{
		return XmlFileLoad::LoadText(Chars, Length);
	}
	if (Starts.IsEmpty())
	{
		Starts.Add(0);
		Starts.Add(Length);
	}
	FRangeTexts Texts;
	Texts.Chars = Chars;
	Texts.Starts = &Starts;
	OutThreads = ClampThreads(Plan.Threads, Texts.Count());
	XmlFileLoad::FResult Result;
	LoadRanges(Texts, OutThreads, Result);
	return Result;
}

bool XmlFileParallelLoad::LoadFile(const TCHAR* Path, const FPlan& Plan, XmlFileLoad::FResult& Out, int32& OutThreads)
{
	OutThreads = 1;
	// A small file goes to the serial load, which opens it only once: a larger one it leaves unread.
	if (Plan.RangeSize == 0)
	{
		bool bLarger = false;
		const int64 MostSerialBytes = Plan.Threads <= 1 ? std::numeric_limits<int64>::max() : MinParallelSize - 1;
		if (!XmlFileLoad::LoadFileUpTo(Path, XmlFileLoad::FileChunkBytes, MostSerialBytes, Out, bLarger))
		{
			return false;
		}
		if (!bLarger)
		{
			return true;
		}
	}
	FFileTextRanges File;
	if (!File.Open(Path))
	{
		return false;
	}
	// A UTF-16 text, and one too long for a string, are the serial load's.
	const int64 RangeSize = File.IsUtf8() ? ChooseRangeSize(File.TextBytes(), Plan.Threads, Plan) : 0;
	TArray<int64> Starts;
	if (RangeSize > 0 && !FindFileStarts(File, ChooseRangeSizes(RangeSize, File.TextBytes(), Plan), Plan.bAnyLineEnd, Starts))
	{
		return false;
	}
	if (Starts.Num() < 3 && (Plan.RangeSize == 0 || !File.IsUtf8()))
	{
		return XmlFileLoad::LoadFile(Path, XmlFileLoad::FileChunkBytes, Out);
	}
	if (Starts.IsEmpty())
	{
		Starts.Add(0);
		Starts.Add(File.TextBytes());
	}
	FRangeTexts Texts;
	Texts.File = &File;
	Texts.Starts = &Starts;
	// Tests' tiny ranges come in pieces of a third of a range, so that pieces end inside ranges too.
	if (Plan.RangeSize > 0)
	{
		Texts.PieceBytes = Plan.RangeSize / 3 > 4 ? Plan.RangeSize / 3 : 4;
	}
	OutThreads = ClampThreads(Plan.Threads, Texts.Count());
	return LoadRanges(Texts, OutThreads, Out);
}

void XmlFileParallelLoad::DestroyTree(FXmlNode* Root, const FXmlNodePool* Pool, int32 Threads)
{
	if (Root == nullptr)
	{
		return;
	}
	// The top levels, breadth first, until enough subtrees hang below them to share out; each node
	// taken there gives its children up to the next level (so destroying it destroys only itself).
	constexpr int32 SubtreesPerThread = 16;
	constexpr int32 MostLevels = 8;
	TArray<FXmlNode*> Top{Root};
	TArray<FXmlNode*> Below = std::move(FXmlNodeFactory::Children(*Root));
	for (int32 Level = 1; Level < MostLevels && Below.Num() < Threads * SubtreesPerThread; ++Level)
	{
		TArray<FXmlNode*> Next;
		for (FXmlNode* Node : Below)
		{
			if (Node != nullptr && !FXmlNodeFactory::Children(*Node).IsEmpty())
			{
				Next.Append(FXmlNodeFactory::Children(*Node));
				FXmlNodeFactory::Children(*Node).Empty();
			}
		}
		if (Next.IsEmpty())
		{
			break;
		}
		Top.Append(Below);
		Below = std::move(Next);
	}
	// A few chunks a thread: each walk sorts the pool's slabs by address on its first node.
	const int32 Count = Below.Num();
	const int32 Wanted = Threads * 4;
	const int32 Chunk = Count / Wanted > 0 ? (Count + Wanted - 1) / Wanted : 1;
	const int32 Chunks = (Count + Chunk - 1) / Chunk;
	std::atomic<int32> NextChunk{0};
	FWorkerGroup::Run(Threads < Chunks ? Threads : Chunks, [&](int32) {
		for (int32 Index = NextChunk.fetch_add(1, std::memory_order_relaxed); Index < Chunks; Index = NextChunk.fetch_add(1, std::memory_order_relaxed))
		{
			const int32 First = Index * Chunk;
			FXmlNodePool::DestroyNodes(Below.GetData() + First, Count - First < Chunk ? Count - First : Chunk, Pool);
		}
	});
	FXmlNodePool::DestroyNodes(Top.GetData(), Top.Num(), Pool);
}
