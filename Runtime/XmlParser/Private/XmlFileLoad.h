#pragma once

// The document load in one pass over the text: each line is preprocessed, cut into tokens and the
// tokens are fed to the tree builder as they are found. The rules are those of the
// load stages (XmlFilePreprocessRules.h, XmlFileTokenRules.h, XmlFileTreeBuilder.h); only the order
// in which they run differs, and no token is stored. A file is read and decoded a chunk at a time,
// each line taken as soon as it is complete.

#include "CoreMinimal.h"

class FXmlNode;
class FXmlNodePool;

namespace XmlFileLoad
{
	struct FResult
	{
		// The finished tree (owned by the caller), or null.
		FXmlNode* Root = nullptr;
		// The pool that holds the tree's nodes (owned by the caller with the tree), or null.
		FXmlNodePool* Pool = nullptr;
		// The tokens did not make a document (as opposed to there being no token at all).
		bool bMalformed = false;
		// Without a tree: the 1-based line at which the load found the document malformed, or the
		// last line of the input (1 for an input without lines) when it ended too early.
		int32 ErrorLine = 0;
	};

	// Loads the document held in Chars[0, Length), which is not changed: lines that preprocessing
	// rewrites (comments and declarations become spaces) are tokenized in a copy.
	FResult LoadText(const TCHAR* Chars, int32 Length);

	// Loads the document in a file, decoded as FFileHelper::LoadFileToString does, reading ChunkBytes
	// at a time into one reused buffer; its lines go through the same rules as those of LoadText, so
	// the result is that of LoadText over the whole decoded text. False when the file cannot be read.
	bool LoadFile(const TCHAR* Path, int64 ChunkBytes, FResult& Out);

	// As LoadFile for a file of at most MostBytes bytes; a larger one is not read (true, bOutLarger set).
	bool LoadFileUpTo(const TCHAR* Path, int64 ChunkBytes, int64 MostBytes, FResult& Out, bool& bOutLarger);

	// The chunk size of a document load from a file: small enough that the bytes and the decoded text
	// of one chunk add little to the peak beside the tree (a 1 MB file peaked at 4.4 times its size
	// with 256 KiB chunks, 3.4 with 64 KiB), large enough that the per-chunk work does not show.
	constexpr int64 FileChunkBytes = 64 * 1024;
}
