// The streaming parser: argument checks, file loading, slow tasks, and the in-place scanner.

#include "FastXml.h"

#include "FastXmlScanner.h"

#include <new>

// The long runs (texts, values, comments, names, whitespace) are searched by SSE2 blocks where the
// target has SSE2 (every x86-64 machine); elsewhere, or with FASTXML_SCALAR_ONLY defined, only the
// scalar path is built. Both paths give the same events and the same rewritten text.
#if defined(__SSE2__) && !defined(FASTXML_SCALAR_ONLY)
#include <emmintrin.h>
#define FASTXML_HAS_SSE2 1
#else
#define FASTXML_HAS_SSE2 0
#endif

// The scan's steps are inlined into its one loop: they run once per token, and calls cost more
// than the steps themselves.
#define FASTXML_INLINE [[gnu::always_inline]] inline

namespace FastXmlScanner
{
	namespace
	{
		struct FMessageEntry
		{
			const TCHAR* Key;
			const TCHAR* DefaultText;
		};

		// Indexed by EMessage::Type.
		constexpr FMessageEntry MessageTable[EMessage::Count] = {
			{u"NoFileNameOrContentsPassedIn",
				u"ParseXmlFile() was called without either an XML file name or an XML file contents text buffer supplied.  Either XmlFilePath or "
				u"XmlFileContents must be valid in order to call ParseXmlFile()"},
			{u"FileNotFound", u"Couldn't find the specified XML file on disk"},
			{u"ErrorReadingFile", u"Unable to load the XML file"},
			{u"LoadedXMLFileWasEmpty", u"The XML file is empty"},
			{u"LoadingXML", u"Loading XML file..."},
			{u"ProcessingXML", u"Processing XML file..."},
			{u"InvalidFileFormat", u"Invalid file format"},
			{u"ElementDataNotTerminated", u"Data portion of an element wasn't terminated properly"},
			{u"OpenCloseTagsNotMatched", u"Open and closing tags do not match"},
			{u"TooManyAttributes", u"Encountered too many attributes in a single element for this parser to handle"},
			{u"NoClosingQuoteForAttribute", u"Failed to find closing quote for attribute"},
			{u"UserAbortedOnElement", u"User aborted the parsing process"},
			{u"UserAbortedOnAttribute", u"User aborted the parsing process"},
			{u"UserAbortedOnComment", u"User aborted the parsing process"},
			{u"UserAbortedOnFile", u"User cancelled processing of this file"},
			{u"ElementStackOverflow", u"Elements are nested too deeply for this parser to handle (more than 2048 open elements)"},
		};

		constexpr int64 MaxInt32 = 0x7FFFFFFF;

		// ---- Block scanners ------------------------------------------------------------------------

		inline char16_t* FindTextStopScalar(char16_t* At)
		{
			for (;;)
			{
				const char16_t C = *At;
				if (C == u'<' || C == 0 || C == u'\n' || C == u'\r')
				{
					return At;
				}
				++At;
			}
		}

		inline char16_t* FindCharOrEndScalar(char16_t* At, char16_t Char)
		{
			for (;;)
			{
				const char16_t C = *At;
				if (C == Char || C == 0)
				{
					return At;
				}
				++At;
			}
		}

#if FASTXML_HAS_SSE2
		inline __m128i LoadBlock(const char16_t* At)
		{
			return _mm_loadu_si128(reinterpret_cast<const __m128i*>(At));
		}

		// Index of the first code unit whose 16-bit lane is set in a compare result.
		inline int32 FirstLane(int32 ByteMask)
		{
			return __builtin_ctz(static_cast<uint32>(ByteMask)) >> 1;
		}

