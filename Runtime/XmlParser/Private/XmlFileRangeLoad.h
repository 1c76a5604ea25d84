#pragma once

// One range of a document's lines loaded on its own, for the parallel load: the lines go through the
// one-pass load's own preprocessing, tokenizer and builder rules (XmlFileLoad.cpp), with a builder
// that records what lies outside the elements it opened (XmlFileBuild::FRangeItem) instead of ending
// there. XmlFileParallelLoad.cpp links the ranges' results in document order.

#include "CoreMinimal.h"
#include "XmlFileTreeBuilder.h"

class FFileTextRanges;
class FXmlNode;
class FXmlNodePool;

namespace XmlFileLoad
{
	struct FRangeResult
	{
		// What the range holds outside its own elements, in document order; Child items own their nodes.
		TArray<XmlFileBuild::FRangeItem> Items;
		// The elements still open where the range's build stopped, outermost first (see FinishRange).
		TArray<FXmlNode*> OpenStack;
		// The pool of every node the range made (owned by the result's taker).
		FXmlNodePool* Pool = nullptr;
		// A token did not fit: the build stopped at ErrorLine (1-based, counted in the range).
		bool bMalformed = false;
		int32 ErrorLine = 0;
		// The tag being read where the build stopped (between tags for most ranges), and whether the
		// document's one document type declaration had been read by then.
		XmlFileBuild::FTagState End;
		bool bTypeSeen = false;
		// Lines are built up to this offset of the range's text, and ConsumedLines of them: beyond it a
		// comment or a document type declaration opened that the range does not close, which blanks
		// text up to a later range.
		int32 ConsumedEnd = 0;
		int32 ConsumedLines = 0;
		// Lines the range scanned, those after ConsumedEnd included.
		int32 LineCount = 0;
	};

	// Loads Chars[0, Length), which begins at the start of a line and, unless bFinal, ends after a line
	// end, starting from Start as the state of the tag being read, with no comment and no document type
	// declaration open, and bTypeSeen telling whether the document's one document type declaration came
	// before. With bFinal the text is the document's last (a comment still open at its end stays as it
	// is). bWritable: the lines that preprocessing rewrites are blanked in Chars itself rather than in a copy.
	FRangeResult LoadRange(const TCHAR* Chars, int32 Length, bool bFinal, bool bWritable, XmlFileBuild::FTagState&& Start, bool bTypeSeen);

	// As LoadRange over the text bytes [From, To) of File, decoded PieceBytes at a time into one
	// buffer from which the lines taken are dropped, as the serial file load does: a thread holds a
	// piece of the range rather than all of it. Tail gets the range's text from ConsumedEnd on when
	// lines still wait at its end (Out.ConsumedEnd then counts in that buffer, not in the range).
	// False when the bytes could not be read; Out is to be destroyed then.
	bool LoadFileRange(const FFileTextRanges& File, int64 From, int64 To, int64 PieceBytes, bool bFinal, XmlFileBuild::FTagState&& Start, bool bTypeSeen,
		TArray<uint8>& Scratch, FRangeResult& Out, FString& Tail);
}
