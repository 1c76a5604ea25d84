#pragma once

// The document load in one pass over the text: each line is preprocessed, cut into tokens and the
// tokens are fed to the tree builder as they are found. The rules are those of the
// load stages (XmlFilePreprocessRules.h, XmlFileTokenRules.h, XmlFileTreeBuilder.h); only the order
// in which they run differs, and no line or token is stored.

#include "CoreMinimal.h"

class FXmlNode;

namespace XmlFileLoad
{
	struct FResult
	{
		// The finished tree (owned by the caller), or null.
		FXmlNode* Root = nullptr;
		// The tokens did not make a document (as opposed to there being no token at all).
		bool bMalformed = false;
		// Without a tree: the 1-based line at which the load found the document malformed, or the
		// last line of the input (1 for an input without lines) when it ended too early.
		int32 ErrorLine = 0;
	};

	// Loads the document held in Chars[0, Length), which is not changed: lines that preprocessing
	// rewrites (comments and declaration lines become spaces) are tokenized in copies.
	FResult LoadText(const TCHAR* Chars, int32 Length);

	// Loads the document from lines that PreProcessInput has already rewritten.
	FResult LoadLines(const TArray<FString>& Lines);
}
