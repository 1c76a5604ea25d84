#include "XmlFile.h"

namespace
{
	// Characters below 0x40 that may end or change a word, as bits of a mask: every blank, '"', '/',
	// '<' and '>' outside quotes; '"', '/' and '<' inside them. Every other character continues a word.
	constexpr uint64 BlankStops = 0x1FFFFFFFFull;
	constexpr uint64 InQuotesStops = (1ull << u'"') | (1ull << u'/') | (1ull << u'<');
	constexpr uint64 WordStops = BlankStops | InQuotesStops | (1ull << u'>');

	// Copies Count characters; most tokens are short, so those take two overlapping moves instead of a
	// library call. Reads and writes only the Count characters.
	inline void CopyChars(TCHAR* Out, const TCHAR* In, int32 Count)
	{
		if (Count >= 4 && Count <= 8)
		{
			uint64 Head;
			uint64 Tail;
			__builtin_memcpy(&Head, In, 8);
			__builtin_memcpy(&Tail, In + Count - 4, 8);
			__builtin_memcpy(Out, &Head, 8);
			__builtin_memcpy(Out + Count - 4, &Tail, 8);
		}
		else if (Count >= 2 && Count < 4)
		{
			uint32 Head;
			uint32 Tail;
			__builtin_memcpy(&Head, In, 4);
			__builtin_memcpy(&Tail, In + Count - 2, 4);
			__builtin_memcpy(Out, &Head, 4);
			__builtin_memcpy(Out + Count - 2, &Tail, 4);
		}
		else if (Count == 1)
		{
			Out[0] = In[0];
		}
		else
		{
			FMemory::Memcpy(Out, In, static_cast<SIZE_T>(Count) * sizeof(TCHAR));
		}
	}

	inline bool IsStop(TCHAR Char, uint64 StopMask)
	{
		const uint16 Code = static_cast<uint16>(Char);
		return Code < 64 && ((StopMask >> Code) & 1) != 0;
	}

	// Walks one line and calls Emit(Start, End) for each token, the characters [Start, End) of the
	// line. Every token is a run of consecutive characters, so the walk keeps only where the current
	// token starts; the caller makes each token with one allocation (or just counts them).
	template <typename EmitType>
	void WalkTokens(const TCHAR* const Chars, const int32 Length, EmitType&& EmitToken)
	{
		int32 TokenStart = -1; // -1 while the current token is empty
		bool bMarkup = false;
		bool bInQuotes = false;

		auto Emit = [&](int32 End)
		{
			EmitToken(TokenStart, End);
			TokenStart = -1;
		};
		// A '/' directly followed by '>' or directly preceded by '<' belongs to the markup.
		auto IsMarkupSlash = [&](int32 Index)
		{
			return (Index + 1 < Length && Chars[Index + 1] == u'>') || (Index > 0 && Chars[Index - 1] == u'<');
		};

		for (int32 Index = 0; Index < Length; ++Index)
		{
			if (TokenStart >= 0 && !bMarkup)
			{
				// Inside a word only blanks, quotes, slashes and angle brackets can change anything
				// (in quotes not blanks nor '>'): skip the run of other characters at once.
				const uint64 StopMask = bInQuotes ? InQuotesStops : WordStops;
				while (Index < Length && !IsStop(Chars[Index], StopMask))
				{
					++Index;
				}
				if (Index == Length)
				{
					break;
				}
			}
			const TCHAR Char = Chars[Index];
			if (static_cast<uint16>(Char) <= 0x20 && !bInQuotes)
			{
				if (TokenStart >= 0)
				{
					Emit(Index);
				}
				continue;
			}

			const bool bMarkupSlash = Char == u'/' && IsMarkupSlash(Index);
			if (TokenStart < 0)
			{
				TokenStart = Index;
				if (Char == u'<' || bMarkupSlash)
				{
					bMarkup = true;
				}
				else if (Char == u'>')
				{
					Emit(Index + 1);
				}
				else
				{
					bMarkup = false;
				}
			}
			else if (!bMarkup)
			{
				if (bMarkupSlash)
				{
					Emit(Index);
					TokenStart = Index;
					bMarkup = true;
					bInQuotes = false;
				}
				else if (Char == u'<' || (Char == u'>' && !bInQuotes))
				{
					Emit(Index);
					TokenStart = Index;
					bInQuotes = false;
					if (Char == u'<')
					{
						bMarkup = true;
					}
					else
					{
						Emit(Index + 1);
						bMarkup = false;
					}
				}
				else if (Char == u'"')
				{
					bInQuotes = !bInQuotes;
				}
			}
			else if (Char == u'<' || Char == u'>' || bMarkupSlash)
			{
				// '<', '/', '</' or a longer run of markup characters grows; a '>' ends it.
				if (Char == u'>')
				{
					Emit(Index + 1);
				}
			}
			else
			{
				Emit(Index);
				TokenStart = Index;
				bMarkup = false;
			}
		}

		if (TokenStart >= 0)
		{
			Emit(Length);
		}
	}
}

TArray<FString> FXmlFile::Tokenize(const TArray<FString>& Lines)
{
	// Room for one token per line at least, and for every token of the document when there are more:
	// a counting walk first (cheap, as words are skipped in runs) keeps the token array exact, where
	// growing it would move it and a guess from the length would leave it with slack.
	int64 TokenCount = 0;
	for (const FString& Line : Lines)
	{
		WalkTokens(*Line, Line.Len(), [&TokenCount](int32, int32) { ++TokenCount; });
	}
	TArray<FString> Tokens;
	Tokens.Reserve(TokenCount > Lines.Num() && TokenCount <= std::numeric_limits<int32>::max() ? static_cast<int32>(TokenCount) : Lines.Num());

	for (const FString& Line : Lines)
	{
		Tokenize(Line.View(), Tokens);
	}
	return Tokens;
}

void FXmlFile::Tokenize(TStringView<char16_t> Line, TArray<FString>& Tokens)
{
	const TCHAR* const Chars = Line.GetData();
	WalkTokens(Chars, Line.Len(), [Chars, &Tokens](int32 Start, int32 End)
	{
		// One exact allocation per token, filled in place.
		const int32 Count = End - Start;
		TArray<TCHAR>& Token = Tokens.Emplace_GetRef().GetCharArray();
		Token.Reserve(Count + 1);
		Token.AddUninitialized(Count + 1);
		TCHAR* Out = Token.GetData();
		CopyChars(Out, Chars + Start, Count);
		Out[Count] = 0;
	});
}
