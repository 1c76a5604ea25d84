#include "XmlFile.h"

#include "XmlFileTokenRules.h"

using XmlFileTokens::CopyChars;
using XmlFileTokens::WalkTokens;

TArray<FString> FXmlFile::Tokenize(const TArray<FString>& Lines)
{
	// Room for one token per line at least, and for every token of the document when there are more:
	// a counting walk first (cheap, as words are skipped in runs) keeps the token array exact, where
	// growing it would move it and a guess from the length would leave it with slack.
	int64 TokenCount = 0;
	for (const FString& Line : Lines)
	{
		WalkTokens(*Line, Line.Len(), [&TokenCount](int32, int32) {
			++TokenCount;
			return true;
		});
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
	WalkTokens(Chars, Line.Len(), [Chars, &Tokens](int32 Start, int32 End) {
		// One exact allocation per token, filled in place.
		const int32 Count = End - Start;
		TArray<TCHAR>& Token = Tokens.Emplace_GetRef().GetCharArray();
		Token.Reserve(Count + 1);
		Token.AddUninitialized(Count + 1);
		TCHAR* Out = Token.GetData();
		CopyChars(Out, Chars + Start, Count);
		Out[Count] = 0;
		return true;
	});
}
