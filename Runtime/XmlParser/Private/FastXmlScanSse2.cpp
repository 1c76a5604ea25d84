// The SSE2 scan path: short blocks of 8 code units, long blocks of 16 (two registers narrowed to
// one byte mask with a saturating pack, which keeps 0 and -1 exact).

#include "FastXmlScanPaths.h"

#if FASTXML_HAS_X86_PATHS

#include <emmintrin.h>

namespace FastXmlScanner
{
	namespace
	{
		// Number of set bits in each byte value, without relying on a population-count instruction.
		struct FBitCounts
		{
			uint8 Counts[256];
			constexpr FBitCounts()
				: Counts()
			{
				for (int32 Value = 0; Value < 256; ++Value)
				{
					Counts[Value] = static_cast<uint8>((Value & 1) + ((Value >> 1) & 1) + ((Value >> 2) & 1) + ((Value >> 3) & 1) + ((Value >> 4) & 1) +
						((Value >> 5) & 1) + ((Value >> 6) & 1) + ((Value >> 7) & 1));
				}
			}
		};
		// Being constexpr, the table is computed at compile time, so PopCount needs no start-up
		// code: for 0x0103 it adds Counts[3] = 2 and Counts[1] = 1, giving 3.
		constexpr FBitCounts BitCounts;

		// Comparisons leave each 16-bit lane all ones or all zeros, so several tests can be merged
		// with Or before one Bits call turns them into a mask in which bit N stands for code unit
		// N.
		struct FSse2Kernel
		{
			static constexpr bool bBlocks = true;

			struct Short
			{
				static constexpr int64 Units = 8;
				using FBlock = __m128i;
				using FHits = __m128i;
				// The load may be unaligned, but all 8 code units must be readable.
				static FBlock Load(const char16_t* At) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(At)); }
				static FHits Eq(FBlock V, char16_t C) { return _mm_cmpeq_epi16(V, _mm_set1_epi16(static_cast<short>(C))); }
				static FHits Eq(FBlock V, FBlock W) { return _mm_cmpeq_epi16(V, W); }
				// The comparison is signed: code units from U+8000 up are negative here, so they
				// also hit when C is zero or more.
				static FHits Below(FBlock V, int16 C) { return _mm_cmplt_epi16(V, _mm_set1_epi16(C)); }
				static FHits Or(FHits A, FHits B) { return _mm_or_si128(A, B); }
				// Packing against zero leaves bits 8 to 15 clear; a hit on unit 3 alone gives
				// 0x08.
				static uint64 Bits(FHits H) { return static_cast<uint32>(_mm_movemask_epi8(_mm_packs_epi16(H, _mm_setzero_si128()))); }
			};

			struct Long
			{
				static constexpr int64 Units = 16;
				struct FBlock
				{
					__m128i A;
					__m128i B;
				};
				using FHits = FBlock;
				static FBlock Load(const char16_t* At) { return {Short::Load(At), Short::Load(At + 8)}; }
				static FHits Eq(FBlock V, char16_t C)
				{
					const __m128i Wanted = _mm_set1_epi16(static_cast<short>(C));
					return {_mm_cmpeq_epi16(V.A, Wanted), _mm_cmpeq_epi16(V.B, Wanted)};
				}
				static FHits Eq(FBlock V, FBlock W) { return {_mm_cmpeq_epi16(V.A, W.A), _mm_cmpeq_epi16(V.B, W.B)}; }
				static FHits Below(FBlock V, int16 C)
				{
					const __m128i Bound = _mm_set1_epi16(C);
					return {_mm_cmplt_epi16(V.A, Bound), _mm_cmplt_epi16(V.B, Bound)};
				}
				static FHits Or(FHits X, FHits Y) { return {_mm_or_si128(X.A, Y.A), _mm_or_si128(X.B, Y.B)}; }
				// A fills bits 0 to 7 and B bits 8 to 15, so a hit on unit 10 (lane 2 of B) gives
				// 0x400.
				static uint64 Bits(FHits H) { return static_cast<uint32>(_mm_movemask_epi8(_mm_packs_epi16(H.A, H.B))); }
			};

			using Attribute = Long;
			using ClosingName = Long;

			// Line feeds of one block, short or the closing name's long one: at most 16 bits.
			static uint32 PopCount(uint64 Value) { return BitCounts.Counts[Value & 0xFF] + BitCounts.Counts[(Value >> 8) & 0xFF]; }

			// Tests 32 code units (64 bytes) at once. The aligned loads fault unless At is 16-byte
			// aligned; with 64-byte alignment the whole read stays within one page, even past the
			// NUL.
			FASTXML_NO_ADDRESS_CHECK static uint64 NulBits64(const char16_t* At)
			{
				const __m128i* const Blocks = reinterpret_cast<const __m128i*>(At);
				const __m128i Zero = _mm_setzero_si128();
				const uint32 Low = static_cast<uint32>(
					_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(_mm_load_si128(Blocks), Zero), _mm_cmpeq_epi16(_mm_load_si128(Blocks + 1), Zero))));
				const uint32 High = static_cast<uint32>(
					_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(_mm_load_si128(Blocks + 2), Zero), _mm_cmpeq_epi16(_mm_load_si128(Blocks + 3), Zero))));
				// A NUL at unit 20 is bit 4 of High and lands on bit 20.
				return Low | (static_cast<uint64>(High) << 16);
			}
		};

#include "FastXmlRules.inl"
	}

#if defined(FASTXML_SCAN_WINDOW)
	bool ScanWindowOnSse2(FFastXmlScanState& State)
	{
		return ScanWindowWith<FSse2Kernel>(State);
	}
#else
	// The extern declaration in FastXmlScanPaths.h gives this const table external linkage. The
	// windowed scan is taken by address, since it is defined only where FASTXML_SCAN_WINDOW is
	// set.
	const FScanPathFunctions Sse2PathFunctions = MakePathFunctions<FSse2Kernel>(&ScanWindowOnSse2);
#endif
}

#endif
