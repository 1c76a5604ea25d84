#pragma once

// The tree builder's rules, fed one token at a time. CreateRootNode feeds it a token array; the load
// feeds it each token as the tokenizer finds it in the text buffer, so no token is ever stored.

#include "CoreMinimal.h"
#include "XmlFilePreprocessRules.h"
#include "XmlNodeFactory.h"

#include <limits>

namespace XmlFileBuild
{
	// The four markup tokens; every other token is a word. They hold no letters, so comparing them
	// ignoring letter case (with equal lengths) is comparing their characters.
	enum class ETokenKind
	{
		Open,     // "<"
		Close,    // "</"
		End,      // ">"
		EmptyEnd, // "/>"
		Word,
	};

	inline ETokenKind ClassifyToken(const TCHAR* Chars, int32 Length)
	{
		if (Length == 1)
		{
			if (Chars[0] == u'<')
			{
				return ETokenKind::Open;
			}
			if (Chars[0] == u'>')
			{
				return ETokenKind::End;
			}
		}
		else if (Length == 2)
		{
			if (Chars[0] == u'<' && Chars[1] == u'/')
			{
				return ETokenKind::Close;
			}
			if (Chars[0] == u'/' && Chars[1] == u'>')
			{
				return ETokenKind::EmptyEnd;
			}
		}
		return ETokenKind::Word;
	}

	// Equal lengths, and equal ignoring letter case up to the length or a zero character in both, as
	// the host's comparison of two zero-terminated texts finds.
	inline bool TagMatches(const TCHAR* Chars, int32 Length, const FString& Tag)
	{
		if (Length != Tag.Len())
		{
			return false;
		}
		// Mostly the closing tag repeats the name exactly, which the comparison ignoring case accepts too.
		const TCHAR* const TagChars = *Tag;
		int32 Index = 0;
		while (Index < Length && Chars[Index] == TagChars[Index])
		{
			++Index;
		}
		return Index == Length || FGenericPlatformStricmp::Strnicmp(Chars, TagChars, static_cast<SIZE_T>(Length)) == 0;
	}

	// name="value" or name='value' becomes an attribute; a token without '=' or with an unquoted value
	// makes none. Entity references in the value are replaced. With a pool, the strings are the pool's.
	inline void ReadAttributeCandidate(const TCHAR* Chars, int32 Length, TArray<FXmlAttribute>& Attributes, FXmlNodePool* Pool = nullptr)
	{
		int32 Equals = 0;
		while (Equals < Length && Chars[Equals] != u'=')
		{
			++Equals;
		}
		if (Equals == Length)
		{
			return;
		}

		// Neither trim below would remove anything without a quote at one end: the value is dropped.
		const int32 ValueStart = Equals + 1;
		if (ValueStart == Length)
		{
			return;
		}
		const TCHAR First = Chars[ValueStart];
		const TCHAR Last = Chars[Length - 1];
		if (First != u'"' && Last != u'"' && First != u'\'' && Last != u'\'')
		{
			return;
		}

		// One '"' is trimmed from each end where present; where there is none at either end, one '\''
		// is. The value is made from what is left, without a copy to trim.
		int32 Start = ValueStart;
		int32 End = Length;
		for (const TCHAR Quote : {u'"', u'\''})
		{
			if (Chars[Start] == Quote)
			{
				++Start;
			}
			if (End > Start && Chars[End - 1] == Quote)
			{
				--End;
			}
			if (Start != ValueStart || End != Length)
			{
				break;
			}
		}
		if (Start == ValueStart && End == Length)
		{
			return;
		}
		auto MakeString = [Pool](const TCHAR* From, int32 Count) { return Pool != nullptr ? Pool->MakeString(From, Count) : FString(Count, From); };
		if (XmlFilePreprocess::FindCharIn(Chars, Start, End, u'&') < End)
		{
			FString Value(End - Start, Chars + Start);
			Value.ReplaceInline(u"&quot;", u"\"", ESearchCase::CaseSensitive);
			Value.ReplaceInline(u"&amp;", u"&", ESearchCase::CaseSensitive);
			Value.ReplaceInline(u"&apos;", u"'", ESearchCase::CaseSensitive);
			Value.ReplaceInline(u"&lt;", u"<", ESearchCase::CaseSensitive);
			Value.ReplaceInline(u"&gt;", u">", ESearchCase::CaseSensitive);
			Attributes.Emplace(MakeString(Chars, Equals), Pool != nullptr ? Pool->MakeString(*Value, Value.Len()) : std::move(Value));
			return;
		}
		Attributes.Emplace(MakeString(Chars, Equals), MakeString(Chars + Start, End - Start));
	}

