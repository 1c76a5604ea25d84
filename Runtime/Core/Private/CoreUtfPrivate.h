#pragma once

#include "CoreTypes.h"

// The raw decoders behind FUtf, for the chunked file load.
namespace CoreUtfPrivate
{
	// Decodes Count bytes into Out, which must have room for Count units; returns the units written.
	int64 DecodeUtf8(const uint8* Bytes, int64 Count, TCHAR* Out);

	// The number of bytes (0 to 3) at the end of Bytes that form an incomplete but so far valid
	// sequence. Such bytes can wait for the next chunk: a lead byte always starts a sequence, so cutting
	// before it decodes exactly as the whole input would.
	int64 IncompleteTail(const uint8* Bytes, int64 Count);

	// Encodes Count code units as UTF-8 into Out, which has room for Bytes, their FUtf::Utf8Length;
	// returns the bytes written.
	int64 EncodeUtf8(const TCHAR* Chars, int64 Count, uint8* Out, int64 Bytes);
}
