#include "XmlFile.h"

TArray<FString> FXmlFile::Tokenize(const TArray<FString>& Lines)
{
	TArray<FString> Tokens;
	Tokens.Reserve(Lines.Num());
	for (const FString& Line : Lines)
	{
		Tokenize(Line.View(), Tokens);
	}
	return Tokens;
}

// Every token is a run of consecutive characters of the line, so the walk keeps only where the
// current token starts and makes each token with one allocation when it is emitted.
void FXmlFile::Tokenize(TStringView<char16_t> Line, TArray<FString>& Tokens)
{
	const TCHAR* const Chars = Line.GetData();
	const int32 Length = Line.Len();

	int32 TokenStart = -1; // -1 while the current token is empty
	bool bMarkup = false;
	bool bInQuotes = false;

	auto Emit = [&](int32 End)
	{
		Tokens.Emplace(End - TokenStart, Chars + TokenStart);
		TokenStart = -1;
	};
	// A '/' directly followed by '>' or directly preceded by '<' belongs to the markup.
	auto IsMarkupSlash = [&](int32 Index)
	{
		return (Index + 1 < Length && Chars[Index + 1] == u'>') || (Index > 0 && Chars[Index - 1] == u'<');
	};

	for (int32 Index = 0; Index < Length; ++Index)
	{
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
