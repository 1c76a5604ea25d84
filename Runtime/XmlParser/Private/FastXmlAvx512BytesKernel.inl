// The AVX-512 BW block kernel over the bytes of a UTF-8 text, shared by the AVX-512 byte scans
// (FastXmlScanBytesAvx512.cpp and FastXmlScanBytesAvx512Vbmi2.cpp): short blocks of 32 bytes, long
// blocks of 64, one register each. Each file includes it inside its anonymous namespace, compiled for
// its own instruction set.

		struct FAvx512BytesKernel
		{
			static constexpr bool bBlocks = true;

			struct Short
			{
				static constexpr int64 Units = 32;
				using FBlock = __m256i;
				using FHits = uint64;
				static FBlock Load(const uint8* At) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(At)); }
				static FHits Eq(FBlock V, char16_t C) { return _mm256_cmpeq_epi8_mask(V, _mm256_set1_epi8(static_cast<char>(C))); }
				static FHits Eq(FBlock V, FBlock W) { return _mm256_cmpeq_epi8_mask(V, W); }
				static FHits Below(FBlock V, int16 C) { return _mm256_cmplt_epi8_mask(V, _mm256_set1_epi8(static_cast<char>(C))); }
				static FHits Or(FHits A, FHits B) { return A | B; }
				static uint64 Bits(FHits H) { return H; }
			};

			struct Long
			{
				static constexpr int64 Units = 64;
				using FBlock = __m512i;
				using FHits = uint64;
				static FBlock Load(const uint8* At) { return _mm512_loadu_si512(At); }
				static FHits Eq(FBlock V, char16_t C) { return _mm512_cmpeq_epi8_mask(V, _mm512_set1_epi8(static_cast<char>(C))); }
				static FHits Eq(FBlock V, FBlock W) { return _mm512_cmpeq_epi8_mask(V, W); }
				static FHits Below(FBlock V, int16 C) { return _mm512_cmplt_epi8_mask(V, _mm512_set1_epi8(static_cast<char>(C))); }
				static FHits Or(FHits A, FHits B) { return A | B; }
				static uint64 Bits(FHits H) { return H; }
			};

			using Attribute = Short;
			using ClosingName = Short;

			static uint32 PopCount(uint64 Value) { return static_cast<uint32>(__builtin_popcountll(Value)); }

			FASTXML_NO_ADDRESS_CHECK static uint64 NulBits64(const uint8* At) { return _mm512_cmpeq_epi8_mask(_mm512_load_si512(At), _mm512_setzero_si512()); }

			// Copies 32 bytes.
			static void Copy32(const uint8* From, uint8* To)
			{
				_mm256_storeu_si256(reinterpret_cast<__m256i*>(To), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(From)));
			}

			// Writes the Count (at most 32) bytes at Read widened to code units at Write, and zeros up to
			// 32 units; returns a bit per byte from 0x80 up among them. A masked load reads no byte
			// after the Count.
			static uint32 Widen32(const uint8* Read, uint32 Count, char16_t* Write)
			{
				const __m256i V = _mm256_maskz_loadu_epi8(_bzhi_u32(~0u, Count), Read);
				_mm512_storeu_si512(Write, _mm512_cvtepu8_epi16(V));
				return static_cast<uint32>(_mm256_movemask_epi8(V));
			}
		};
