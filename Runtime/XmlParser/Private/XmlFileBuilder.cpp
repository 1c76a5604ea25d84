#include "XmlFile.h"

#include "XmlFileMessages.h"
#include "XmlNodeFactory.h"

#include <type_traits>

namespace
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

	ETokenKind ClassifyToken(const FString& Token)
	{
		const TCHAR* Chars = *Token;
		switch (Token.Len())
		{
			case 1:
				if (Chars[0] == u'<')
				{
					return ETokenKind::Open;
				}
				if (Chars[0] == u'>')
				{
					return ETokenKind::End;
				}
				break;
			case 2:
				if (Chars[0] == u'<' && Chars[1] == u'/')
				{
					return ETokenKind::Close;
				}
				if (Chars[0] == u'/' && Chars[1] == u'>')
				{
					return ETokenKind::EmptyEnd;
				}
				break;
			default:
				break;
		}
		return ETokenKind::Word;
	}

	bool TagsMatch(const FString& A, const FString& B)
	{
		return A.Len() == B.Len() && FGenericPlatformStricmp::Stricmp(*A, *B) == 0;
	}

	// name="value" or name='value' becomes an attribute; a token without '=' or with an unquoted
	// value makes none. Entity references in the value are replaced. A mutable token is consumed: it
	// becomes the attribute's name, cut at the '='.
	template <typename TokenType>
	void ReadAttributeCandidate(TokenType& Token, TArray<FXmlAttribute>& Attributes)
	{
		const TCHAR* Chars = *Token;
		const int32 Length = Token.Len();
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
		FString Value(End - Start, Chars + Start);

		int32 AmpersandIndex = INDEX_NONE;
		if (Value.FindChar(u'&', AmpersandIndex))
		{
			Value.ReplaceInline(u"&quot;", u"\"", ESearchCase::CaseSensitive);
			Value.ReplaceInline(u"&amp;", u"&", ESearchCase::CaseSensitive);
			Value.ReplaceInline(u"&apos;", u"'", ESearchCase::CaseSensitive);
			Value.ReplaceInline(u"&lt;", u"<", ESearchCase::CaseSensitive);
			Value.ReplaceInline(u"&gt;", u">", ESearchCase::CaseSensitive);
		}

		if constexpr (std::is_const_v<TokenType>)
		{
			Attributes.Emplace(FString(Equals, Chars), std::move(Value));
		}
		else
		{
			FString Name(std::move(Token));
			if (Equals == 0)
			{
				Name.Empty();
			}
			else
			{
				Name.RemoveAt(Equals, Name.Len() - Equals, false);
			}
			Attributes.Emplace(std::move(Name), std::move(Value));
		}
	}

	enum class EBuildResult
	{
		Built,
		Malformed,
		NoTokens,
	};

	// Builds the tree from the tokens and returns its root, or null with the reason in OutResult.
	// With mutable tokens (TokenType = FString) the tokens are consumed: names and content words are
	// moved into the nodes and every other token is released as soon as it has been read, so the
	// token memory is handed over to the tree instead of piling up beside it.
	template <typename TokenType>
	FXmlNode* BuildTree(TArrayView<TokenType> Tokens, EBuildResult& OutResult)
	{
		constexpr bool bConsume = !std::is_const_v<TokenType>;
		auto Release = [&Tokens](int32 Index)
		{
			if constexpr (bConsume)
			{
				// The same as Empty(), without the out-of-line call.
				Tokens[Index] = FString();
			}
			else
			{
				(void)Tokens;
				(void)Index;
			}
		};
		auto Take = [&Tokens](int32 Index, FString& Into)
		{
			if constexpr (bConsume)
			{
				Into = std::move(Tokens[Index]);
			}
			else
			{
				Into = Tokens[Index];
			}
		};

		// The open elements, innermost last. The bottom entry is the root being built and owns the rest.
		TArray<FXmlNode*> Stack;
		const int32 TokenCount = Tokens.Num();
		int32 Cursor = 0;

		auto Fail = [&Stack, &OutResult](EBuildResult Reason) -> FXmlNode*
		{
			OutResult = Reason;
			if (!Stack.IsEmpty())
			{
				FXmlNodeFactory::Destroy(Stack[0]);
			}
			return nullptr;
		};
		auto IsWordAt = [&](int32 Index)
		{
			return Index < TokenCount && ClassifyToken(Tokens[Index]) == ETokenKind::Word;
		};

		OutResult = EBuildResult::Built;
		for (;;)
		{
			if (Cursor >= TokenCount)
			{
				// An element was never closed, or there were no tokens at all.
				return Fail(Stack.IsEmpty() ? EBuildResult::NoTokens : EBuildResult::Malformed);
			}

			switch (ClassifyToken(Tokens[Cursor]))
			{
				case ETokenKind::End:
				case ETokenKind::EmptyEnd:
					return Fail(EBuildResult::Malformed);

				case ETokenKind::Close:
				{
					if (!IsWordAt(Cursor + 1))
					{
						return Fail(EBuildResult::Malformed);
					}
					const int32 NameIndex = Cursor + 1;
					Release(Cursor);
					Cursor += 2;
					// '</name ...' : words up to the '>' are passed over.
					for (;; ++Cursor)
					{
						if (Cursor >= TokenCount)
						{
							return Fail(EBuildResult::Malformed);
						}
						const ETokenKind Kind = ClassifyToken(Tokens[Cursor]);
						if (Kind == ETokenKind::End)
						{
							break;
						}
						if (Kind != ETokenKind::Word)
						{
							return Fail(EBuildResult::Malformed);
						}
						Release(Cursor);
					}
					Release(Cursor);
					++Cursor;

					if (Stack.IsEmpty() || !TagsMatch(Tokens[NameIndex], FXmlNodeFactory::Tag(*Stack.Last())))
					{
						return Fail(EBuildResult::Malformed);
					}
					Release(NameIndex);
					FXmlNode* Closed = Stack.Pop(false);
					if (Stack.IsEmpty())
					{
						return Closed;
					}
					break;
				}

				case ETokenKind::Open:
				{
					if (!IsWordAt(Cursor + 1))
					{
						return Fail(EBuildResult::Malformed);
					}
					const int32 NameIndex = Cursor + 1;
					Release(Cursor);
					Cursor += 2;
					// '<name ...' : attribute candidates up to '>' or '/>'.
					TArray<FXmlAttribute> Attributes;
					bool bEmptyElement = false;
					for (;; ++Cursor)
					{
						if (Cursor >= TokenCount)
						{
							return Fail(EBuildResult::Malformed);
						}
						const ETokenKind Kind = ClassifyToken(Tokens[Cursor]);
						if (Kind == ETokenKind::EmptyEnd || Kind == ETokenKind::End)
						{
							bEmptyElement = Kind == ETokenKind::EmptyEnd;
							break;
						}
						if (Kind != ETokenKind::Word)
						{
							return Fail(EBuildResult::Malformed);
						}
						ReadAttributeCandidate(Tokens[Cursor], Attributes);
						Release(Cursor);
					}
					Release(Cursor);
					++Cursor;

					FXmlNode* Node = FXmlNodeFactory::Create();
					Take(NameIndex, FXmlNodeFactory::Tag(*Node));
					FXmlNodeFactory::Attributes(*Node) = std::move(Attributes);
					if (Stack.IsEmpty())
					{
						if (bEmptyElement)
						{
							return Node;
						}
					}
					else
					{
						// A load links each node to its previous sibling here, while both are in the cache:
						// the same links HookUpNextPtrs makes over a finished tree (CreateRootNode leaves
						// them to it).
						TArray<FXmlNode*>& Siblings = FXmlNodeFactory::Children(*Stack.Last());
						if (bConsume && !Siblings.IsEmpty())
						{
							FXmlNodeFactory::NextNode(*Siblings.Last()) = Node;
						}
						Siblings.Add(Node);
					}
					if (!bEmptyElement)
					{
						Stack.Push(Node);
					}
					break;
				}

				case ETokenKind::Word:
				{
					if (Stack.IsEmpty())
					{
						return Fail(EBuildResult::Malformed);
					}
					// Text content: the words of an element joined with single spaces. A run of words all
					// goes to this element; the content is sized for the whole run once.
					FString& Content = FXmlNodeFactory::Content(*Stack.Last());
					int32 RunEnd = Cursor + 1;
					int64 RunLength = Tokens[Cursor].Len();
					while (RunEnd < TokenCount && ClassifyToken(Tokens[RunEnd]) == ETokenKind::Word)
					{
						RunLength += 1 + Tokens[RunEnd].Len();
						++RunEnd;
					}
					// The length of the content once the run is added.
					const int64 Total = Content.IsEmpty() ? RunLength : Content.Len() + 1 + RunLength;
					if (Content.IsEmpty() && RunEnd == Cursor + 1)
					{
						// A single word becomes the content as it is.
						Take(Cursor, Content);
						++Cursor;
						break;
					}
					if (Total < std::numeric_limits<int32>::max())
					{
						// Sized once, then every word is copied in place after a space (the first word of
						// empty content without one).
						TArray<TCHAR>& Chars = Content.GetCharArray();
						const int32 OldLength = Content.Len();
						Chars.Reserve(static_cast<int32>(Total) + 1);
						Chars.SetNumUninitialized(static_cast<int32>(Total) + 1, false);
						TCHAR* Out = Chars.GetData() + OldLength;
						bool bSpace = OldLength != 0;
						for (; Cursor < RunEnd; ++Cursor)
						{
							const FString& Word = Tokens[Cursor];
							if (bSpace)
							{
								*Out++ = u' ';
							}
							bSpace = true;
							FMemory::Memcpy(Out, *Word, static_cast<SIZE_T>(Word.Len()) * sizeof(TCHAR));
							Out += Word.Len();
							Release(Cursor);
						}
						*Out = 0;
						break;
					}
					if (Content.IsEmpty())
					{
						Take(Cursor, Content);
						++Cursor;
					}
					for (; Cursor < RunEnd; ++Cursor)
					{
						const FString& Word = Tokens[Cursor];
						Content.AppendChar(u' ');
						Content.AppendChars(*Word, Word.Len());
						Release(Cursor);
					}
					break;
				}
			}
		}
	}
}