		// Blocks of 8 code units while a whole block lies before Limit, then the scalar tail (which
		// stops at Limit's NUL at the latest).
		inline char16_t* FindTextStopSse2(char16_t* At, const char16_t* Limit)
		{
			const __m128i Lt = _mm_set1_epi16(u'<');
			const __m128i Lf = _mm_set1_epi16(u'\n');
			const __m128i Cr = _mm_set1_epi16(u'\r');
			const __m128i Zero = _mm_setzero_si128();
			while (Limit - At >= 16)
			{
				const __m128i A = LoadBlock(At);
				const __m128i B = LoadBlock(At + 8);
				const __m128i HitA =
					_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(A, Lt), _mm_cmpeq_epi16(A, Zero)), _mm_or_si128(_mm_cmpeq_epi16(A, Lf), _mm_cmpeq_epi16(A, Cr)));
				const __m128i HitB =
					_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(B, Lt), _mm_cmpeq_epi16(B, Zero)), _mm_or_si128(_mm_cmpeq_epi16(B, Lf), _mm_cmpeq_epi16(B, Cr)));
				const int32 Mask = _mm_movemask_epi8(_mm_packs_epi16(HitA, HitB));
				if (Mask != 0)
				{
					return At + __builtin_ctz(static_cast<uint32>(Mask));
				}
				At += 16;
			}
			if (Limit - At >= 8)
			{
				const __m128i A = LoadBlock(At);
				const __m128i HitA =
					_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(A, Lt), _mm_cmpeq_epi16(A, Zero)), _mm_or_si128(_mm_cmpeq_epi16(A, Lf), _mm_cmpeq_epi16(A, Cr)));
				const int32 Mask = _mm_movemask_epi8(HitA);
				if (Mask != 0)
				{
					return At + FirstLane(Mask);
				}
				At += 8;
			}
			return FindTextStopScalar(At);
		}

		inline char16_t* FindCharOrEndSse2(char16_t* At, const char16_t* Limit, char16_t Char)
		{
			const __m128i Wanted = _mm_set1_epi16(static_cast<short>(Char));
			const __m128i Zero = _mm_setzero_si128();
			while (Limit - At >= 16)
			{
				const __m128i A = LoadBlock(At);
				const __m128i B = LoadBlock(At + 8);
				const __m128i HitA = _mm_or_si128(_mm_cmpeq_epi16(A, Wanted), _mm_cmpeq_epi16(A, Zero));
				const __m128i HitB = _mm_or_si128(_mm_cmpeq_epi16(B, Wanted), _mm_cmpeq_epi16(B, Zero));
				const int32 Mask = _mm_movemask_epi8(_mm_packs_epi16(HitA, HitB));
				if (Mask != 0)
				{
					return At + __builtin_ctz(static_cast<uint32>(Mask));
				}
				At += 16;
			}
			if (Limit - At >= 8)
			{
				const __m128i A = LoadBlock(At);
				const int32 Mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(A, Wanted), _mm_cmpeq_epi16(A, Zero)));
				if (Mask != 0)
				{
					return At + FirstLane(Mask);
				}
				At += 8;
			}
			return FindCharOrEndScalar(At, Char);
		}

		// The first code unit equal to one of four, by blocks of 8 (names are short, so one block
		// usually holds the whole name and its end).
		inline char16_t* FindFirstOf4Sse2(char16_t* At, const char16_t* Limit, char16_t A, char16_t B, char16_t C, char16_t D)
		{
			const __m128i VA = _mm_set1_epi16(static_cast<short>(A));
			const __m128i VB = _mm_set1_epi16(static_cast<short>(B));
			const __m128i VC = _mm_set1_epi16(static_cast<short>(C));
			const __m128i VD = _mm_set1_epi16(static_cast<short>(D));
			while (Limit - At >= 8)
			{
				const __m128i V = LoadBlock(At);
				const __m128i Hit =
					_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(V, VA), _mm_cmpeq_epi16(V, VB)), _mm_or_si128(_mm_cmpeq_epi16(V, VC), _mm_cmpeq_epi16(V, VD)));
				const int32 Mask = _mm_movemask_epi8(Hit);
				if (Mask != 0)
				{
					return At + FirstLane(Mask);
				}
				At += 8;
			}
			for (;;)
			{
				const char16_t Unit = *At;
				if (Unit == A || Unit == B || Unit == C || Unit == D)
				{
					return At;
				}
				++At;
			}
		}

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
		constexpr FBitCounts BitCounts;

		// Passes whitespace (space, tab, CR, LF) by blocks of 8 and adds the line feeds passed to Line.
		// The scalar tail is left to the caller's loop, which returns At when no block fits.
		inline char16_t* SkipWhitespaceSse2(char16_t* At, const char16_t* Limit, int64& Line)
		{
			const __m128i Space = _mm_set1_epi16(u' ');
			const __m128i Tab = _mm_set1_epi16(u'\t');
			const __m128i Lf = _mm_set1_epi16(u'\n');
			const __m128i Cr = _mm_set1_epi16(u'\r');
			while (Limit - At >= 8)
			{
				const __m128i V = LoadBlock(At);
				const __m128i IsLf = _mm_cmpeq_epi16(V, Lf);
				const __m128i IsWhitespace =
					_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(V, Space), _mm_cmpeq_epi16(V, Tab)), _mm_or_si128(IsLf, _mm_cmpeq_epi16(V, Cr)));
				// One bit per code unit: whitespace in the low byte, line feeds in the high byte.
				const uint32 Lanes = static_cast<uint32>(_mm_movemask_epi8(_mm_packs_epi16(IsWhitespace, IsLf)));
				const uint32 Other = ~Lanes & 0xFFu;
				const uint32 LineFeeds = Lanes >> 8;
				if (Other != 0)
				{
					const uint32 Lane = static_cast<uint32>(__builtin_ctz(Other));
					Line += BitCounts.Counts[LineFeeds & ((1u << Lane) - 1u)];
					return At + Lane;
				}
				Line += BitCounts.Counts[LineFeeds];
				At += 8;
			}
			return At;
		}

		// Whether the closing name at Close is OpenName followed by ">", decided from blocks when 16
		// code units from Close lie before Limit and OpenName has at most 15. Returns the ">" then, else
		// null (and the caller compares code unit by code unit).
		inline char16_t* MatchClosingNameSse2(char16_t* Close, const char16_t* OpenName, const char16_t* Limit)
		{
			if (Limit - Close < 16)
			{
				return nullptr;
			}
			// OpenName lies before Close, so its 16 code units lie before Limit too.
			const __m128i Zero = _mm_setzero_si128();
			const __m128i Close0 = LoadBlock(Close);
			const __m128i Close1 = LoadBlock(Close + 8);
			const __m128i Open0 = LoadBlock(OpenName);
			const __m128i Open1 = LoadBlock(OpenName + 8);
			const uint32 Equal = static_cast<uint32>(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(Close0, Open0), _mm_cmpeq_epi16(Close1, Open1))));
			const uint32 OpenEnd = static_cast<uint32>(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(Open0, Zero), _mm_cmpeq_epi16(Open1, Zero))));
			if (OpenEnd == 0)
			{
				return nullptr;
			}
			const uint32 Length = static_cast<uint32>(__builtin_ctz(OpenEnd));
			const uint32 Before = (1u << Length) - 1u;
			if ((Equal & Before) != Before || Close[Length] != u'>')
			{
				return nullptr;
			}
			return Close + Length;
		}

		// The attribute 'Name="Value"' at At, when it lies whole in the 16 code units from At: the name
		// ends at an "=" that a quotation mark follows at once, and the value's closing quotation mark
		// comes before any NUL. Returns the closing quotation mark's position and the name's end in
		// OutNameEnd, or null for any other form, which the caller reads the general way. One load
		// serves all three searches, so the attribute costs one round of block work instead of three.
		inline char16_t* FindSimpleAttributeSse2(char16_t* At, const char16_t* Limit, char16_t*& OutNameEnd)
		{
			if (Limit - At < 16)
			{
				return nullptr;
			}
			const __m128i V0 = LoadBlock(At);
			const __m128i V1 = LoadBlock(At + 8);
			// Wider sets than the rules need, which only send more attributes to the general path:
			// every code unit below U+0021 or from U+8000 up (a signed compare) may end the name, and
			// NUL or any code unit from U+8000 up may end the value.
			const __m128i NameStopBelow = _mm_set1_epi16(0x21);
			const __m128i ValueStopBelow = _mm_set1_epi16(1);
			const __m128i Equals = _mm_set1_epi16(u'=');
			const __m128i Quote = _mm_set1_epi16(u'"');
			const __m128i Eq0 = _mm_cmpeq_epi16(V0, Equals);
			const __m128i Eq1 = _mm_cmpeq_epi16(V1, Equals);
			const uint32 NameStops = static_cast<uint32>(_mm_movemask_epi8(
				_mm_packs_epi16(_mm_or_si128(_mm_cmplt_epi16(V0, NameStopBelow), Eq0), _mm_or_si128(_mm_cmplt_epi16(V1, NameStopBelow), Eq1))));
			const uint32 EqualSigns = static_cast<uint32>(_mm_movemask_epi8(_mm_packs_epi16(Eq0, Eq1)));
			const uint32 Quotes = static_cast<uint32>(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(V0, Quote), _mm_cmpeq_epi16(V1, Quote))));
			const uint32 Nuls =
				static_cast<uint32>(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmplt_epi16(V0, ValueStopBelow), _mm_cmplt_epi16(V1, ValueStopBelow))));
			if (NameStops == 0)
			{
				return nullptr;
			}
			const uint32 NameEnd = static_cast<uint32>(__builtin_ctz(NameStops));
			// 'Name="' with the opening quotation mark inside the window.
			if (NameEnd >= 15 || ((EqualSigns >> NameEnd) & 1u) == 0 || ((Quotes >> (NameEnd + 1)) & 1u) == 0)
			{
				return nullptr;
			}
			const uint32 After = (Quotes | Nuls) & ~((2u << (NameEnd + 1)) - 1u);
			if (After == 0)
			{
				return nullptr;
			}
			const uint32 ValueEnd = static_cast<uint32>(__builtin_ctz(After));
			if (((Quotes >> ValueEnd) & 1u) == 0)
			{
				return nullptr;
			}
			OutNameEnd = At + NameEnd;
			return At + ValueEnd;
		}

		// The length by aligned 16-byte blocks once the text is aligned. The length is not known yet,
		// so the blocks read may reach past the NUL, but never into another page than the NUL's: an
		// aligned block never crosses a page, and four blocks are read together only when all four lie
		// in one page. The code units after the NUL are never used. The address checker would count
		// those bytes as a read past the block, so it skips this function; every other read of the scan
		// is bounded by the length measured here.
		__attribute__((no_sanitize("address"))) int64 MeasureTextSse2(const char16_t* Text)
		{
			const char16_t* At = Text;
			while ((reinterpret_cast<uintptr_t>(At) & 15) != 0)
			{
				if (*At == 0)
				{
					return At - Text;
				}
				++At;
			}
			const __m128i Zero = _mm_setzero_si128();
			for (;;)
			{
				// Four blocks at a time where all four lie in one page, so that no block after the one
				// holding the NUL is read from another page.
				if ((reinterpret_cast<uintptr_t>(At) & 4095) <= 4096 - 64)
				{
					const __m128i* const Blocks = reinterpret_cast<const __m128i*>(At);
					const __m128i Hit =
						_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(_mm_load_si128(Blocks), Zero), _mm_cmpeq_epi16(_mm_load_si128(Blocks + 1), Zero)),
							_mm_or_si128(_mm_cmpeq_epi16(_mm_load_si128(Blocks + 2), Zero), _mm_cmpeq_epi16(_mm_load_si128(Blocks + 3), Zero)));
					if (_mm_movemask_epi8(Hit) == 0)
					{
						At += 32;
						continue;
					}
				}
				const __m128i Block = _mm_load_si128(reinterpret_cast<const __m128i*>(At));
				const int32 Mask = _mm_movemask_epi8(_mm_cmpeq_epi16(Block, Zero));
				if (Mask != 0)
				{
					return (At - Text) + FirstLane(Mask);
				}
				At += 8;
			}
		}
