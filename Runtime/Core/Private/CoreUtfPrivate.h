#pragma once

#include "CoreApi.h"
#include "CoreTypes.h"

// The wide decode paths exist on x86-64 unless CORE_UTF_SCALAR_ONLY is defined; each is compiled for
// its own instruction set whatever the baseline of the build is.
#if (defined(__x86_64__) || defined(_M_X64)) && !defined(CORE_UTF_SCALAR_ONLY)
#define CORE_UTF_HAS_X86_PATHS 1
#else
#define CORE_UTF_HAS_X86_PATHS 0
#endif

// The raw decoders behind FUtf, for the chunked file load.
namespace CoreUtfPrivate
{
	// Which loop decodes UTF-8. Default is the widest one that this build has and this processor runs,
	// chosen once, on first use. A forced path that is not available falls back to the next narrower
	// one that is. Every path gives the same units as Scalar.
	namespace EDecodePath
	{
		enum Type
		{
			Default,
			Scalar,
			Sse2,   // ASCII sixteen bytes a step, sequences one by one
			Avx2,   // ASCII thirty-two bytes a step, sequences one by one
			Avx512, // blocks of 64 bytes of one- to three-byte sequences at once (AVX-512 BW and VBMI2)
			Count,
		};
	}

	// Decodes Count bytes into Out, which must have room for Count units; returns the units written.
	int64 DecodeUtf8(const uint8* Bytes, int64 Count, TCHAR* Out);

	// As DecodeUtf8 on the given path. Exported for the tests and the fuzz target, which compare the paths.
	CORE_API int64 DecodeUtf8OnPath(const uint8* Bytes, int64 Count, TCHAR* Out, EDecodePath::Type Path);

	// Whether Path is built and runs on this processor (Default always is).
	CORE_API bool HasDecodePath(EDecodePath::Type Path);

	// The path that Default stands for, and the path a forced one falls back to.
	CORE_API EDecodePath::Type ResolveDecodePath(EDecodePath::Type Path);

	// "Default", "Scalar", "Sse2", "Avx2" or "Avx512".
	CORE_API const char* DecodePathName(EDecodePath::Type Path);

#if CORE_UTF_HAS_X86_PATHS
	// The wide paths, in their own files; each runs only where the processor has its instructions.
	int64 DecodeUtf8Avx2(const uint8* Bytes, int64 Count, TCHAR* Out);
	int64 DecodeUtf8Avx512(const uint8* Bytes, int64 Count, TCHAR* Out);
#endif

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