	// What a builder of one range of a document (the parallel load) finds outside every element it
	// opened itself, in document order: the caller links these to the elements open before the range.
	struct FRangeItem
	{
		enum class EKind : uint8
		{
			Content, // words of text, joined by single spaces, for the element open around them
			Child,   // an element that begins in the range: Node and its subtree belong to the item
			Close,   // a closing tag (Text is its name) for an element open before the range
		};
		EKind Kind;
		// The line (counted from 0 in the range) of the content's first word, or of the closing tag's '>'.
		int32 Line;
		FXmlNode* Node;
		FString Text;
	};

	// The part of the builder's state that crosses a line: the tag being read, if any. A range's build
	// starts from the default (between tags); the link pass restarts a range from another one.
	struct FTagState
	{
		enum class EState : uint8
		{
			Content,   // between tags: a tag or a word of text
			OpenName,  // after "<": the element name
			StartTag,  // after the name: attribute candidates up to ">" or "/>"
			CloseName, // after "</": the name
			CloseTag,  // after the closing name: words up to ">"
		};
		EState State = EState::Content;
		FString PendingName;
		TArray<FXmlAttribute> PendingAttributes;
		FString CloseName;
		// No token has come before (preprocessing reads a document type declaration only then).
		bool bAtStart = false;

		bool IsBetweenTags() const { return State == EState::Content; }
	};

	enum class EBuildStatus
	{
		More,      // the tree is not complete yet
		Built,     // the root element is complete; no further token is read
		Malformed, // the token does not fit
	};

	// Builds a tree from tokens fed in document order. Tokens are views whose characters stay valid
	// until the build ends (the close tag's name is compared when its '>' arrives). The open elements
	// are a stack of pointers; children gather in one shared list while their parent is open and move
	// into an array of exactly their number when it closes. Whatever is not taken as the finished
	// root is destroyed with the builder.
	class FTreeBuilder
	{
	public:
		// bInLinkSiblings: link each node to its next sibling while building (the load does; CreateRootNode
		// leaves the links to HookUpNextPtrs). bInPoolNodes: make the nodes in a pool that TakePool hands
		// over with the root (the load does).
		explicit FTreeBuilder(bool bInLinkSiblings, bool bInPoolNodes = false)
			: Pool(bInPoolNodes ? new FXmlNodePool() : nullptr)
			, bLinkSiblings(bInLinkSiblings)
		{
		}

		// A builder of one range of a document: what it finds outside its own elements goes to Items
		// (see FRangeItem) instead of ending the build; it never ends with a root.
		FTreeBuilder(TArray<FRangeItem>& InItems, FTagState&& Start)
			: Pool(new FXmlNodePool())
			, bLinkSiblings(true)
			, RangeItems(&InItems)
			, bRangeAtStart(Start.bAtStart)
		{
			State = Start.State;
			PendingName = std::move(Start.PendingName);
			PendingAttributes = std::move(Start.PendingAttributes);
			if (State == EState::CloseTag)
			{
				KeptCloseName = std::move(Start.CloseName);
				CloseName = KeptCloseName.GetCharArray().GetData();
				CloseNameLength = KeptCloseName.Len();
			}
		}

