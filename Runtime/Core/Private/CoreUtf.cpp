#include "CoreUtf.h"

#include "CoreFile.h"
#include "CoreUtfDecode.h"
#include "CoreUtfPrivate.h"

#include <emmintrin.h>
#include <sys/mman.h>

// UTF-8 decoding: the loops are in CoreUtfDecode.h (and, for the wide paths, CoreUtfDecodeAvx2.cpp
// and CoreUtfDecodeAvx512.cpp); here the path is chosen and the output room is sized.

namespace
{
	using CoreUtfDecode::DecodeOne;
	using CoreUtfDecode::DecodeScalar;
	using CoreUtfDecode::IsContinuation;
	namespace EDecodePath = CoreUtfPrivate::EDecodePath;

	// The number of code units Count bytes decode to.
	int64 CountUnits(const uint8* Bytes, int64 Count)
	{
		const uint8* End = Bytes + Count;
		int64 Units = 0;
		while (Bytes < End)
		{
			if (*Bytes < 0x80)
			{
				++Bytes;
				++Units;
				continue;
			}
			int32 Produced;
			Bytes += DecodeOne<false>(Bytes, End, nullptr, &Produced);
			Units += Produced;
		}
		return Units;
	}

	struct FSse2Kernel
	{
		static constexpr int64 Width = 16;
		static uint64 Widen(const uint8* Bytes, TCHAR* Out)
		{
			const __m128i Chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes));
			_mm_storeu_si128(reinterpret_cast<__m128i*>(Out), _mm_unpacklo_epi8(Chunk, _mm_setzero_si128()));
			_mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 8), _mm_unpackhi_epi8(Chunk, _mm_setzero_si128()));
			return static_cast<uint32>(_mm_movemask_epi8(Chunk));
		}
	};

	int64 DecodeSse2(const uint8* Bytes, int64 Count, TCHAR* Out)
	{
		return CoreUtfDecode::DecodeBlocks<FSse2Kernel>(Bytes, Count, Out);
	}

	using FDecodeFunction = int64 (*)(const uint8* Bytes, int64 Count, TCHAR* Out);

	struct FDecodePaths
	{
		FDecodeFunction Functions[EDecodePath::Count] = {};
		EDecodePath::Type Chosen = EDecodePath::Sse2;

		FDecodePaths()
		{
			Functions[EDecodePath::Scalar] = DecodeScalar;
			Functions[EDecodePath::Sse2] = DecodeSse2;
#if CORE_UTF_HAS_X86_PATHS
			__builtin_cpu_init();
			const bool bAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
				__builtin_cpu_supports("popcnt");
			if (bAvx2)
			{
				Functions[EDecodePath::Avx2] = CoreUtfPrivate::DecodeUtf8Avx2;
			}
			if (bAvx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
				__builtin_cpu_supports("avx512vbmi2"))
			{
				Functions[EDecodePath::Avx512] = CoreUtfPrivate::DecodeUtf8Avx512;
			}
#endif
			for (int32 Index = EDecodePath::Count - 1; Index > EDecodePath::Default; --Index)
			{
				if (Functions[Index] != nullptr)
				{
					Chosen = static_cast<EDecodePath::Type>(Index);
					break;
				}
			}
		}

		EDecodePath::Type Resolve(EDecodePath::Type Path) const
		{
			if (Path == EDecodePath::Default)
			{
				return Chosen;
			}
			int32 Index = Path > EDecodePath::Default && Path < EDecodePath::Count ? Path : EDecodePath::Scalar;
			while (Functions[Index] == nullptr)
			{
				--Index;
			}
			return static_cast<EDecodePath::Type>(Index);
		}
	};

	// Chosen once, on first use (file loads may run from other modules' static constructors).
	const FDecodePaths& DecodePaths()
	{
		static const FDecodePaths Paths;
		return Paths;
	}

	int64 DecodeDefault(const uint8* Bytes, int64 Count, TCHAR* Out)
	{
		const FDecodePaths& Paths = DecodePaths();
		return Paths.Functions[Paths.Chosen](Bytes, Count, Out);
	}

	template <typename DecodeType>
	bool DecodeInto(const uint8* Bytes, int64 Count, TArray<TCHAR>& Out, DecodeType Decode)
	{
		CORE_CHECK(Count >= 0);
		if (Count == 0)
		{
			return true;
		}
		CORE_CHECK(Bytes != nullptr);
		const int64 OldNum = Out.Num();
		int64 Room = Count;
		if (OldNum + Count > FFileHelper::MaxTextLength)
		{
			// The bound of one unit per byte is too large: count exactly before deciding.
			Room = CountUnits(Bytes, Count);
			if (OldNum + Room > FFileHelper::MaxTextLength)
			{
				return false;
			}
		}
		Out.Reserve(static_cast<int32>(OldNum + Room));
		// The decoders may write up to Count units (the fast path stores whole blocks); when the
		// exact count was used the room equals what is written.
		TCHAR* Dest = Out.GetData() + OldNum;
		int64 Written;
		if (Room == Count)
		{
			Written = Decode(Bytes, Count, Dest);
		}
		else
		{
			Written = DecodeScalar(Bytes, Count, Dest);
		}
		Out.SetNumUninitialized(static_cast<int32>(OldNum + Written), false);
		return true;
	}
}

