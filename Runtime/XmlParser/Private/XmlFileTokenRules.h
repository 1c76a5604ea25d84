#pragma once

// The tokenizer's rules for one line: Tokenize applies them to a line array, the load to each line of its
// text buffer as it goes.

#include "CoreMinimal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace XmlFileTokens
{
	// Characters below 0x40 that may end or change a word, as bits of a mask: every blank, '"', '/',
	// '<' and '>' outside quotes; '"', '/' and '<' inside them. Every other character continues a word.
	constexpr uint64 BlankStops = 0x1FFFFFFFFull;
	constexpr uint64 InQuotesStops = (1ull << u'"') | (1ull << u'/') | (1ull << u'<');
	constexpr uint64 WordStops = BlankStops | InQuotesStops | (1ull << u'>');

	// Copies Count characters; most tokens are short, so those take two overlapping moves instead of a
	// library call. Reads and writes only the Count characters.
	inline void CopyChars(TCHAR* Out, const TCHAR* In, int32 Count)
	{
		if (Count >= 4 && Count <= 8)
		{
			uint64 Head;
			uint64 Tail;
			__builtin_memcpy(&Head, In, 8);
			__builtin_memcpy(&Tail, In + Count - 4, 8);
			__builtin_memcpy(Out, &Head, 8);
			__builtin_memcpy(Out + Count - 4, &Tail, 8);
		}
		else if (Count >= 2 && Count < 4)
		{
			uint32 Head;
			uint32 Tail;
			__builtin_memcpy(&Head, In, 4);
			__builtin_memcpy(&Tail, In + Count - 2, 4);
			__builtin_memcpy(Out, &Head, 4);
			__builtin_memcpy(Out + Count - 2, &Tail, 4);
		}
		else if (Count == 1)
		{
			Out[0] = In[0];
		}
		else
		{
			FMemory::Memcpy(Out, In, static_cast<SIZE_T>(Count) * sizeof(TCHAR));
		}
	}

	inline bool IsStop(TCHAR Char, uint64 StopMask)
	{
		const uint16 Code = static_cast<uint16>(Char);
		return Code < 64 && ((StopMask >> Code) & 1) != 0;
	}

	// From Index, inside a word: the index of the first character that may end it or make it markup, or
	// Length. That is a '/' or a '<', or a blank or a '>' outside quotes; every '"' passed over toggles
	// bInQuotes, as the walk does on meeting it. Sixteen characters at a time, narrowed to bytes (a unit
	// above 0x7F becomes 0x7F or 0x80, neither of them one of these), the quotes' parity carried along.
	// Units up to Readable (at least Length) may be read, so that the last block of a line need not be
	// taken one unit at a time; what stands from Length on counts for nothing.
	inline int32 SkipWordCharacters(const TCHAR* Chars, int32 Index, int32 Length, int32 Readable, bool& bInQuotes)
	{
#if defined(__SSE2__)
		if (Index + 16 <= Readable)
		{
			const __m128i BlankLimit = _mm_set1_epi8(0x20);
			const __m128i Quote = _mm_set1_epi8('"');
			const __m128i Slash = _mm_set1_epi8('/');
			const __m128i Less = _mm_set1_epi8('<');
			const __m128i Greater = _mm_set1_epi8('>');
			const __m128i Zero = _mm_setzero_si128();
			// All ones while in quotes at the start of the block.
			uint32 InQuotes = bInQuotes ? 0xFFFFu : 0u;
			for (; Index < Length && Index + 16 <= Readable; Index += 16)
			{
				const __m128i Bytes = _mm_packs_epi16(
					_mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + Index)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + Index + 8)));
				const uint32 Quotes = static_cast<uint32>(_mm_movemask_epi8(_mm_cmpeq_epi8(Bytes, Quote)));
				const uint32 Always = static_cast<uint32>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(Bytes, Slash), _mm_cmpeq_epi8(Bytes, Less))));
				const uint32 Outside = static_cast<uint32>(
					_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(_mm_subs_epu8(Bytes, BlankLimit), Zero), _mm_cmpeq_epi8(Bytes, Greater))));
				// Bit i: an odd number of quotes in [0, i] of the block.
				uint32 Parity = Quotes;
				Parity ^= Parity << 1;
				Parity ^= Parity << 2;
				Parity ^= Parity << 4;
				Parity ^= Parity << 8;
				Parity = (Parity ^ InQuotes) & 0xFFFFu;
				// The line's end stops the skip like a stop of its own.
				const uint32 End = Index + 16 > Length ? 1u << (Length - Index) : 0u;
				const uint32 Stops = Always | (Outside & ~Parity) | End;
				if (Stops != 0)
				{
					// The stop is no quote either: the parity through it is the state the walk meets it in.
					const int Offset = __builtin_ctz(Stops);
					bInQuotes = ((Parity >> Offset) & 1) != 0;
					return Index + Offset < Length ? Index + Offset : Length;
				}
				InQuotes = (Parity & 0x8000u) != 0 ? 0xFFFFu : 0u;
			}
			bInQuotes = InQuotes != 0;
		}