		~FTreeBuilder()
		{
			if (Root != nullptr)
			{
				DestroyTree(Root);
			}
			else if (!Stack.IsEmpty())
			{
				GatherOpenChildren();
				// A range's bottom entry belongs to its item.
				if (RangeItems == nullptr)
				{
					DestroyTree(Stack[0]);
				}
			}
			delete Pool;
		}

		FTreeBuilder(const FTreeBuilder&) = delete;
		FTreeBuilder& operator=(const FTreeBuilder&) = delete;

		// Inlined into the tokenizer's walk, which calls it once per token.
		[[gnu::always_inline]] EBuildStatus Feed(const TCHAR* Chars, int32 Length)
		{
			const ETokenKind Kind = ClassifyToken(Chars, Length);
			switch (State)
			{
			case EState::Content:
				if (Kind == ETokenKind::Word)
				{
					if (Stack.IsEmpty())
					{
						return AddRangeWord(Chars, Length);
					}
					AddWord(Chars, Length);
					return EBuildStatus::More;
				}
				if (RunCount != 0)
				{
					// Before a closing tag, a first run is the whole content of its element.
					FlushContent(Kind == ETokenKind::Close);
				}
				if (Kind == ETokenKind::Open)
				{
					State = EState::OpenName;
					return EBuildStatus::More;
				}
				if (Kind == ETokenKind::Close)
				{
					State = EState::CloseName;
					return EBuildStatus::More;
				}
				return EBuildStatus::Malformed;

			case EState::OpenName:
				if (Kind != ETokenKind::Word)
				{
					return EBuildStatus::Malformed;
				}
				PendingName = Pool != nullptr ? Pool->MakeString(Chars, Length) : FString(Length, Chars);
				State = EState::StartTag;
				return EBuildStatus::More;

			case EState::StartTag:
				if (Kind == ETokenKind::Word)
				{
					ReadAttributeCandidate(Chars, Length, PendingAttributes, Pool);
					return EBuildStatus::More;
				}
				if (Kind == ETokenKind::End || Kind == ETokenKind::EmptyEnd)
				{
					State = EState::Content;
					return AddElement(Kind == ETokenKind::EmptyEnd);
				}
				return EBuildStatus::Malformed;

			case EState::CloseName:
				if (Kind != ETokenKind::Word)
				{
					return EBuildStatus::Malformed;
				}
				CloseName = Chars;
				CloseNameLength = Length;
				State = EState::CloseTag;
				return EBuildStatus::More;

			case EState::CloseTag:
				if (Kind == ETokenKind::Word)
				{
					// Words up to the '>' are passed over.
					return EBuildStatus::More;
				}
				if (Kind != ETokenKind::End)
				{
					return EBuildStatus::Malformed;
				}
				State = EState::Content;
				return CloseElement();
			}
			return EBuildStatus::Malformed;
		}

		// Whether no token has come yet: every token either begins a tag or ends the build.
		// A range's builder has seen none when it has recorded nothing and none came before the range.
		bool IsAtStart() const
		{
			return State == EState::Content && Stack.IsEmpty() && Root == nullptr && (RangeItems == nullptr || (bRangeAtStart && RangeItems->IsEmpty()));
		}

		// Whether FeedWordRun may take the next words: they would all be text content.
		bool WantsWordRun() const { return State == EState::Content && !Stack.IsEmpty(); }

		// Words of text content, separated by single spaces, as one span (only while WantsWordRun).
		void FeedWordRun(const TCHAR* Chars, int32 Length) { AddWord(Chars, Length); }

		// No token is left. False when the document is malformed (a tag or an element is still open);
		// true when no token came at all.
		bool FinishWithoutRoot() const { return State == EState::Content && Stack.IsEmpty(); }

		// The line that the tokens fed next stand on (a range's builder records it in its items).
		void SetLine(int32 InLine) { Line = InLine; }