int64 CoreUtfPrivate::DecodeUtf8(const uint8* Bytes, int64 Count, TCHAR* Out)
{
	return DecodeDefault(Bytes, Count, Out);
}

int64 CoreUtfPrivate::DecodeUtf8OnPath(const uint8* Bytes, int64 Count, TCHAR* Out, EDecodePath::Type Path)
{
	const FDecodePaths& Paths = DecodePaths();
	return Paths.Functions[Paths.Resolve(Path)](Bytes, Count, Out);
}

bool CoreUtfPrivate::HasDecodePath(EDecodePath::Type Path)
{
	return Path == EDecodePath::Default || (Path > EDecodePath::Default && Path < EDecodePath::Count && DecodePaths().Functions[Path] != nullptr);
}

CoreUtfPrivate::EDecodePath::Type CoreUtfPrivate::ResolveDecodePath(EDecodePath::Type Path)
{
	return DecodePaths().Resolve(Path);
}

const char* CoreUtfPrivate::DecodePathName(EDecodePath::Type Path)
{
	static const char* const Names[EDecodePath::Count] = {"Default", "Scalar", "Sse2", "Avx2", "Avx512"};
	return Path >= 0 && Path < EDecodePath::Count ? Names[Path] : "?";
}

int64 CoreUtfPrivate::IncompleteTail(const uint8* Bytes, int64 Count)
{
	for (int64 Back = 1; Back <= 3 && Back <= Count; ++Back)
	{
		const uint8* Lead = Bytes + Count - Back;
		if (*Lead < 0xC2 || *Lead > 0xF4)
		{
			if (IsContinuation(*Lead))
			{
				continue;
			}
			return 0;
		}
		const int64 Needed = *Lead <= 0xDF ? 2 : (*Lead <= 0xEF ? 3 : 4);
		if (Needed <= Back)
		{
			return 0;
		}
		// The bytes after the lead must still be a valid prefix.
		if (Back >= 2)
		{
			uint8 Low = 0x80;
			uint8 High = 0xBF;
			if (*Lead == 0xE0)
			{
				Low = 0xA0;
			}
			else if (*Lead == 0xED)
			{
				High = 0x9F;
			}
			else if (*Lead == 0xF0)
			{
				Low = 0x90;
			}
			else if (*Lead == 0xF4)
			{
				High = 0x8F;
			}
			if (Lead[1] < Low || Lead[1] > High)
			{
				return 0;
			}
		}
		if (Back == 3 && !IsContinuation(Lead[2]))
		{
			return 0;
		}
		return Back;
	}
	return 0;
}

bool FUtf::Utf8ToUtf16(const uint8* Bytes, int64 Count, TArray<TCHAR>& Out)
{
	return DecodeInto(Bytes, Count, Out, DecodeDefault);
}

bool FUtf::Utf8ToUtf16Scalar(const uint8* Bytes, int64 Count, TArray<TCHAR>& Out)
{
	return DecodeInto(Bytes, Count, Out, DecodeScalar);
}