#endif
		for (; Index < Length; ++Index)
		{
			const TCHAR Char = Chars[Index];
			if (Char == u'"')
			{
				bInQuotes = !bInQuotes;
			}
			else if (Char == u'/' || Char == u'<' || (!bInQuotes && (static_cast<uint16>(Char) <= 0x20 || Char == u'>')))
			{
				break;
			}
		}
		return Index;
	}

	// A character that a word may hold anywhere without ending or changing it: not a blank, a quote, a
	// slash or an angle bracket.
	inline bool IsPlainWordCharacter(TCHAR Char)
	{
		return !IsStop(Char, WordStops);
	}

	// Whether a character breaks a run of plain words: a stop of WordStops, and with bBangBreaks a '!'
	// as well (the load's line scan, which leaves lines that may hold a comment to the comment pass).
	template <bool bBangBreaks>
	inline bool IsRunStop(TCHAR Char)
	{
		return IsStop(Char, WordStops) || (bBangBreaks && Char == u'!');
	}

#if defined(__SSE2__)
	// Bits of the units Chars[0, 16) that are stops (see IsRunStop), and of those that are spaces;
	// units are narrowed to bytes, where one above 0x7F becomes 0x7F or 0x80, neither of them a stop.
	template <bool bBangBreaks>
	inline void RunStopBits(const TCHAR* Chars, unsigned& StopBits, unsigned& SpaceBits)
	{
		const __m128i Bytes =
			_mm_packs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + 8)));
		// Every unit up to 0x20 is a blank; up to 0x22 takes '!' and '"' in as well.
		__m128i Stops = _mm_cmpeq_epi8(_mm_subs_epu8(Bytes, _mm_set1_epi8(bBangBreaks ? 0x22 : 0x20)), _mm_setzero_si128());
		if (!bBangBreaks)
		{
			Stops = _mm_or_si128(Stops, _mm_cmpeq_epi8(Bytes, _mm_set1_epi8('"')));
		}
		// '<' and '>' are the units that become '>' with bit 1 set.
		Stops = _mm_or_si128(
			Stops, _mm_or_si128(_mm_cmpeq_epi8(Bytes, _mm_set1_epi8('/')), _mm_cmpeq_epi8(_mm_or_si128(Bytes, _mm_set1_epi8(2)), _mm_set1_epi8('>'))));
		StopBits = static_cast<unsigned>(_mm_movemask_epi8(Stops));
		SpaceBits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Bytes, _mm_set1_epi8(' '))));
	}