#endif

		int64 MeasureTextScalar(const char16_t* Text)
		{
			const char16_t* At = Text;
			while (*At != 0)
			{
				++At;
			}
			return At - Text;
		}

		bool ResolveSse2(EScanPath::Type Path)
		{
			return FASTXML_HAS_SSE2 && Path != EScanPath::Scalar;
		}

		// ---- The scanner ---------------------------------------------------------------------------

		// One scan over State. bSse2 picks the block scanner for the long runs; everything else is the
		// same code in both forms.
		template <bool bSse2>
		class TFastXmlScanner
		{
		public:
			explicit TFastXmlScanner(FFastXmlScanState& InState)
				: State(InState)
				, Classes(InState.CharClass)
				, Limit(bSse2 ? InState.Buffer + InState.TextLength : nullptr)
			{
			}

			bool Run()
			{
				char16_t* At = State.Buffer;
				for (;;)
				{
					At = SkipWhitespace(At);
					const char16_t C = *At;
					if (C == 0)
					{
						return FinishAtEnd();
					}
					if (C == u'<')
					{
						const char16_t Next = At[1];
						if (Next == u'!')
						{
							if (At[2] == u'-' && At[3] == u'-')
							{
								At = ReadComment(At + 4); // '<!--...'
							}
							else
							{
								At = ReadStartTag(At + 1); // '<!DOCTYPE...', '<![CDATA[...'
							}
						}
						else if (Next == u'?')
						{
							At += 2; // '<?'
							if (*At == u'?')
							{
								At = ReadStartTag(At + 1);
							}
							else if (*At == u'/')
							{
								At = HandleClosingTag(At);
							}
							else
							{
								At = ReadStartTag(At);
							}
						}
						else
						{
							++At;
							At = (*At == u'/') ? HandleClosingTag(At) : ReadStartTag(At);
						}
					}
					else if (C == u'?')
					{
						At = ReadStartTag(At + 1);
					}
					else if (C == u'/')
					{
						At = HandleClosingTag(At);
					}
					else
					{
						At = ReadStartTag(At);
					}
					if (At == nullptr)
					{
						return bStopWithSuccess;
					}
				}
			}

		private:
			// ---- Small helpers ----

			ECharClass::Type ClassOf(char16_t C) const { return C < 256 ? Classes[C] : ECharClass::Other; }

			bool IsWhitespace(char16_t C) const
			{
				const ECharClass::Type Class = ClassOf(C);
				return Class == ECharClass::Blank || Class == ECharClass::LineBreak;
			}

			// Ends a name: space, tab, ">" or the end of the text.
			bool EndsName(char16_t C) const
			{
				const ECharClass::Type Class = ClassOf(C);
				return Class == ECharClass::Blank || Class == ECharClass::Terminator || C == u'>';
			}

			// Passes whitespace and counts a line for each line feed.
			char16_t* SkipWhitespace(char16_t* At)
			{
				if (*At > u' ')
				{
					return At;
				}
				// One space between attributes or words is the most common run.
				if (*At == u' ' && At[1] > u' ')
				{
					return At + 1;
				}
#if FASTXML_HAS_SSE2
				if constexpr (bSse2)
				{
					At = SkipWhitespaceSse2(At, Limit, State.LineNumber);
				}
#endif
				for (;;)
				{
					const char16_t C = *At;
					// Every whitespace code unit is at most U+0020.
					if (C > u' ' || !IsWhitespace(C))
					{
						return At;
					}
					State.LineNumber += (C == u'\n');
					++At;
				}
			}

			// The first space, tab, ">" or NUL.
			char16_t* FindNameEnd(char16_t* At) const
			{
#if FASTXML_HAS_SSE2
				if constexpr (bSse2)
				{
					return FindFirstOf4Sse2(At, Limit, u' ', u'\t', u'>', 0);
				}
#endif
				for (;;)
				{
					const char16_t C = *At;
					// Every code unit that ends a name is at most ">".
					if (C <= u'>' && EndsName(C))
					{
						return At;
					}
					++At;
				}
			}

			// The first space, tab, "=" or NUL.
			char16_t* FindAttributeNameEnd(char16_t* At) const
			{
#if FASTXML_HAS_SSE2
				if constexpr (bSse2)
				{
					return FindFirstOf4Sse2(At, Limit, u' ', u'\t', u'=', 0);
				}
#endif
				for (;;)
				{
					const char16_t C = *At;
					if (C <= u'=' && (C == u'=' || C == 0 || ClassOf(C) == ECharClass::Blank))
					{
						return At;
					}
					++At;
				}
			}

			char16_t* FindTextStop(char16_t* At) const
			{
#if FASTXML_HAS_SSE2
				if constexpr (bSse2)
				{
					return FindTextStopSse2(At, Limit);
				}
#endif
				return FindTextStopScalar(At);
			}

			char16_t* FindCharOrEnd(char16_t* At, char16_t Char) const
			{
#if FASTXML_HAS_SSE2
				if constexpr (bSse2)
				{
					return FindCharOrEndSse2(At, Limit, Char);
				}
#endif
				return FindCharOrEndScalar(At, Char);
			}

			char16_t* Fail(EMessage::Type Message)
			{
				State.ErrorText = MakeMessage(Message);
				return nullptr;
			}

			// A failure that leaves the error text empty.
			char16_t* FailQuietly()
			{
				return nullptr;
			}

			bool FinishAtEnd()
			{
				if (State.StackIndex != 0)
				{
					Fail(EMessage::InvalidFileFormat);
					return false;
				}
				return true;
			}

			// The end of the text where a start tag's name should begin or inside it: the scan ends
			// with success whatever is still open.
			char16_t* StopWithSuccess()
			{
				bStopWithSuccess = true;
				return nullptr;
			}

			char16_t* CheckCancel(char16_t* Next)
			{
				if (State.Feedback != nullptr && State.Feedback->ReceivedUserCancel())
				{
					return Fail(EMessage::UserAbortedOnFile);
				}
				return Next;
			}

			static bool IsDeclarationName(const char16_t* Name)
			{
				return Name[0] == u'x' && Name[1] == u'm' && Name[2] == u'l' && Name[3] == 0;
			}

			static bool NamesEqual(const char16_t* A, const char16_t* B)
			{
				while (*A == *B)
				{
					if (*A == 0)
					{
						return true;
					}
					++A;
					++B;
				}
				return false;
			}

			// ---- Markup items ----

			// A start tag whose name begins at Name.
			FASTXML_INLINE char16_t* ReadStartTag(char16_t* Name)
			{
				char16_t* const End = FindNameEnd(Name);
				const char16_t C = *End;
				if (C == 0)
				{
					return StopWithSuccess();
				}
				if (C == u'>')
				{
					// '<Name>', '<Name/>' or '<Name?>': the code unit before the ">" gives the kind. An
					// empty name at the very start of the text has no code unit before it.
					char16_t Kind = u'>';
					if (End != State.Buffer && (End[-1] == u'/' || End[-1] == u'?'))
					{
						Kind = End[-1];
					}
					*End = 0;
					return HandleStartTag(Kind, Name, End + 1, false, 0);
				}
				*End = 0; // '<Name ...'
				return ReadAttributes(Name, End + 1);
			}

			// The attribute list of the start tag Name, from At to its "/", ">" or "?>".
			FASTXML_INLINE char16_t* ReadAttributes(char16_t* Name, char16_t* At)
			{
				int32 Count = 0;
				for (;;)
				{
					if (*At == 0)
					{
						return At; // the end of the text
					}
					At = SkipWhitespace(At);
					char16_t C = *At;
					if (C == u'/')
					{
						return HandleStartTag(u'/', Name, At + 1, true, Count);
					}
					if (C == u'>')
					{
						return HandleStartTag(u'>', Name, At + 1, true, Count);
					}
					if (C == u'?')
					{
						if (At[1] != u'>')
						{
							return FailQuietly();
						}
						return HandleStartTag(u'?', Name, At + 2, true, Count);
					}
					if (Count == MaxAttributeEntries)
					{
						return Fail(EMessage::TooManyAttributes);
					}

#if FASTXML_HAS_SSE2
					if constexpr (bSse2)
					{
						char16_t* NameEnd;
						if (char16_t* const Close = FindSimpleAttributeSse2(At, Limit, NameEnd))
						{
							*NameEnd = 0;
							*Close = 0;
							Attributes[Count] = At;
							Attributes[Count + 1] = NameEnd + 2;
							Count += 2;
							At = Close + 1;
							continue;
						}
					}
#endif
					char16_t* AttributeName = At;
					At = FindAttributeNameEnd(At);
					C = *At;
					if (C == 0)
					{
						return At;
					}
					*At++ = 0;
					if (C != u'=')
					{
						// 'Name junk=': everything up to the "=" is passed over.
						for (;;)
						{
							C = *At;
							if (C == 0)
							{
								return At;
							}
							++At;
							if (C == u'=')
							{
								break;
							}
						}
					}
					if (*At == 0)
					{
						return At;
					}
					At = SkipWhitespace(At); // 'Name=' ... value
					C = *At;
					if (C == u'"' || C == u'\'')
					{
						char16_t* Value = At + 1;
						char16_t* Close = FindCharOrEnd(Value, C);
						if (*Close == 0)
						{
							return Fail(EMessage::NoClosingQuoteForAttribute);
						}
						*Close = 0;
						Attributes[Count] = AttributeName;
						Attributes[Count + 1] = Value;
						Count += 2;
						At = Close + 1;
					}
					else
					{
						// An unquoted value drops the attribute and what follows up to "/" or ">".
						while (*At != 0 && *At != u'/' && *At != u'>')
						{
							++At;
						}
					}
				}
			}

			FASTXML_INLINE bool ReportAttributes(int32 Count)
			{
				for (int32 Index = 0; Index < Count; Index += 2)
				{
					if (!State.Handler->OnAttribute(Attributes[Index], Attributes[Index + 1]))
					{
						Fail(EMessage::UserAbortedOnAttribute);
						return false;
					}
				}
				return true;
			}

			// Reports a start tag of the given kind ("/", "?" or ">") whose markup ends before At.
			// bAttributeForm tells that the name ended at a space or tab rather than at its ">".
			FASTXML_INLINE char16_t* HandleStartTag(char16_t Kind, char16_t* Name, char16_t* At, bool bAttributeForm, int32 Count)
			{
				if (State.Feedback != nullptr)
				{
					const FProgress Progress = ScaleProgress(At - State.Buffer, State.TextLength);
					State.Feedback->UpdateProgress(Progress.Numerator, Progress.Denominator);
				}
				if (Kind != u'>')
				{
					return HandleEmptyElement(Kind, Name, At, bAttributeForm, Count);
				}
				return HandleElementWithContent(Name, At, Count);
			}

			// '<Name/>', '<Name .../>', '<?Name ...?>' and the declaration.
			FASTXML_INLINE char16_t* HandleEmptyElement(char16_t Kind, char16_t* Name, char16_t* At, bool bAttributeForm, int32 Count)
			{
				// The name is NUL-terminated by now; it is cut at its first "/" or "?".
				*FindCharOrEnd(Name, Kind) = 0;
				if (Kind == u'?' && IsDeclarationName(Name))
				{
					if (!State.Handler->OnXmlDeclaration(nullptr, ReportedLine(State.LineNumber)))
					{
						return FailQuietly();
					}
				}
				else
				{
					if (State.StackIndex >= FFastXmlScanState::MaxStackDepth)
					{
						return Fail(EMessage::ElementStackOverflow);
					}
					if (!State.Handler->OnElement(Name, nullptr, ReportedLine(State.LineNumber)))
					{
						return Fail(EMessage::UserAbortedOnElement);
					}
					if (!ReportAttributes(Count))
					{
						return nullptr;
					}
					// Pushed and popped at once.
					State.ElementStack[State.StackIndex] = Name;
					if (!State.Handler->OnElementClose(Name))
					{
						return FailQuietly();
					}
				}
				// After '<a .../' the code unit that follows stands for the ">" and is passed over,
				// unless the text ends there.
				if (Kind == u'/' && bAttributeForm && *At != 0)
				{
					++At;
				}
				return CheckCancel(At);
			}

			// '<Name ...>' followed by the element's text up to the next "<".
			FASTXML_INLINE char16_t* HandleElementWithContent(char16_t* Name, char16_t* At, int32 Count)
			{
				if (State.StackIndex >= FFastXmlScanState::MaxStackDepth)
				{
					return Fail(EMessage::ElementStackOverflow);
				}
				char16_t* const Text = SkipWhitespace(At);
				char16_t* Read = Text;
				char16_t* Write = Text;
				for (;;)
				{
					char16_t* const Stop = FindTextStop(Read);
					if (Write != Read)
					{
						FMemory::Memmove(Write, Read, (Stop - Read) * sizeof(char16_t));
					}
					Write += Stop - Read;
					Read = Stop;
					const char16_t C = *Read;
					if (C == u'<')
					{
						break;
					}
					if (C == 0)
					{
						return Fail(EMessage::ElementDataNotTerminated);
					}
					// A line break and all the whitespace after it become one space.
					Read = SkipWhitespace(Read);
					*Write++ = u' ';
				}
				char16_t* const Open = Read; // the "<" that ends the text
				*Write = 0;

				if (!State.Handler->OnElement(Name, Write == Text ? nullptr : Text, ReportedLine(State.LineNumber)))
				{
					return Fail(EMessage::UserAbortedOnElement);
				}
				if (!ReportAttributes(Count))
				{
					return nullptr;
				}
				State.ElementStack[State.StackIndex++] = Name;

				char16_t* Next;
				if (Open[1] == u'/')
				{
					Next = HandleClosingTag(Open + 1); // '</Name>'
				}
				else if (Open[1] == u'!' && Open[2] == u'-' && Open[3] == u'-')
				{
					Next = ReadComment(Open + 4); // '<!--'
					if (Next == nullptr)
					{
						return nullptr;
					}
				}
				else
				{
					Next = Open + 1; // the "<" is consumed; a start tag follows
				}
				return CheckCancel(Next);
			}

			// A closing tag whose "/" is at Slash.
			FASTXML_INLINE char16_t* HandleClosingTag(char16_t* Slash)
			{
				if (State.StackIndex == 0)
				{
					return Fail(EMessage::OpenCloseTagsNotMatched);
				}
				char16_t* const OpenName = State.ElementStack[--State.StackIndex];
				char16_t* ClosingName;
				char16_t* Next;
				if (Slash[1] == u'>')
				{
					ClosingName = OpenName; // '</>'
					Next = Slash + 2;
				}
				else
				{
					ClosingName = Slash + 1;
#if FASTXML_HAS_SSE2
					if constexpr (bSse2)
					{
						if (char16_t* const End = MatchClosingNameSse2(ClosingName, OpenName, Limit))
						{
							*End = 0;
							if (!State.Handler->OnElementClose(ClosingName))
							{
								return FailQuietly();
							}
							return End + 1;
						}
					}
#endif
					// The common case in one pass: the open name followed by ">".
					const char16_t* Open = OpenName;
					char16_t* Close = ClosingName;
					while (*Open != 0 && *Close == *Open)
					{
						++Open;
						++Close;
					}
					if (*Open == 0 && *Close == u'>')
					{
						*Close = 0;
						if (!State.Handler->OnElementClose(ClosingName))
						{
							return FailQuietly();
						}
						return Close + 1;
					}
					char16_t* End = FindCharOrEndScalar(Close, u'>');
					if (*End != 0)
					{
						*End++ = 0;
					}
					Next = End;
				}
				if (!NamesEqual(ClosingName, OpenName))
				{
					return Fail(EMessage::OpenCloseTagsNotMatched);
				}
				if (!State.Handler->OnElementClose(ClosingName))
				{
					return FailQuietly();
				}
				return Next;
			}

			// A comment whose text (after its leading spaces) follows "<!--" at At.
			char16_t* ReadComment(char16_t* At)
			{
				while (*At == u' ')
				{
					++At;
				}
				char16_t* const Text = At;
				// Once a search has reached the end of the text without finding "-->", no later
				// search can find one: the scan only writes NULs and compacts texts behind it.
				if (NoCommentEndFrom != nullptr && Text >= NoCommentEndFrom)
				{
					return Text;
				}
				char16_t* Dash = Text;
				for (;;)
				{
					Dash = FindCharOrEnd(Dash, u'-');
					if (*Dash == 0)
					{
						NoCommentEndFrom = Text;
						return Text; // no "-->": the text is read as markup
					}
					if (Dash[1] == u'-' && Dash[2] == u'>')
					{
						break;
					}
					++Dash;
				}
				*Dash = 0;
				if (!State.Handler->OnComment(Text))
				{
					return Fail(EMessage::UserAbortedOnComment);
				}
				return Dash + 3;
			}

			FFastXmlScanState& State;
			const ECharClass::Type* const Classes;
			// The text's terminating NUL, for the block scanner only.
			const char16_t* const Limit;
			const char16_t* NoCommentEndFrom = nullptr;
			bool bStopWithSuccess = false;
			// The attribute list of the start tag being read.
			char16_t* Attributes[MaxAttributeEntries];
		};
	}

	bool HasSse2Path()
	{
		return FASTXML_HAS_SSE2;
	}

	bool HasScanPath(EScanPath::Type Path)
	{
		return Path == EScanPath::Default || Path == EScanPath::Scalar || (Path == EScanPath::Sse2 && FASTXML_HAS_SSE2);
	}

	EScanPath::Type ResolveScanPath(EScanPath::Type Path)
	{
		return ResolveSse2(Path) ? EScanPath::Sse2 : EScanPath::Scalar;
	}

	const char* ScanPathName(EScanPath::Type Path)
	{
		static const char* const Names[EScanPath::Count] = {"Default", "Scalar", "Sse2", "Avx2", "Avx512"};
		return Path >= 0 && Path < EScanPath::Count ? Names[Path] : "?";
	}

	FText MakeMessage(EMessage::Type Message)
	{
		const FMessageEntry& Entry = MessageTable[Message];
		return FInternationalization::ForUseOnlyByLocMacroAndGraphNodeTextLiterals_CreateText(Entry.DefaultText, u"FastXml", Entry.Key);
	}

	void ConstructScanState(FFastXmlScanState* State, IFastXmlCallback* Handler, char16_t* Buffer, int64 TextLength, FFeedbackContext* Feedback)
	{
		State->Handler = Handler;
		State->Buffer = Buffer;
		State->TextLength = TextLength;
		State->Feedback = Feedback;
		new (&State->ErrorText) FText();
		FMemory::Memzero(State->CharClass, sizeof(State->CharClass));
		State->CharClass[0] = ECharClass::Terminator;
		State->CharClass[u' '] = ECharClass::Blank;
		State->CharClass[u'\t'] = ECharClass::Blank;
		State->CharClass[u'/'] = ECharClass::TagEnd;
		State->CharClass[u'>'] = ECharClass::TagEnd;
		State->CharClass[u'?'] = ECharClass::TagEnd;
		State->CharClass[u'\r'] = ECharClass::LineBreak;
		State->CharClass[u'\n'] = ECharClass::LineBreak;
		State->StackIndex = 0;
		State->LineNumber = 1;
		FMemory::Memzero(State->ElementStack, sizeof(State->ElementStack));
	}

	void DestructScanState(FFastXmlScanState* State)
	{
		State->ErrorText.~FText();
	}

	bool ScanMarkup(FFastXmlScanState& State, EScanPath::Type Path)
	{
		if (ResolveSse2(Path))
		{
			TFastXmlScanner<true> Scanner(State);
			return Scanner.Run();
		}
		TFastXmlScanner<false> Scanner(State);
		return Scanner.Run();
	}

	FProgress ScaleProgress(int64 Position, int64 TextLength)
	{
		int32 Shift = 0;
		while ((TextLength >> Shift) > MaxInt32)
		{
			++Shift;
		}
		return FProgress{IntCastChecked<int32>(Position >> Shift), IntCastChecked<int32>(TextLength >> Shift)};
	}

	int64 MeasureText(const char16_t* Text, EScanPath::Type Path)
	{
#if FASTXML_HAS_SSE2
		if (ResolveSse2(Path))
		{
			return MeasureTextSse2(Text);
		}
#endif
		(void)Path;
		return MeasureTextScalar(Text);
	}

	char16_t* FindTextStop(char16_t* At, const char16_t* Limit, EScanPath::Type Path)
	{
#if FASTXML_HAS_SSE2
		if (ResolveSse2(Path))
		{
			return FindTextStopSse2(At, Limit);
		}
#endif
		(void)Limit;
		(void)Path;
		return FindTextStopScalar(At);
	}

	char16_t* FindCharOrEnd(char16_t* At, const char16_t* Limit, char16_t Char, EScanPath::Type Path)
	{
#if FASTXML_HAS_SSE2
		if (ResolveSse2(Path))
		{
			return FindCharOrEndSse2(At, Limit, Char);
		}
#endif
		(void)Limit;
		(void)Path;
		return FindCharOrEndScalar(At, Char);
	}

	bool ParseXmlFile(IFastXmlCallback* Callback, const char16_t* XmlFilePath, char16_t* XmlFileContents, FFeedbackContext* FeedbackContext,
		bool bShowSlowTaskDialog, bool bShowCancelButton, FText& OutErrorMessage, int32& OutErrorLineNumber, EScanPath::Type Path)
	{
		// A handler is required; a null one is a programming error, reported before anything is read.
		CORE_CHECK(Callback != nullptr);

		FString LoadedText;
		char16_t* Text = nullptr;
		int64 TextLength = 0;

		if (XmlFilePath != nullptr && XmlFilePath[0] != 0)
		{
			if (!FPlatformFileManager::Get().GetPlatformFile().FileExists(XmlFilePath))
			{
				OutErrorMessage = MakeMessage(EMessage::FileNotFound);
				OutErrorLineNumber = 1;
				return false;
			}
			if (FeedbackContext != nullptr)
			{
				FeedbackContext->BeginSlowTask(MakeMessage(EMessage::LoadingXML), bShowSlowTaskDialog, false);
			}
			EMessage::Type LoadFailure = EMessage::Count;
			if (!FFileHelper::LoadFileToString(LoadedText, XmlFilePath, 0, 0))
			{
				LoadFailure = EMessage::ErrorReadingFile;
			}
			else if (LoadedText.Len() == 0)
			{
				LoadFailure = EMessage::LoadedXMLFileWasEmpty;
			}
			if (FeedbackContext != nullptr)
			{
				FeedbackContext->EndSlowTask();
			}
			if (LoadFailure != EMessage::Count)
			{
				OutErrorMessage = MakeMessage(LoadFailure);
				OutErrorLineNumber = 1;
				return false;
			}
			Text = LoadedText.GetCharArray().GetData();
			TextLength = LoadedText.Len();
		}
		else if (XmlFileContents != nullptr && XmlFileContents[0] != 0)
		{
			Text = XmlFileContents;
			TextLength = MeasureText(XmlFileContents, Path);
		}
		else
		{
			OutErrorMessage = MakeMessage(EMessage::NoFileNameOrContentsPassedIn);
			OutErrorLineNumber = 1;
			return false;
		}

		if (FeedbackContext != nullptr)
		{
			FeedbackContext->BeginSlowTask(MakeMessage(EMessage::ProcessingXML), bShowSlowTaskDialog, bShowCancelButton);
		}

		FFastXmlScanState* State =
			static_cast<FFastXmlScanState*>(FMemory::Malloc(sizeof(FFastXmlScanState), alignof(FFastXmlScanState) > 16 ? alignof(FFastXmlScanState) : 0));
		ConstructScanState(State, Callback, Text, TextLength, FeedbackContext);

		bool bResult = ScanMarkup(*State, Path);
		if (bResult && FeedbackContext != nullptr)
		{
			bResult = !FeedbackContext->ReceivedUserCancel();
		}
		OutErrorMessage = State->ErrorText;
		OutErrorLineNumber = ReportedLine(State->LineNumber);

		if (FeedbackContext != nullptr)
		{
			FeedbackContext->EndSlowTask();
		}
		DestructScanState(State);
		FMemory::Free(State);
		return bResult;
	}
}

bool FFastXml::ParseXmlFile(IFastXmlCallback* Callback, const char16_t* XmlFilePath, char16_t* XmlFileContents, FFeedbackContext* FeedbackContext,
	bool bShowSlowTaskDialog, bool bShowCancelButton, FText& OutErrorMessage, int32& OutErrorLineNumber)
{
	return FastXmlScanner::ParseXmlFile(Callback, XmlFilePath, XmlFileContents, FeedbackContext, bShowSlowTaskDialog, bShowCancelButton, OutErrorMessage,
		OutErrorLineNumber, FastXmlScanner::EScanPath::Default);
}