// UTF-16 encoding: a valid surrogate pair becomes one four-byte sequence and a lone surrogate becomes
// U+FFFD. The fast path counts and copies blocks of eight or sixteen units without a surrogate (or,
// when copying, without anything but ASCII) at once and hands every other unit to the same
// per-character steps as the scalar path, so both give identical output.

namespace
{
	inline bool IsHighSurrogate(uint32 Code)
	{
		return Code >= 0xD800 && Code <= 0xDBFF;
	}

	inline bool IsLowSurrogate(uint32 Code)
	{
		return Code >= 0xDC00 && Code <= 0xDFFF;
	}

	// The bytes of the character that starts at Chars[Index]; *OutUnits gets the units it takes.
	inline int64 EncodedLengthOne(const TCHAR* Chars, int64 Index, int64 Count, int64* OutUnits)
	{
		const uint32 Code = Chars[Index];
		*OutUnits = 1;
		if (Code < 0x80)
		{
			return 1;
		}
		if (Code < 0x800)
		{
			return 2;
		}
		if (IsHighSurrogate(Code) && Index + 1 < Count && IsLowSurrogate(Chars[Index + 1]))
		{
			*OutUnits = 2;
			return 4;
		}
		return 3;
	}

	// Encodes the character that starts at Chars[Index] at Out; returns the units it takes.
	inline int64 EncodeOne(const TCHAR* Chars, int64 Index, int64 Count, uint8*& Out)
	{
		uint32 Code = Chars[Index];
		int64 Units = 1;
		if (Code < 0x80)
		{
			*Out++ = static_cast<uint8>(Code);
			return 1;
		}
		if (Code >= 0xD800 && Code <= 0xDFFF)
		{
			if (IsHighSurrogate(Code) && Index + 1 < Count && IsLowSurrogate(Chars[Index + 1]))
			{
				Code = 0x10000 + ((Code - 0xD800) << 10) + (Chars[Index + 1] - 0xDC00);
				Units = 2;
			}
			else
			{
				Code = 0xFFFD;
			}
		}
		if (Code < 0x800)
		{
			*Out++ = static_cast<uint8>(0xC0 | (Code >> 6));
			*Out++ = static_cast<uint8>(0x80 | (Code & 0x3F));
		}
		else if (Code < 0x10000)
		{
			*Out++ = static_cast<uint8>(0xE0 | (Code >> 12));
			*Out++ = static_cast<uint8>(0x80 | ((Code >> 6) & 0x3F));
			*Out++ = static_cast<uint8>(0x80 | (Code & 0x3F));
		}
		else
		{
			*Out++ = static_cast<uint8>(0xF0 | (Code >> 18));
			*Out++ = static_cast<uint8>(0x80 | ((Code >> 12) & 0x3F));
			*Out++ = static_cast<uint8>(0x80 | ((Code >> 6) & 0x3F));
			*Out++ = static_cast<uint8>(0x80 | (Code & 0x3F));
		}
		return Units;
	}

	int64 EncodedLengthScalar(const TCHAR* Chars, int64 Count)
	{
		int64 Bytes = 0;
		for (int64 Index = 0; Index < Count;)
		{
			int64 Units;
			Bytes += EncodedLengthOne(Chars, Index, Count, &Units);
			Index += Units;
		}
		return Bytes;
	}

	// The sum of the eight 16-bit lanes.
	inline int64 SumLanes(__m128i Lanes)
	{
		const __m128i Pairs = _mm_madd_epi16(Lanes, _mm_set1_epi16(1));
		const __m128i Halves = _mm_add_epi32(Pairs, _mm_shuffle_epi32(Pairs, _MM_SHUFFLE(1, 0, 3, 2)));
		const __m128i Total = _mm_add_epi32(Halves, _mm_shuffle_epi32(Halves, _MM_SHUFFLE(2, 3, 0, 1)));
		return _mm_cvtsi128_si32(Total);
	}

