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

	// What a file's first bytes say about its encoding.
	enum class EByteOrderMark
	{
		None,    // no mark: UTF-8
		Utf8,    // EF BB BF
		Utf16LE, // FF FE
		Utf16BE, // FE FF
	};

	inline EByteOrderMark DetectByteOrderMark(const uint8* Bytes, int64 Count)
	{
		if (Count >= 2 && Bytes[0] == 0xFF && Bytes[1] == 0xFE)
		{
			return EByteOrderMark::Utf16LE;
		}
		if (Count >= 2 && Bytes[0] == 0xFE && Bytes[1] == 0xFF)
		{
			return EByteOrderMark::Utf16BE;
		}
		if (Count >= 3 && Bytes[0] == 0xEF && Bytes[1] == 0xBB && Bytes[2] == 0xBF)
		{
			return EByteOrderMark::Utf8;
		}
		return EByteOrderMark::None;
	}

	inline int64 ByteOrderMarkLength(EByteOrderMark Mark)
	{
		return Mark == EByteOrderMark::None ? 0 : (Mark == EByteOrderMark::Utf8 ? 3 : 2);
	}

	// Copies Units UTF-16 code units of the given byte order into Out, as they are (surrogates unchecked).
	inline void DecodeUtf16(const uint8* Bytes, int64 Units, bool bLittleEndian, TCHAR* Out)
	{
		for (int64 I = 0; I < Units; ++I, Bytes += 2)
		{
			Out[I] = bLittleEndian ? static_cast<TCHAR>(Bytes[0] | (Bytes[1] << 8)) : static_cast<TCHAR>((Bytes[0] << 8) | Bytes[1]);
		}
	}
}