#endif

	// From Index, where a plain character stands: the first character that breaks the run of words of
	// plain characters separated by single spaces, or Length. That is a stop (see IsRunStop), unless it
	// is a space that a character other than a stop directly follows.
	//
	// The load's line scan (bBangBreaks) goes over whole lines of text: blocks of 32 units, each of
	// which decides every unit but its last (whose follower is outside it), which the next block then
	// begins with. Runs within markup are mostly short: blocks of 16, the last unit's follower read
	// on its own when that unit is a space.
	//
	// Units up to Readable (at least Length) may be read; what stands from Length on counts for nothing.
	template <bool bBangBreaks>
	inline int32 FindWordRunBreak(const TCHAR* Chars, int32 Index, int32 Length, int32 Readable)
	{
#if defined(__SSE2__)
		if constexpr (bBangBreaks)
		{
			for (; Index + 32 <= Length; Index += 31)
			{
				unsigned StopLow, SpaceLow, StopHigh, SpaceHigh;
				RunStopBits<bBangBreaks>(Chars + Index, StopLow, SpaceLow);
				RunStopBits<bBangBreaks>(Chars + Index + 16, StopHigh, SpaceHigh);
				const uint32 StopBits = StopLow | (StopHigh << 16);
				const uint32 Joining = (SpaceLow | (SpaceHigh << 16)) & ~(StopBits >> 1);
				const uint32 Breaks = StopBits & ~Joining & 0x7FFFFFFFu;
				if (Breaks != 0)
				{
					return Index + __builtin_ctz(Breaks);
				}
			}
		}
		for (; Index < Length && Index + 16 <= Readable; Index += 16)
		{
			unsigned StopBits, SpaceBits;
			RunStopBits<bBangBreaks>(Chars + Index, StopBits, SpaceBits);
			if (Index + 16 > Length)
			{
				// The line's end breaks the run, and nothing from there on joins it.
				const unsigned Before = (1u << (Length - Index)) - 1;
				StopBits = (StopBits & Before) | (Before + 1);
				SpaceBits &= Before;
			}
			if (StopBits == 0)
			{
				continue;
			}
			// Spaces followed by a plain character within the block; the last one's follower is outside it.
			const unsigned Breaks = StopBits & ~(SpaceBits & ~(StopBits >> 1) & 0x7FFFu);
			if (Breaks == 0)
			{
				continue;
			}
			const int Offset = __builtin_ctz(Breaks);
			if (Offset == 15 && (SpaceBits & 0x8000u) != 0 && Index + 16 < Length && !IsRunStop<bBangBreaks>(Chars[Index + 16]))
			{
				continue;
			}
			return Index + Offset;
		}
		if (Index > Length)
		{
			return Length;
		}
#endif
		for (; Index < Length; ++Index)
		{
			const TCHAR Char = Chars[Index];
			if (IsRunStop<bBangBreaks>(Char) && (Char != u' ' || Index + 1 == Length || IsRunStop<bBangBreaks>(Chars[Index + 1])))
			{
				return Index;
			}
		}
		return Length;
	}

	// From Index, where a word begins with a plain character: the end of the longest run of words of
	// plain characters, separated by single spaces, whose last word is complete (a blank or the line
	// end follows it). Index when the first word is not such a word.
	inline int32 ScanPlainWordRun(const TCHAR* Chars, int32 Index, int32 Length, int32 Readable)
	{
		const int32 Break = FindWordRunBreak<false>(Chars, Index, Length, Readable);
		if (Break == Length || static_cast<uint16>(Chars[Break]) <= 0x20)
		{
			return Break;
		}
		// A quote, slash or angle bracket in the last word: the run ends at the space before that word.
		int32 RunEnd = Break;
		while (RunEnd > Index && Chars[RunEnd] != u' ')
		{
			--RunEnd;
		}
		return RunEnd;
	}

	// Walks one line and calls EmitToken(Start, End) for each token, the characters [Start, End) of
	// the line. Every token is a run of consecutive characters, so the walk keeps only where the
	// current token starts. EmitToken returns false to stop the walk, which then returns false.
	//
	// Where a word of plain characters begins and WantsWordRun() is true, the walk instead calls
	// EmitWordRun(Start, End) once for the run that ScanPlainWordRun finds: the same words as the
	// tokens it would emit one by one, with exactly one space between each two, and nothing else.
	template <typename EmitType, typename WantsRunType, typename EmitRunType>
	//
	// Units of Chars up to Readable (at least Length) may be read, though they are not part of the line.
	bool WalkTokens(
		const TCHAR* const Chars, const int32 Length, const int32 Readable, EmitType&& EmitToken, WantsRunType&& WantsWordRun, EmitRunType&& EmitWordRun)
	{
		int32 TokenStart = -1; // -1 while the current token is empty
		bool bMarkup = false;
		bool bInQuotes = false;

		auto Emit = [&](int32 End) __attribute__((always_inline))->bool
		{
			const int32 Start = TokenStart;
			TokenStart = -1;
			return EmitToken(Start, End);
		};
		// A '/' directly followed by '>' or directly preceded by '<' belongs to the markup.
		auto IsMarkupSlash = [&](int32 Index) {
			return (Index + 1 < Length && Chars[Index + 1] == u'>') || (Index > 0 && Chars[Index - 1] == u'<');
		};

		for (int32 Index = 0; Index < Length; ++Index)
		{
			if (TokenStart >= 0 && !bMarkup)
			{
				// Inside a word only blanks, slashes and angle brackets can change anything (in quotes
				// not blanks nor '>'): skip the run of other characters, and of quotes, at once.
				Index = SkipWordCharacters(Chars, Index, Length, Readable, bInQuotes);
				if (Index == Length)
				{
					break;
				}
			}
			const TCHAR Char = Chars[Index];
			if (static_cast<uint16>(Char) <= 0x20 && !bInQuotes)
			{
				if (TokenStart >= 0)
				{
					if (!Emit(Index))
					{
						return false;
					}
				}
				continue;
			}

			if (TokenStart < 0 && IsPlainWordCharacter(Char) && WantsWordRun())
			{
				const int32 RunEnd = ScanPlainWordRun(Chars, Index, Length, Readable);
				if (RunEnd > Index)
				{
					if (!EmitWordRun(Index, RunEnd))
					{
						return false;
					}
					Index = RunEnd - 1;
					continue;
				}
			}

			const bool bMarkupSlash = Char == u'/' && IsMarkupSlash(Index);
			if (TokenStart < 0)
			{
				TokenStart = Index;
				if (Char == u'<' || bMarkupSlash)
				{
					bMarkup = true;
				}
				else if (Char == u'>')
				{
					if (!Emit(Index + 1))
					{
						return false;
					}
				}
				else
				{
					bMarkup = false;
				}
			}
			else if (!bMarkup)
			{
				if (bMarkupSlash)
				{
					if (!Emit(Index))
					{
						return false;
					}
					TokenStart = Index;
					bMarkup = true;
					bInQuotes = false;
				}
				else if (Char == u'<' || (Char == u'>' && !bInQuotes))
				{
					if (!Emit(Index))
					{
						return false;
					}
					TokenStart = Index;
					bInQuotes = false;
					if (Char == u'<')
					{
						bMarkup = true;
					}
					else
					{
						if (!Emit(Index + 1))
						{
							return false;
						}
						bMarkup = false;
					}
				}
				else if (Char == u'"')
				{
					bInQuotes = !bInQuotes;
				}
			}
			else if (Char == u'<' || Char == u'>' || bMarkupSlash)
			{
				// '<', '/', '</' or a longer run of markup characters grows; a '>' ends it.
				if (Char == u'>')
				{
					if (!Emit(Index + 1))
					{
						return false;
					}
				}
			}
			else
			{
				if (!Emit(Index))
				{
					return false;
				}
				TokenStart = Index;
				bMarkup = false;
			}
		}

		return TokenStart < 0 || Emit(Length);
	}

	template <typename EmitType>
	bool WalkTokens(const TCHAR* const Chars, const int32 Length, EmitType&& EmitToken)
	{
		return WalkTokens(
			Chars, Length, Length, EmitToken,
			[] {
				return false;
			},
			[](int32, int32) {
				return true;
			});
	}
}