	int64 EncodedLengthFast(const TCHAR* Chars, int64 Count)
	{
		const __m128i Zero = _mm_setzero_si128();
		const __m128i Three = _mm_set1_epi16(3);
		int64 Bytes = 0;
		int64 Index = 0;
		// Per lane, the bytes of the blocks counted since the last flush: at most three a block, so
		// ten thousand blocks stay below the signed 16-bit limit that the sum reads.
		__m128i Lanes = Zero;
		int32 Blocks = 0;
		while (Count - Index >= 8)
		{
			const __m128i Block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + Index));
			const __m128i High5 = _mm_and_si128(Block, _mm_set1_epi16(static_cast<short>(0xF800)));
			if (_mm_movemask_epi8(_mm_cmpeq_epi16(High5, _mm_set1_epi16(static_cast<short>(0xD800)))) == 0)
			{
				// Three bytes, one fewer below U+0800 and one fewer again below U+0080 (a true
				// comparison is -1).
				const __m128i Ascii = _mm_cmpeq_epi16(_mm_and_si128(Block, _mm_set1_epi16(static_cast<short>(0xFF80))), Zero);
				const __m128i BelowThreeBytes = _mm_cmpeq_epi16(High5, Zero);
				Lanes = _mm_add_epi16(Lanes, _mm_add_epi16(Three, _mm_add_epi16(Ascii, BelowThreeBytes)));
				Index += 8;
				if (++Blocks == 10000)
				{
					Bytes += SumLanes(Lanes);
					Lanes = Zero;
					Blocks = 0;
				}
				continue;
			}
			// A surrogate in the block: count it character by character (a pair may end past it).
			const int64 BlockEnd = Index + 8;
			while (Index < BlockEnd)
			{
				int64 Units;
				Bytes += EncodedLengthOne(Chars, Index, Count, &Units);
				Index += Units;
			}
		}
		Bytes += SumLanes(Lanes);
		return Bytes + (Index < Count ? EncodedLengthScalar(Chars + Index, Count - Index) : 0);
	}

	int64 EncodeScalar(const TCHAR* Chars, int64 Count, uint8* Out)
	{
		uint8* const OutStart = Out;
		for (int64 Index = 0; Index < Count;)
		{
			Index += EncodeOne(Chars, Index, Count, Out);
		}
		return Out - OutStart;
	}

	// Encodes Chars[0, Count) at Out, advancing it, while the room up to End holds the next character;
	// returns the units encoded: Count, or where the room ran out (always between two characters).
	int64 EncodeFast(const TCHAR* Chars, int64 Count, uint8*& Out, const uint8* End)
	{
		const __m128i NotAsciiBits = _mm_set1_epi16(static_cast<short>(0xFF80));
		int64 Index = 0;
		int64 Units;
		while (Index < Count)
		{
			while (Count - Index >= 16 && End - Out >= 16)
			{
				const __m128i Low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + Index));
				const __m128i High = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + Index + 8));
				_mm_storeu_si128(reinterpret_cast<__m128i*>(Out), _mm_packus_epi16(Low, High));
				const __m128i NotAscii = _mm_and_si128(_mm_or_si128(Low, High), NotAsciiBits);
				if (_mm_movemask_epi8(_mm_cmpeq_epi16(NotAscii, _mm_setzero_si128())) == 0xFFFF)
				{
					Index += 16;
					Out += 16;
					continue;
				}
				// Keep the ASCII units before the first other one, then encode until ASCII comes back.
				const int LowAscii = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(Low, NotAsciiBits), _mm_setzero_si128()));
				const int HighAscii = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(High, NotAsciiBits), _mm_setzero_si128()));
				const unsigned Other = ~static_cast<unsigned>(LowAscii | (HighAscii << 16));
				const int64 Ascii = __builtin_ctz(Other) / 2;
				Index += Ascii;
				Out += Ascii;
				do
				{
					if (End - Out < 4 && End - Out < EncodedLengthOne(Chars, Index, Count, &Units))
					{
						return Index;
					}
					Index += EncodeOne(Chars, Index, Count, Out);
				} while (Index < Count && Chars[Index] >= 0x80);
			}
			if (Index >= Count)
			{
				break;
			}
			if (End - Out < EncodedLengthOne(Chars, Index, Count, &Units))
			{
				return Index;
			}
			Index += EncodeOne(Chars, Index, Count, Out);
		}
		return Index;
	}

	// A large encoding is written into fresh memory, and taking it a 4 KB page at a time (a fault, a
	// charge and a zeroing per page) costs more than the encoding: 2 MB pages over the whole 2 MB
	// blocks inside the room make that a few faults. Same memory; a system without them ignores it.
	void AdviseLargePages(const uint8* Begin, int64 Bytes)
	{
		constexpr uintptr_t LargePage = uintptr_t(2) << 20;
		if (Bytes < static_cast<int64>(2 * LargePage))
		{
			return;
		}
		const uintptr_t First = (reinterpret_cast<uintptr_t>(Begin) + LargePage - 1) & ~(LargePage - 1);
		const uintptr_t Last = (reinterpret_cast<uintptr_t>(Begin) + static_cast<uintptr_t>(Bytes)) & ~(LargePage - 1);
		if (Last > First)
		{
			::madvise(reinterpret_cast<void*>(First), Last - First, MADV_HUGEPAGE);
		}
	}

	// Appends the encoding to Out. Text is mostly ASCII, so room for a byte a unit and an eighth more
	// usually holds it, and saves counting it first (pages of the room left unwritten are never
	// touched); what does not fit is counted and then given its exact room.
	void EncodeInto(const TCHAR* Chars, int64 Count, TArray<uint8>& Out)
	{
		CORE_CHECK(Count >= 0);
		if (Count == 0)
		{
			return;
		}
		CORE_CHECK(Chars != nullptr);
		constexpr int64 MaxBytes = std::numeric_limits<int32>::max();
		const int64 OldNum = Out.Num();
		const int64 Guess = Count + Count / 8 + 16;
		int64 Written = 0;
		int64 Done = 0;
		if (OldNum + Guess <= MaxBytes)
		{
			Out.Reserve(static_cast<int32>(OldNum + Guess));
			uint8* const Begin = Out.GetData() + OldNum;
			AdviseLargePages(Begin, Guess);
			uint8* Cursor = Begin;
			Done = EncodeFast(Chars, Count, Cursor, Begin + Guess);
			Written = Cursor - Begin;
			Out.SetNumUninitialized(static_cast<int32>(OldNum + Written), false);
		}
		if (Done < Count)
		{
			const int64 Rest = EncodedLengthFast(Chars + Done, Count - Done);
			CORE_CHECKF(OldNum + Written + Rest <= MaxBytes, u"UTF-8 text too long for an array");
			Out.SetNumUninitialized(static_cast<int32>(OldNum + Written + Rest), false);
			AdviseLargePages(Out.GetData() + OldNum + Written, Rest);
			uint8* Cursor = Out.GetData() + OldNum + Written;
			const int64 RestDone = EncodeFast(Chars + Done, Count - Done, Cursor, Cursor + Rest);
			CORE_CHECK(RestDone == Count - Done && Cursor == Out.GetData() + Out.Num());
		}
	}
}

