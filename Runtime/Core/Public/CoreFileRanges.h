#pragma once

#include "CoreArray.h"
#include "CoreFile.h"
#include "CoreTypes.h"

// One file's text read in parts, by several threads at once: each part's bytes are read at their own
// offset (no shared file position) and decoded as FFileHelper::LoadFileToString decodes the whole.
// Only UTF-8 texts (with or without a byte-order mark) are read in parts; a UTF-16 text is for
// LoadFileToString.
class CORE_API FFileTextRanges
{
public:
	FFileTextRanges() = default;
	~FFileTextRanges();
	FFileTextRanges(const FFileTextRanges&) = delete;
	FFileTextRanges& operator=(const FFileTextRanges&) = delete;

	// Opens a regular file and reads its byte-order mark. False when it cannot be read, as
	// LoadFileToString would fail for it.
	bool Open(const TCHAR* Filename);

	// Whether the text is UTF-8 and its decoded text fits a string (at most FFileHelper::MaxTextLength
	// bytes, so as many units at most): only then are parts read.
	bool IsUtf8() const { return bUtf8; }

	// The bytes of the text, the byte-order mark not counted.
	int64 TextBytes() const { return Bytes; }

	// Reads text bytes [From, From + Count) (offsets after the mark) into Out. False when they could
	// not all be read. Any number of threads may call it at once.
	bool ReadBytes(int64 From, int64 Count, uint8* Out) const;

	// Replaces Out with the decoded text bytes [From, To), Scratch holding the bytes. Parts cut after a
	// byte below 0x80 decode, one after the other, to the whole text's units: such a byte is never part
	// of a longer sequence, nor of an ill-formed one. False when the bytes could not be read.
	bool DecodeRange(int64 From, int64 To, TArray<uint8>& Scratch, TArray<TCHAR>& Out) const;

	// Decodes text bytes [From, To) as DecodeRange does, but hands the text to Sink a piece at a time
	// (as LoadFileInChunks does; at most PieceBytes + 3 units a piece), so that no more than a piece is
	// held: each piece is cut before an incomplete sequence, which waits for the next. Scratch holds
	// the bytes. False when the bytes could not be read; a Sink that wants no more text ends it early.
	bool DecodeRangeInPieces(int64 From, int64 To, int64 PieceBytes, TArray<uint8>& Scratch, IFileTextSink& Sink) const;

private:
	int Fd = -1;
	int64 MarkLength = 0;
	int64 Bytes = 0;
	bool bUtf8 = false;
};