void FXmlFile::CreateNodes(const TArray<FString>& Tokens)
{
	bMalformed = false;

	FXmlNode* NewRoot = CreateRootNode(Tokens);
	if (NewRoot == nullptr)
	{
		bLoaded = false;
		LastErrorText = XmlFileMessages::NodeCreateFail();
		return;
	}

	bLoaded = true;
	HookUpNextPtrs(NewRoot);
	RootNode = NewRoot;
}

void FXmlFile::CreateNodes(TArray<FString>&& Tokens)
{
	bMalformed = false;

	EBuildResult Result;
	FXmlNode* NewRoot = BuildTree(TArrayView<FString>(Tokens), Result);
	if (Result == EBuildResult::Malformed)
	{
		bMalformed = true;
		LastErrorText = XmlFileMessages::MalformedXmlFile();
	}
	if (NewRoot == nullptr)
	{
		bLoaded = false;
		LastErrorText = XmlFileMessages::NodeCreateFail();
		return;
	}

	// The builder linked every sibling as it went.
	bLoaded = true;
	RootNode = NewRoot;
}

FXmlNode* FXmlFile::CreateRootNode(TArrayView<const FString> Tokens)
{
	EBuildResult Result;
	FXmlNode* Root = BuildTree(Tokens, Result);
	if (Result == EBuildResult::Malformed)
	{
		bMalformed = true;
		LastErrorText = XmlFileMessages::MalformedXmlFile();
	}
	return Root;
}

// Links every child below Node to its next sibling. Uses a work list of nodes whose children are
// still to be linked instead of one call per level, so any depth is handled; the links made are
// those of a depth-first pass (the last child's link is left as it is). Null children are skipped.
void FXmlFile::HookUpNextPtrs(FXmlNode* Node)
{
	if (Node == nullptr || Node->Children.IsEmpty())
	{
		return;
	}

	TArray<FXmlNode*> Pending;
	Pending.Push(Node);
	while (!Pending.IsEmpty())
	{
		FXmlNode* Parent = Pending.Pop(false);
		TArray<FXmlNode*>& Children = Parent->Children;
		const int32 ChildCount = Children.Num();
		for (int32 Index = 0; Index < ChildCount; ++Index)
		{
			FXmlNode* Child = Children[Index];
			if (Child == nullptr)
			{
				continue;
			}
			if (Index + 1 < ChildCount)
			{
				Child->NextNode = Children[Index + 1];
			}
			if (!Child->Children.IsEmpty())
			{
				Pending.Push(Child);
			}
		}
	}
}