int64 CoreUtfPrivate::EncodeUtf8(const TCHAR* Chars, int64 Count, uint8* Out, int64 Bytes)
{
	uint8* Cursor = Out;
	const int64 Done = EncodeFast(Chars, Count, Cursor, Out + Bytes);
	CORE_CHECK(Done == Count);
	return Cursor - Out;
}

int64 FUtf::Utf8Length(const TCHAR* Chars, int64 Count)
{
	CORE_CHECK(Count >= 0 && (Count == 0 || Chars != nullptr));
	return EncodedLengthFast(Chars, Count);
}

void FUtf::Utf16ToUtf8(const TCHAR* Chars, int64 Count, TArray<uint8>& Out)
{
	EncodeInto(Chars, Count, Out);
}

void FUtf::Utf16ToUtf8Scalar(const TCHAR* Chars, int64 Count, TArray<uint8>& Out)
{
	CORE_CHECK(Count >= 0);
	if (Count == 0)
	{
		return;
	}
	CORE_CHECK(Chars != nullptr);
	const int64 Bytes = EncodedLengthScalar(Chars, Count);
	const int64 OldNum = Out.Num();
	CORE_CHECKF(OldNum + Bytes <= std::numeric_limits<int32>::max(), u"UTF-8 text too long for an array");
	Out.SetNumUninitialized(static_cast<int32>(OldNum + Bytes), false);
	EncodeScalar(Chars, Count, Out.GetData() + OldNum);
}