		// Ends a range's build where its tokens end: the run of text goes to the innermost open element,
		// the gathered children to their parents, and the elements still open are appended to OpenStack
		// (outermost first: the first is the last Child item's node, each next one a child of the one
		// before), and the state of a tag still being read goes to End.
		void FinishRange(TArray<FXmlNode*>& OpenStack, FTagState& End)
		{
			if (RunCount != 0)
			{
				FlushContent(false);
			}
			End.bAtStart = IsAtStart();
			GatherOpenChildren();
			OpenStack.Append(Stack.GetData(), Stack.Num());
			Stack.Reset();
			ChildStarts.Reset();
			End.State = State;
			End.PendingName = std::move(PendingName);
			End.PendingAttributes = std::move(PendingAttributes);
			if (State == EState::CloseTag)
			{
				End.CloseName = FString(CloseNameLength, CloseName);
			}
		}

		// Copies what the builder still refers to in the caller's text (a closing tag's name awaiting its
		// '>', the last span of a run of text), so that the caller may reuse that text's memory.
		void KeepViews()
		{
			if (State == EState::CloseTag && CloseName != KeptCloseName.GetCharArray().GetData())
			{
				KeptCloseName = FString(CloseNameLength, CloseName);
				CloseName = KeptCloseName.GetCharArray().GetData();
			}
			if (RunCount != 0 && !Spans.IsEmpty())
			{
				AppendSpansToRun();
			}
		}

		// The finished root; the caller owns it.
		FXmlNode* TakeRoot()
		{
			FXmlNode* Result = Root;
			Root = nullptr;
			return Result;
		}

		// The pool of the root's nodes (null without one), which the caller takes with the root.
		FXmlNodePool* TakePool()
		{
			FXmlNodePool* Result = Pool;
			Pool = nullptr;
			return Result;
		}

	private:
		using EState = FTagState::EState;

		// Hands every gathered child to its open parent, innermost first, so the bottom entry owns all.
		void GatherOpenChildren()
		{
			for (int32 Level = Stack.Num() - 1; Level >= 0; --Level)
			{
				MoveChildrenInto(*Stack[Level], ChildStarts[Level]);
			}
			PendingChildren.Reset();
		}

		// A word outside every element: malformed, except in a range, where it belongs to an element
		// open before the range (the link pass decides).
		EBuildStatus AddRangeWord(const TCHAR* Chars, int32 Length)
		{
			if (RangeItems == nullptr)
			{
				return EBuildStatus::Malformed;
			}
			if (!RangeItems->IsEmpty() && RangeItems->Last().Kind == FRangeItem::EKind::Content)
			{
				FString& Text = RangeItems->Last().Text;
				Text.AppendChar(u' ');
				Text.AppendChars(Chars, Length);
			}
			else
			{
				RangeItems->Add({FRangeItem::EKind::Content, Line, nullptr, FString(Length, Chars)});
			}
			return EBuildStatus::More;
		}

		// Text content: the words of a run joined with single spaces. Words that follow one another in
		// the caller's text with one space between are taken as one span of it; a run is a list of such
		// spans (a line of text each, say), copied once into the element's content when the run ends.
		// Only KeepViews copies spans earlier, to a reused buffer that then comes first.
		void AddWord(const TCHAR* Chars, int32 Length)
		{
			if (RunCount == 0)
			{
				bRunCopied = false;
				Spans.Reset();
			}
			else if (!Spans.IsEmpty())
			{
				FTextSpan& Last = Spans.Last();
				if (Chars == Last.Chars + Last.Length + 1 && Chars[-1] == u' ')
				{
					Last.Length += 1 + Length;
					++RunCount;
					return;
				}
			}
			Spans.Add({Chars, Length});
			++RunCount;
		}

		void AppendSpansToRun()
		{
			for (const FTextSpan& Span : Spans)
			{
				if (bRunCopied)
				{
					Run.AppendChar(u' ');
				}
				else
				{
					Run.Reset();
					bRunCopied = true;
				}
				Run.AppendChars(Span.Chars, Span.Length);
			}
			Spans.Reset();
		}

