#include "CoreUtf.h"

#include "CoreFile.h"
#include "CoreUtfPrivate.h"

#include <emmintrin.h>

// UTF-8 decoding follows the Unicode recommended practice for U+FFFD substitution: each maximal
// subpart of an ill-formed sequence (the longest prefix of a well-formed sequence, or a single byte
// that cannot start one) becomes one U+FFFD. The fast path copies runs of ASCII sixteen bytes at a
// time and hands everything else to the same per-sequence decoder as the scalar path, so both give
// identical output.

namespace
{
	constexpr TCHAR Replacement = 0xFFFD;

	inline bool IsContinuation(uint8 Byte)
	{
		return (Byte & 0xC0) == 0x80;
	}

	// Decodes the sequence starting at Bytes[0] (which is not ASCII). Writes one or two code units to
	// Out (when bWrite) and returns how many bytes were consumed; *OutUnits gets the units produced.
	template <bool bWrite>
	inline int64 DecodeOne(const uint8* Bytes, const uint8* End, TCHAR* Out, int32* OutUnits)
	{
		const uint8 Lead = Bytes[0];
		const int64 Avail = End - Bytes;
		*OutUnits = 1;
		if (Lead >= 0xC2 && Lead <= 0xDF)
		{
			if (Avail >= 2 && IsContinuation(Bytes[1]))
			{
				if constexpr (bWrite)
				{
					Out[0] = static_cast<TCHAR>(((Lead & 0x1F) << 6) | (Bytes[1] & 0x3F));
				}
				return 2;
			}
		}
		else if (Lead >= 0xE0 && Lead <= 0xEF)
		{
			const uint8 Low = Lead == 0xE0 ? 0xA0 : 0x80;
			const uint8 High = Lead == 0xED ? 0x9F : 0xBF;
			if (Avail >= 2 && Bytes[1] >= Low && Bytes[1] <= High)
			{
				if (Avail >= 3 && IsContinuation(Bytes[2]))
				{
					if constexpr (bWrite)
					{
						Out[0] = static_cast<TCHAR>(((Lead & 0x0F) << 12) | ((Bytes[1] & 0x3F) << 6) | (Bytes[2] & 0x3F));
					}
					return 3;
				}
				if constexpr (bWrite)
				{
					Out[0] = Replacement;
				}
				return 2;
			}
		}
		else if (Lead >= 0xF0 && Lead <= 0xF4)
		{
			const uint8 Low = Lead == 0xF0 ? 0x90 : 0x80;
			const uint8 High = Lead == 0xF4 ? 0x8F : 0xBF;
			if (Avail >= 2 && Bytes[1] >= Low && Bytes[1] <= High)
			{
				if (Avail >= 3 && IsContinuation(Bytes[2]))
				{
					if (Avail >= 4 && IsContinuation(Bytes[3]))
					{
						if constexpr (bWrite)
						{
							const uint32 Code = ((Lead & 0x07u) << 18) | ((Bytes[1] & 0x3Fu) << 12) | ((Bytes[2] & 0x3Fu) << 6) | (Bytes[3] & 0x3Fu);
							Out[0] = static_cast<TCHAR>(0xD800 + ((Code - 0x10000) >> 10));
							Out[1] = static_cast<TCHAR>(0xDC00 + ((Code - 0x10000) & 0x3FF));
						}
						*OutUnits = 2;
						return 4;
					}
					if constexpr (bWrite)
					{
						Out[0] = Replacement;
					}
					return 3;
				}
				if constexpr (bWrite)
				{
					Out[0] = Replacement;
				}
				return 2;
			}
		}
		if constexpr (bWrite)
		{
			Out[0] = Replacement;
		}
		return 1;
	}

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

	// Decodes into Out, which has room for at least Count units (a byte never yields more than one unit).
	// Returns the number of units written.
	int64 DecodeScalar(const uint8* Bytes, int64 Count, TCHAR* Out)
	{
		const uint8* End = Bytes + Count;
		TCHAR* const OutStart = Out;
		while (Bytes < End)
		{
			if (*Bytes < 0x80)
			{
				*Out++ = *Bytes++;
				continue;
			}
			int32 Produced;
			Bytes += DecodeOne<true>(Bytes, End, Out, &Produced);
			Out += Produced;
		}
		return Out - OutStart;
	}

	// One ASCII byte that a sequence follows (a space between words of a non-Latin script) is taken
	// where it stands, instead of leaving the sequence loop for the block step after every word.
	inline bool TakeAsciiBetweenSequences(const uint8*& Bytes, const uint8* End, TCHAR*& Out)
	{
		if (End - Bytes < 2 || Bytes[1] < 0x80)
		{
			return false;
		}
		*Out++ = *Bytes++;
		return true;
	}

