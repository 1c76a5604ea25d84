#pragma once

// The one definition of UTF-8 decoding, shared by the decode paths: the per-sequence decoder that
// every path ends in, the scalar loop, and the block loop that copies runs of ASCII a block at a time
// and hands everything else to the per-sequence decoder. CoreUtf.cpp builds the scalar and SSE2
// paths, CoreUtfDecodeAvx2.cpp and CoreUtfDecodeAvx512.cpp the wider ones, each for its own
// instruction set. Everything here has internal linkage, so each file keeps its own copy, compiled for
// its own instruction set.
//
// Each maximal subpart of an ill-formed sequence (the longest prefix of a well-formed sequence, or a
// single byte that cannot start one) becomes one U+FFFD, the Unicode recommended practice. A path
// may take a stretch of well-formed sequences at once, but only from a sequence boundary and only up to
// one, so every path splits the input into the same sequences as the scalar loop and writes the same
// units.

#include "CoreTypes.h"

namespace CoreUtfDecode
{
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

		// Decodes into Out, which has room for at least Count units (a byte never yields more than one
		// unit). Returns the number of units written.
		inline int64 DecodeScalar(const uint8* Bytes, int64 Count, TCHAR* Out)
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

		// Copies ASCII a block at a time: KernelType::Width bytes are widened and stored as units by
		// KernelType::Widen, which returns the mask of the bytes that are not ASCII. From the first such
		// byte, sequences are decoded one by one until ASCII comes back; the common well-formed two- and
		// three-byte forms are taken directly, everything else goes to DecodeOne.
		template <typename KernelType>
		inline int64 DecodeBlocks(const uint8* Bytes, int64 Count, TCHAR* Out)
		{
			constexpr int64 Width = KernelType::Width;
			const uint8* End = Bytes + Count;
			TCHAR* const OutStart = Out;
			while (Bytes < End)
			{
				// Out never runs ahead of Bytes, so Width units fit wherever Width bytes remain.
				while (End - Bytes >= Width)
				{
					const uint64 NotAscii = KernelType::Widen(Bytes, Out);
					if (NotAscii == 0)
					{
						Bytes += Width;
						Out += Width;
						continue;
					}
					const int Ascii = __builtin_ctzll(NotAscii);
					Bytes += Ascii;
					Out += Ascii;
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
	}
}