		// Adds the run to the content of the innermost open element, after one space when it has some.
		// An empty content gets a buffer of exactly its first run: in the pool when bLast tells that a
		// closing tag follows, else one of its own; a content that grows again grows as arrays do, by
		// half again, so that many runs between children cost linear time (an element's own buffer goes
		// to the pool when it closes, see CloseElement). The pieces are then copied into it.
		void FlushContent(bool bLast)
		{
			RunCount = 0;
			FString& Content = FXmlNodeFactory::Content(*Stack.Last());
			const bool bHadContent = !Content.IsEmpty();
			int64 RunLength = bRunCopied ? Run.Len() : -1;
			for (const FTextSpan& Span : Spans)
			{
				RunLength += 1 + Span.Length;
			}
			const int64 Total = bHadContent ? Content.Len() + 1 + RunLength : RunLength;
			if (Total >= std::numeric_limits<int32>::max())
			{
				// Too long for a string: the appends below report it.
				AppendSpansToRun();
				if (bHadContent)
				{
					Content.AppendChar(u' ');
				}
				Content.AppendChars(*Run, Run.Len());
				return;
			}
			const int32 OldLength = bHadContent ? Content.Len() : 0;
			TCHAR Short[8];
			TCHAR* Out = Short;
			TArray<TCHAR>* Data = nullptr;
			if (bHadContent || ((Pool == nullptr || !bLast) && Total > 6))
			{
				if (!bHadContent)
				{
					Content.Reserve(static_cast<int32>(Total));
				}
				Data = &Content.GetCharArray();
				Data->SetNumUninitialized(static_cast<int32>(Total) + 1, false);
				// The content's terminator (when it has one) is overwritten by the first piece.
				Out = Data->GetData() + OldLength;
			}
			else if (Total > 6)
			{
				Out = Pool->AllocateChars(static_cast<int32>(Total));
			}
			TCHAR* const Begin = Out;
			bool bSeparate = bHadContent;
			auto Put = [&](const TCHAR* Chars, int32 Length) {
				if (bSeparate)
				{
					*Out++ = u' ';
				}
				bSeparate = true;
				FMemory::Memcpy(Out, Chars, static_cast<SIZE_T>(Length) * sizeof(TCHAR));
				Out += Length;
			};
			if (bRunCopied)
			{
				Put(*Run, Run.Len());
			}
			for (const FTextSpan& Span : Spans)
			{
				Put(Span.Chars, Span.Length);
			}
			*Out = 0;
			if (Data == nullptr)
			{
				Content = Begin == Short ? FString(static_cast<int32>(Total), Short) : FString::FromBorrowed(Begin, static_cast<int32>(Total));
			}
		}

		void DestroyTree(FXmlNode* Node)
		{
			if (Pool != nullptr)
			{
				Pool->DestroyTree(Node);
			}
			else
			{
				FXmlNodeFactory::Destroy(Node);
			}
		}

		// Moves the children gathered from index First on into Node's own array, of exactly their number.
		void MoveChildrenInto(FXmlNode& Node, int32 First)
		{
			const int32 Count = PendingChildren.Num() - First;
			if (Count > 0)
			{
				TArray<FXmlNode*>& Children = FXmlNodeFactory::Children(Node);
				if (Pool != nullptr && Children.IsEmpty())
				{
					FXmlNode* const* const Gathered = PendingChildren.GetData() + First;
					Children = Pool->MakeArray<FXmlNode*>(Count, [Gathered](void* Place, int32 Index) { ::new (Place) FXmlNode*(Gathered[Index]); });
					PendingChildren.SetNumUninitialized(First, false);
					return;
				}
				Children.Reserve(Children.Num() + Count);
				Children.Append(PendingChildren.GetData() + First, Count);
				PendingChildren.SetNumUninitialized(First, false);
			}
		}