	int64 DecodeFast(const uint8* Bytes, int64 Count, TCHAR* Out)
	{
		const uint8* End = Bytes + Count;
		TCHAR* const OutStart = Out;
		const __m128i Zero = _mm_setzero_si128();
		while (Bytes < End)
		{
			// Out never runs ahead of Bytes, so sixteen units fit wherever sixteen bytes remain.
			while (End - Bytes >= 16)
			{
				const __m128i Chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes));
				const int Mask = _mm_movemask_epi8(Chunk);
				_mm_storeu_si128(reinterpret_cast<__m128i*>(Out), _mm_unpacklo_epi8(Chunk, Zero));
				_mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 8), _mm_unpackhi_epi8(Chunk, Zero));
				if (Mask == 0)
				{
					Bytes += 16;
					Out += 16;
					continue;
				}
				const int Ascii = __builtin_ctz(static_cast<unsigned>(Mask));
				Bytes += Ascii;
				Out += Ascii;
				// Bytes[0] is not ASCII: decode sequences until ASCII comes back. The common well-formed
				// two- and three-byte forms are taken directly; everything else goes to DecodeOne.
				do
				{
					const uint8 Lead = Bytes[0];
					if (End - Bytes >= 3)
					{
						if (Lead >= 0xC2 && Lead <= 0xDF && IsContinuation(Bytes[1]))
						{
							*Out++ = static_cast<TCHAR>(((Lead & 0x1F) << 6) | (Bytes[1] & 0x3F));
							Bytes += 2;
							continue;
						}
						if (Lead >= 0xE1 && Lead <= 0xEF && Lead != 0xED && IsContinuation(Bytes[1]) && IsContinuation(Bytes[2]))
						{
							*Out++ = static_cast<TCHAR>(((Lead & 0x0F) << 12) | ((Bytes[1] & 0x3F) << 6) | (Bytes[2] & 0x3F));
							Bytes += 3;
							continue;
						}
					}
					int32 Produced;
					Bytes += DecodeOne<true>(Bytes, End, Out, &Produced);
					Out += Produced;
				} while (Bytes < End && (*Bytes >= 0x80 || TakeAsciiBetweenSequences(Bytes, End, Out)));
			}
			if (Bytes >= End)
			{
				break;
			}
			if (*Bytes < 0x80)
			{
				*Out++ = *Bytes++;
				continue;
			}
			int32 Produced;
			Bytes += DecodeOne<true>(Bytes, End, Out, &Produced);
			Out += Produced;
		}
		return Out - OutStart;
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
	return DecodeFast(Bytes, Count, Out);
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
	return DecodeInto(Bytes, Count, Out, DecodeFast);
}

bool FUtf::Utf8ToUtf16Scalar(const uint8* Bytes, int64 Count, TArray<TCHAR>& Out)
{
	return DecodeInto(Bytes, Count, Out, DecodeScalar);
}

void FUtf::Utf16ToUtf8(const TCHAR* Chars, int64 Count, TArray<uint8>& Out)
{
	CORE_CHECK(Count >= 0);
	if (Count == 0)
	{
		return;
	}
	CORE_CHECK(Chars != nullptr);
	// Exact size first: at most three bytes per unit.
	int64 Bytes = 0;
	for (int64 I = 0; I < Count; ++I)
	{
		const TCHAR C = Chars[I];
		if (C < 0x80)
		{
			Bytes += 1;
		}
		else if (C < 0x800)
		{
			Bytes += 2;
		}
		else if (C >= 0xD800 && C <= 0xDBFF && I + 1 < Count && Chars[I + 1] >= 0xDC00 && Chars[I + 1] <= 0xDFFF)
		{
			Bytes += 4;
			++I;
		}
		else
		{
			Bytes += 3;
		}
	}
	const int64 OldNum = Out.Num();
	CORE_CHECKF(OldNum + Bytes <= std::numeric_limits<int32>::max(), u"UTF-8 text too long for an array");
	Out.SetNumUninitialized(static_cast<int32>(OldNum + Bytes), false);
	uint8* Dest = Out.GetData() + OldNum;
	for (int64 I = 0; I < Count; ++I)
	{
		uint32 Code = Chars[I];
		if (Code < 0x80)
		{
			*Dest++ = static_cast<uint8>(Code);
			continue;
		}
		if (Code >= 0xD800 && Code <= 0xDFFF)
		{
			if (Code <= 0xDBFF && I + 1 < Count && Chars[I + 1] >= 0xDC00 && Chars[I + 1] <= 0xDFFF)
			{
				Code = 0x10000 + ((Code - 0xD800) << 10) + (Chars[I + 1] - 0xDC00);
				++I;
			}
			else
			{
				Code = 0xFFFD;
			}
		}
		if (Code < 0x800)
		{
			*Dest++ = static_cast<uint8>(0xC0 | (Code >> 6));
			*Dest++ = static_cast<uint8>(0x80 | (Code & 0x3F));
		}
		else if (Code < 0x10000)
		{
			*Dest++ = static_cast<uint8>(0xE0 | (Code >> 12));
			*Dest++ = static_cast<uint8>(0x80 | ((Code >> 6) & 0x3F));
			*Dest++ = static_cast<uint8>(0x80 | (Code & 0x3F));
		}
		else
		{
			*Dest++ = static_cast<uint8>(0xF0 | (Code >> 18));
			*Dest++ = static_cast<uint8>(0x80 | ((Code >> 12) & 0x3F));
			*Dest++ = static_cast<uint8>(0x80 | ((Code >> 6) & 0x3F));
			*Dest++ = static_cast<uint8>(0x80 | (Code & 0x3F));
		}
	}
}
