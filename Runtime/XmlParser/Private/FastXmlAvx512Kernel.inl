// The AVX-512 BW block kernel, shared by the AVX-512 scan paths (FastXmlScanAvx512.cpp and
// FastXmlScanAvx512Vbmi2.cpp): each includes it inside its anonymous namespace, compiled for its own
// instruction set.

		struct FAvx512Kernel
		{
			static constexpr bool bBlocks = true;

			struct Short
			{
				static constexpr int64 Units = 32;
				using FBlock = __m512i;
				using FHits = uint64;
				static FBlock Load(const char16_t* At) { return _mm512_loadu_si512(At); }
				static FHits Eq(FBlock V, char16_t C) { return _mm512_cmpeq_epi16_mask(V, _mm512_set1_epi16(static_cast<short>(C))); }
				static FHits Eq(FBlock V, FBlock W) { return _mm512_cmpeq_epi16_mask(V, W); }
				static FHits Below(FBlock V, int16 C) { return _mm512_cmplt_epi16_mask(V, _mm512_set1_epi16(C)); }
				static FHits Or(FHits A, FHits B) { return A | B; }
				static uint64 Bits(FHits H) { return H; }
			};

			struct Long
			{
				static constexpr int64 Units = 64;
				struct FBlock
				{
					__m512i A;
					__m512i B;
				};
				using FHits = uint64;
				static FBlock Load(const char16_t* At) { return {Short::Load(At), Short::Load(At + 32)}; }
				static FHits Join(uint64 Low, uint64 High) { return Low | (High << 32); }
				static FHits Eq(FBlock V, char16_t C)
				{
					const __m512i Wanted = _mm512_set1_epi16(static_cast<short>(C));
					return Join(_mm512_cmpeq_epi16_mask(V.A, Wanted), _mm512_cmpeq_epi16_mask(V.B, Wanted));
				}
				static FHits Eq(FBlock V, FBlock W) { return Join(_mm512_cmpeq_epi16_mask(V.A, W.A), _mm512_cmpeq_epi16_mask(V.B, W.B)); }
				static FHits Below(FBlock V, int16 C)
				{
					const __m512i Bound = _mm512_set1_epi16(C);
					return Join(_mm512_cmplt_epi16_mask(V.A, Bound), _mm512_cmplt_epi16_mask(V.B, Bound));
				}
				static FHits Or(FHits A, FHits B) { return A | B; }
				static uint64 Bits(FHits H) { return H; }
			};

			using Attribute = Short;
			using ClosingName = Short;

			static uint32 PopCount(uint64 Value) { return static_cast<uint32>(__builtin_popcountll(Value)); }

			FASTXML_NO_ADDRESS_CHECK static uint64 NulBits64(const char16_t* At)
			{
				return _mm512_cmpeq_epi16_mask(_mm512_load_si512(At), _mm512_setzero_si512());
			}
		};