		EBuildStatus AddElement(bool bEmpty)
		{
			FXmlNode* Node = Pool != nullptr ? Pool->Create() : FXmlNodeFactory::Create();
			FXmlNodeFactory::Tag(*Node) = std::move(PendingName);
			if (!PendingAttributes.IsEmpty())
			{
				TArray<FXmlAttribute>& Attributes = FXmlNodeFactory::Attributes(*Node);
				if (Pool != nullptr)
				{
					FXmlAttribute* const Read = PendingAttributes.GetData();
					Attributes = Pool->MakeArray<FXmlAttribute>(
						PendingAttributes.Num(), [Read](void* Place, int32 Index) { ::new (Place) FXmlAttribute(std::move(Read[Index])); });
				}
				else
				{
					Attributes.Reserve(PendingAttributes.Num());
					for (FXmlAttribute& Attribute : PendingAttributes)
					{
						Attributes.Emplace(std::move(Attribute));
					}
				}
				PendingAttributes.Reset();
			}
			if (Stack.IsEmpty())
			{
				if (RangeItems != nullptr)
				{
					RangeItems->Add({FRangeItem::EKind::Child, Line, Node, FString()});
				}
				else if (bEmpty)
				{
					Root = Node;
					return EBuildStatus::Built;
				}
			}
			else
			{
				const int32 Siblings = PendingChildren.Num() - ChildStarts.Last();
				if (bLinkSiblings && Siblings > 0)
				{
					FXmlNodeFactory::NextNode(*PendingChildren.Last()) = Node;
				}
				PendingChildren.Add(Node);
			}
			if (!bEmpty)
			{
				Stack.Push(Node);
				ChildStarts.Push(PendingChildren.Num());
			}
			return EBuildStatus::More;
		}

		EBuildStatus CloseElement()
		{
			if (Stack.IsEmpty() && RangeItems != nullptr)
			{
				RangeItems->Add({FRangeItem::EKind::Close, Line, nullptr, FString(CloseNameLength, CloseName)});
				return EBuildStatus::More;
			}
			if (Stack.IsEmpty() || !TagMatches(CloseName, CloseNameLength, FXmlNodeFactory::Tag(*Stack.Last())))
			{
				return EBuildStatus::Malformed;
			}
			FXmlNode* Closed = Stack.Pop(false);
			MoveChildrenInto(*Closed, ChildStarts.Pop(false));
			FString& Content = FXmlNodeFactory::Content(*Closed);
			if (Pool != nullptr && !Content.IsInline() && !Content.IsBorrowed() && !Content.IsEmpty())
			{
				// Content in runs around children, complete now: into the pool, in exactly its length.
				Content = Pool->MakeString(*Content, Content.Len());
			}
			if (Stack.IsEmpty())
			{
				// A range's element is its item's already.
				if (RangeItems != nullptr)
				{
					return EBuildStatus::More;
				}
				Root = Closed;
				return EBuildStatus::Built;
			}
			return EBuildStatus::More;
		}

		// The open elements, innermost last, and where each one's children begin in PendingChildren.
		TArray<FXmlNode*> Stack;
		TArray<int32> ChildStarts;
		TArray<FXmlNode*> PendingChildren;

		// The start tag being read.
		FString PendingName;
		TArray<FXmlAttribute> PendingAttributes;

		// The closing tag being read: its name, compared at its '>' (in KeptCloseName after KeepViews).
		const TCHAR* CloseName = nullptr;
		int32 CloseNameLength = 0;
		FString KeptCloseName;

		// The run of content words being read: the copied part in Run (when bRunCopied), then spans of
		// the caller's text.
		struct FTextSpan
		{
			const TCHAR* Chars;
			int32 Length;
		};
		TArray<FTextSpan> Spans;
		bool bRunCopied = false;
		int32 RunCount = 0;
		FString Run;

		FXmlNode* Root = nullptr;
		FXmlNodePool* Pool;
		EState State = EState::Content;
		const bool bLinkSiblings;
		// A range's builder: where it records what lies outside its own elements, and the current line.
		TArray<FRangeItem>* const RangeItems = nullptr;
		const bool bRangeAtStart = false;
		int32 Line = 0;
	};
}
