// The rules of the streaming scanner, defined once and instantiated by every scan path: each of
// FastXmlScan*.cpp includes this file inside an anonymous namespace of FastXmlScanner, compiled for its
// own instruction set, after defining its block kernel K:
//
//   K::bBlocks    false for the scalar path, which uses none of the rest;
//   K::Short      blocks for names and whitespace, K::Long for texts, values and comments, and
//                 K::Attribute and K::ClosingName (one of the two) for the one-block forms. Each has
//                 Units (code units per block), FBlock, FHits, Load (unaligned), Eq (with a code unit
//                 or another block), Below (signed less-than a code unit), Or, and Bits (one bit per
//                 code unit, lowest first);
//   K::PopCount   of the bits of one block: a short one, or the one of K::ClosingName;
//   K::NulBits64  of the 64-byte aligned block at At: one bit per NUL among its 32 code units
//                 (FASTXML_NO_ADDRESS_CHECK, like the measurement that calls it);
//   K::CompactLong optional, with 64-unit long blocks: writes the units of a block that a mask keeps
//                 (see CompactTextBlocks); without it texts are compacted by a copy per line.
//
// A block is loaded only while it lies whole before Limit (the text's NUL); the rest is read code
// unit by code unit and stops at that NUL at the latest, so nothing at or after Limit + 1 is read.

// FASTXML_BYTES, when defined to 1 before the include, builds the rules over the bytes of a
// well-formed UTF-8 text instead (TUnit is then uint8): every character that the rules look at is
// ASCII, and a byte of a multi-byte sequence is never one, so the same steps find the same
// structure. The one step that passes a code unit unseen passes the character's code unit instead
// (see PassOneCodeUnit). The strings handed to the handler are decoded into a UTF-16 block as they
// are handed (see Hand), which may end in the text's own bytes behind the scan, so the start tags'
// names are kept apart (see KeepName). A byte kernel may have K::Widen32 (widens up to 32 bytes,
// telling which are from 0x80 up) and K::Copy32; without them strings are decoded and names copied
// byte by byte.
#ifndef FASTXML_BYTES
#define FASTXML_BYTES 0
#endif
#if FASTXML_BYTES
using TUnit = uint8;
#else
using TUnit = char16_t;
#endif

// The scan's steps are inlined into its one loop: they run once per token, and calls cost more
// than the steps themselves.
#define FASTXML_INLINE [[gnu::always_inline]] inline

constexpr int64 MaxInt32 = 0x7FFFFFFF;

// ---- Scalar searches -----------------------------------------------------------------------------

inline TUnit* FindTextStopScalar(TUnit* At)
{
	for (;;)
	{
		const TUnit C = *At;
		if (C == u'<' || C == 0 || C == u'\n' || C == u'\r')
		{
			return At;
		}
		++At;
	}
}

inline TUnit* FindCharOrEndScalar(TUnit* At, TUnit Char)
{
	for (;;)
	{
		const TUnit C = *At;
		if (C == Char || C == 0)
		{
			return At;
		}
		++At;
	}
}

inline int64 MeasureTextScalar(const TUnit* Text)
{
	const TUnit* At = Text;
	while (*At != 0)
	{
		++At;
	}
	return At - Text;
}

// ---- The document type declaration ----------------------------------------------------------------

// Whether "<!DOCTYPE" and a space, tab, carriage return or line feed stand at At. Letter case
// matters, and "<!DOCTYPE>" with no name is not one. The comparison stops at the first code unit
// that differs, so it never reads past the text's NUL.
inline bool IsDocTypeStart(const TUnit* At)
{
	const char16_t* const Keyword = u"<!DOCTYPE";
	for (int32 Index = 0; Keyword[Index] != 0; ++Index)
	{
		if (At[Index] != Keyword[Index])
		{
			return false;
		}
	}
	const TUnit After = At[9];
	return After == u' ' || After == u'\t' || After == u'\r' || After == u'\n';
}

// Passes code units up to and including the first occurrence of End (a NUL-terminated string of
// one to three code units), adding the line feeds passed to LineFeeds. Returns the code unit after
// it, or the text's NUL when End does not occur.
inline TUnit* PassBeyond(TUnit* At, const char16_t* End, int64& LineFeeds)
{
	for (;;)
	{
		const TUnit C = *At;
		if (C == 0)
		{
			return At;
		}
		if (C == End[0] && (End[1] == 0 || (At[1] == End[1] && (End[2] == 0 || At[2] == End[2]))))
		{
			while (*End != 0)
			{
				++At;
				++End;
			}
			return At;
		}
		LineFeeds += (C == u'\n');
		++At;
	}
}

// The document type declaration whose "<!DOCTYPE" is at At (see IsDocTypeStart). Its end is the
// first ">" outside quoted strings and outside the internal subset "[...]"; inside the subset,
// quoted strings, comments and processing instructions are passed whole, so that a ">", "]" or
// quotation mark within them ends nothing. Returns the code unit after the ">", or null when the
// text ends first, and adds the line feeds passed to LineFeeds. Nothing is written.
inline TUnit* SkipDocType(TUnit* At, int64& LineFeeds)
{
	bool bInSubset = false;
	At += 9;
	for (;;)
	{
		const TUnit C = *At;
		if (C == 0)
		{
			return nullptr;
		}
		++At;
		if (C == u'"' || C == u'\'')
		{
			const char16_t Quote[2] = {C, 0};
			At = PassBeyond(At, Quote, LineFeeds);
		}
		else if (C == u'\n')
		{
			++LineFeeds;
		}
		else if (!bInSubset)
		{
			if (C == u'>')
			{
				return At;
			}
			bInSubset = C == u'[';
		}
		else if (C == u']')
		{
			bInSubset = false;
		}
		else if (C == u'<' && At[0] == u'!' && At[1] == u'-' && At[2] == u'-')
		{
			At = PassBeyond(At + 3, u"-->", LineFeeds);
		}
		else if (C == u'<' && At[0] == u'?')
		{
			At = PassBeyond(At + 1, u"?>", LineFeeds);
		}
	}
}

// ---- Block searches ------------------------------------------------------------------------------

inline uint32 LowestBit(uint64 Bits)
{
	return static_cast<uint32>(__builtin_ctzll(Bits));
}

// Bits of the code units of B's block at At that are "<", NUL, CR or LF.
template <typename B>
FASTXML_INLINE uint64 TextStopBits(const TUnit* At)
{
	const typename B::FBlock V = B::Load(At);
	return B::Bits(B::Or(B::Or(B::Eq(V, u'<'), B::Eq(V, 0)), B::Or(B::Eq(V, u'\n'), B::Eq(V, u'\r'))));
}

// The first stop by long blocks; null when none is found before Limit, with At moved to the first
// code unit from which no long block fits.
template <typename K>
FASTXML_INLINE TUnit* FindTextStopLongBlocks(TUnit*& At, const TUnit* Limit)
{
	using L = typename K::Long;
	while (Limit - At >= L::Units)
	{
		if (const uint64 Bits = TextStopBits<L>(At))
		{
			return At + LowestBit(Bits);
		}
		At += L::Units;
	}
	return nullptr;
}

// The first stop by short blocks and code units, for the end of a search that no long block fits.
template <typename K>
FASTXML_INLINE TUnit* FindTextStopTail(TUnit* At, const TUnit* Limit)
{
	using S = typename K::Short;
	if (Limit - At >= S::Units)
	{
		if (const uint64 Bits = TextStopBits<S>(At))
		{
			return At + LowestBit(Bits);
		}
		At += S::Units;
	}
	return FindTextStopScalar(At);
}

template <typename K>
FASTXML_INLINE TUnit* FindTextStopBlocks(TUnit* At, const TUnit* Limit)
{
	if (TUnit* const Hit = FindTextStopLongBlocks<K>(At, Limit))
	{
		return Hit;
	}
	return FindTextStopTail<K>(At, Limit);
}

template <typename B>
FASTXML_INLINE uint64 CharOrNulBits(const TUnit* At, TUnit Char)
{
	const typename B::FBlock V = B::Load(At);
	return B::Bits(B::Or(B::Eq(V, Char), B::Eq(V, 0)));
}

// The first Char or NUL by long blocks; null when none is found before Limit, with At moved to the
// first code unit from which no long block fits.
template <typename K>
FASTXML_INLINE TUnit* FindCharOrEndLongBlocks(TUnit*& At, const TUnit* Limit, TUnit Char)
{
	using L = typename K::Long;
	while (Limit - At >= L::Units)
	{
		if (const uint64 Bits = CharOrNulBits<L>(At, Char))
		{
			return At + LowestBit(Bits);
		}
		At += L::Units;
	}
	return nullptr;
}

template <typename K>
FASTXML_INLINE TUnit* FindCharOrEndTail(TUnit* At, const TUnit* Limit, TUnit Char)
{
	using S = typename K::Short;
	if (Limit - At >= S::Units)
	{
		if (const uint64 Bits = CharOrNulBits<S>(At, Char))
		{
			return At + LowestBit(Bits);
		}
		At += S::Units;
	}
	return FindCharOrEndScalar(At, Char);
}

template <typename K>
FASTXML_INLINE TUnit* FindCharOrEndBlocks(TUnit* At, const TUnit* Limit, TUnit Char)
{
	if (TUnit* const Hit = FindCharOrEndLongBlocks<K>(At, Limit, Char))
	{
		return Hit;
	}
	return FindCharOrEndTail<K>(At, Limit, Char);
}

// The first code unit equal to one of four, by short blocks (names are short, so one block usually
// holds the whole name and its end).
template <typename K>
FASTXML_INLINE TUnit* FindFirstOf4Blocks(TUnit* At, const TUnit* Limit, TUnit A, TUnit B, TUnit C, TUnit D)
{
	using S = typename K::Short;
	while (Limit - At >= S::Units)
	{
		const typename S::FBlock V = S::Load(At);
		if (const uint64 Bits = S::Bits(S::Or(S::Or(S::Eq(V, A), S::Eq(V, B)), S::Or(S::Eq(V, C), S::Eq(V, D)))))
		{
			return At + LowestBit(Bits);
		}
		At += S::Units;
	}
	for (;;)
	{
		const TUnit Unit = *At;
		if (Unit == A || Unit == B || Unit == C || Unit == D)
		{
			return At;
		}
		++At;
	}
}

// Passes whitespace (space, tab, CR, LF) by short blocks and adds the line feeds passed to Line.
// The scalar tail is left to the caller's loop, which returns At when no block fits.
template <typename K>
FASTXML_INLINE TUnit* SkipWhitespaceBlocks(TUnit* At, const TUnit* Limit, int64& Line)
{
	using S = typename K::Short;
	constexpr uint64 All = S::Units == 64 ? ~uint64(0) : (uint64(1) << S::Units) - 1;
	while (Limit - At >= S::Units)
	{
		const typename S::FBlock V = S::Load(At);
		const typename S::FHits IsLf = S::Eq(V, u'\n');
		const uint64 Other = ~S::Bits(S::Or(S::Or(S::Eq(V, u' '), S::Eq(V, u'\t')), S::Or(IsLf, S::Eq(V, u'\r')))) & All;
		const uint64 LineFeeds = S::Bits(IsLf);
		if (Other != 0)
		{
			const uint32 Lane = LowestBit(Other);
			Line += K::PopCount(LineFeeds & ((uint64(1) << Lane) - 1));
			return At + Lane;
		}
		Line += K::PopCount(LineFeeds);
		At += S::Units;
	}
	return At;
}

// Whether the closing name at Close is OpenName followed by ">", decided from one block when it lies
// before Limit and OpenName is shorter than a block. Returns the ">" then, else null (and the caller
// compares code unit by code unit). With a match, the same block also gives the whitespace after
// the ">", which the scan passes next: OutNext is the first code unit after it when that lies in the
// block, with the line feeds passed in OutLineFeeds, else the code unit after the ">" and none.
template <typename K>
FASTXML_INLINE TUnit* MatchClosingNameBlocks(TUnit* Close, const TUnit* OpenName, const TUnit* Limit, TUnit*& OutNext, int64& OutLineFeeds)
{
	using L = typename K::ClosingName;
	if (Limit - Close < L::Units)
	{
		return nullptr;
	}
	// OpenName lies before Close, so its block lies before Limit too.
	const typename L::FBlock CloseBlock = L::Load(Close);
	const typename L::FBlock OpenBlock = L::Load(OpenName);
	const uint64 OpenEnd = L::Bits(L::Eq(OpenBlock, 0));
	if (OpenEnd == 0)
	{
		return nullptr;
	}
	const uint64 Equal = L::Bits(L::Eq(CloseBlock, OpenBlock));
	const uint32 Length = LowestBit(OpenEnd);
	const uint64 Before = (uint64(1) << Length) - 1;
	if ((Equal & Before) != Before || Close[Length] != u'>')
	{
		return nullptr;
	}
	constexpr uint64 All = L::Units == 64 ? ~uint64(0) : (uint64(1) << L::Units) - 1;
	const typename L::FHits IsLf = L::Eq(CloseBlock, u'\n');
	const uint64 Blank = L::Bits(L::Or(L::Or(L::Eq(CloseBlock, u' '), L::Eq(CloseBlock, u'\t')), L::Or(IsLf, L::Eq(CloseBlock, u'\r'))));
	// The code units after the ">" (Length is below the block's last unit, or OpenEnd had no bit).
	const uint64 AfterClose = ~((uint64(2) << Length) - 1);
	const uint64 Other = ~Blank & All & AfterClose;
	if (Other == 0)
	{
		OutNext = Close + Length + 1;
		OutLineFeeds = 0;
	}
	else
	{
		const uint32 Lane = LowestBit(Other);
		OutNext = Close + Lane;
		OutLineFeeds = K::PopCount(L::Bits(IsLf) & AfterClose & ((uint64(1) << Lane) - 1));
	}
	return Close + Length;
}

// The attribute 'Name="Value"' at At, when it lies whole in the long block from At: the name ends
// at an "=" that a quotation mark follows at once, and the value's closing quotation mark comes
// before any NUL. Returns the closing quotation mark's position and the name's end in OutNameEnd, or
// null for any other form, which the caller reads the general way. One load serves all three
// searches, so the attribute costs one round of block work instead of three.
template <typename K>
FASTXML_INLINE TUnit* FindSimpleAttributeBlocks(TUnit* At, const TUnit* Limit, TUnit*& OutNameEnd)
{
	using L = typename K::Attribute;
	if (Limit - At < L::Units)
	{
		return nullptr;
	}
	const typename L::FBlock V = L::Load(At);
	// Wider sets than the rules need, which only send more attributes to the general path: every
	// code unit below U+0021 or from U+8000 up (a signed compare) may end the name, and NUL or any
	// code unit from U+8000 up may end the value.
	const typename L::FHits Eq = L::Eq(V, u'=');
	const uint64 NameStops = L::Bits(L::Or(L::Below(V, 0x21), Eq));
	if (NameStops == 0)
	{
		return nullptr;
	}
	const uint32 NameEnd = LowestBit(NameStops);
	// 'Name="' with the opening quotation mark inside the block.
	if (NameEnd >= L::Units - 1)
	{
		return nullptr;
	}
	const uint64 EqualSigns = L::Bits(Eq);
	const uint64 Quotes = L::Bits(L::Eq(V, u'"'));
	if (((EqualSigns >> NameEnd) & 1) == 0 || ((Quotes >> (NameEnd + 1)) & 1) == 0)
	{
		return nullptr;
	}
	const uint64 Nuls = L::Bits(L::Below(V, 1));
	const uint64 After = (Quotes | Nuls) & ~((uint64(2) << (NameEnd + 1)) - 1);
	if (After == 0)
	{
		return nullptr;
	}
	const uint32 ValueEnd = LowestBit(After);
	if (((Quotes >> ValueEnd) & 1) == 0)
	{
		return nullptr;
	}
	OutNameEnd = At + NameEnd;
	return At + ValueEnd;
}

// The length by aligned 64-byte blocks once the text is aligned. The length is not known yet, so the
// block holding the NUL is read past the NUL, but never into another page than the NUL's: an aligned
// block never crosses a page. The code units after the NUL are never used. The address checker would
// count those bytes as a read past the block, so it skips this function; every other read of the scan
// is bounded by the length measured here.
template <typename K>
FASTXML_NO_ADDRESS_CHECK int64 MeasureTextBlocks(const TUnit* Text)
{
	const TUnit* At = Text;
	while ((reinterpret_cast<uintptr_t>(At) & 63) != 0)
	{
		if (*At == 0)
		{
			return At - Text;
		}
		++At;
	}
	for (;;)
	{
		if (const uint64 Bits = K::NulBits64(At))
		{
			return (At - Text) + LowestBit(Bits);
		}
		At += 64 / sizeof(TUnit);
	}
}

// ---- The scanner ---------------------------------------------------------------------------------

// One scan over State. K is the block kernel of the path (FScalarKernel for none); the rules
// are the same code on every path. With bWindow the scan reads one window of a streamed text
// (State.Window); the lines that only it has are marked "Window:".
template <typename K, bool bWindow = false>
class TFastXmlScanner
{
public:
#if FASTXML_BYTES
	// The UTF-8 text InBytes of State.TextLength bytes, whose handed strings are decoded into Out: room
	// for as many code units as the text has bytes, plus one, plus HandPadding. Out may end in the
	// text's own bytes (see FFileBytes): it never reaches the bytes from the scan's position on, but
	// it may reach those behind, so nothing behind is read again but from the names kept in Names
	// (room for as many bytes as the text has, plus one, plus 64).
	TFastXmlScanner(FFastXmlScanState& InState, TUnit* InBytes, char16_t* InOut, TUnit* InNames)
		: State(InState)
		, Classes(InState.CharClass)
		, Bytes(InBytes)
		, Limit(K::bBlocks ? InBytes + InState.TextLength : nullptr)
		, Out(InOut)
		, OutEnd(InOut + InState.TextLength + 1)
		, NamesTop(InNames)
		, NamesEnd(InNames + InState.TextLength + 1)
	{
	}
#else
	explicit TFastXmlScanner(FFastXmlScanState& InState)
		: State(InState)
		, Classes(InState.CharClass)
		, Limit(K::bBlocks ? InState.Buffer + InState.TextLength : nullptr)
	{
	}
#endif

	// Each kind of item is read at one place in the loop: every call site of the inlined steps is a
	// copy of them, and one copy of each keeps the loop small enough for the instruction cache.
	bool Run()
	{
		TUnit* At;
		if constexpr (bWindow)
		{
			At = Resume();
		}
		else
		{
			At = ReadProlog(TextStart());
		}
		if (At == nullptr)
		{
			return bStopWithSuccess;
		}
		for (;;)
		{
			if constexpr (bWindow)
			{
				// Window: every item starts in the window it is read in.
				if (At >= WindowStopAt())
				{
					SetResumePoint(FFastXmlWindow::Item, At);
					State.Window.bStopped = true;
					return true;
				}
				SetResumePoint(FFastXmlWindow::Item, At);
			}
			At = SkipWhitespace(At);
			const TUnit C = *At;
			if (C == 0)
			{
				if (ReachesWindowEnd(At))
				{
					return StopForMoreText() != nullptr;
				}
				return FinishAtEnd();
			}
			// Where the start tag's name or the closing tag's "/" is.
			TUnit* Item = At;
			bool bClosing = false;
			if (C == u'<')
			{
				const TUnit Next = At[1];
				if (Next == u'!')
				{
					if (At[2] == u'-' && At[3] == u'-')
					{
						At = ReadComment(At + 4); // '<!--...'
						if (At == nullptr)
						{
							return bStopWithSuccess;
						}
						continue;
					}
					Item = At + 1; // '<!DOCTYPE...', '<![CDATA[...'
				}
				else if (Next == u'?')
				{
					Item = At + 2; // '<?'
					if (*Item == u'?')
					{
						++Item;
					}
					else if (*Item == u'/')
					{
						bClosing = true;
					}
				}
				else
				{
					Item = At + 1;
					bClosing = *Item == u'/';
				}
			}
			else if (C == u'?')
			{
				Item = At + 1;
			}
			else if (C == u'/')
			{
				bClosing = true;
			}
			int64 Unused = 0;
			At = bClosing ? HandleClosingTag<false>(Item, Unused) : ReadStartTag(Item);
			if (At == nullptr)
			{
				return bStopWithSuccess;
			}
		}
	}

private:
	// What comes before the root: whitespace, comments, items that begin with "<?" (the declaration
	// and processing instructions) and one document type declaration, which is passed over without an
	// event. Each item but the document type is read as the loop in Run reads it. Returns the first
	// other item, or the end of the text, for that loop to read; the first code unit after an item
	// that left an element open; or null once the scan has stopped. Out of line, so that the loop in
	// Run stays as it is.
	[[gnu::noinline]] TUnit* ReadProlog(TUnit* At)
	{
		// Window: the items before the root may go on from a window in which the document type was
		// passed over.
		bool bDocTypeSkipped = bWindow && State.Window.bDocTypeSkipped;
		for (;;)
		{
			if constexpr (bWindow)
			{
				State.Window.bDocTypeSkipped = bDocTypeSkipped;
				SetResumePoint(FFastXmlWindow::Prolog, At);
			}
			At = SkipWhitespace(At);
			if (At[0] != u'<')
			{
				if (ReachesWindowEnd(At))
				{
					return StopForMoreText();
				}
				return At;
			}
			// Window: the item's first code units, "<!DOCTYPE" and the one after it, in the window.
			if (bWindow && WindowEnd() - At < 10 && !State.Window.bLast)
			{
				return StopForMoreText();
			}
			if (At[1] == u'!')
			{
				if (At[2] == u'-' && At[3] == u'-')
				{
					At = ReadComment(At + 4);
					if (At == nullptr)
					{
						return nullptr;
					}
					continue;
				}
				if (bDocTypeSkipped || !IsDocTypeStart(At))
				{
					return At; // read as an element "!..." by Run, as after the root
				}
				int64 LineFeeds = 0;
				At = SkipDocType(At, LineFeeds);
				if (At == nullptr && bWindow && !State.Window.bLast)
				{
					return StopForMoreText();
				}
				if (At == nullptr)
				{
					// The line stays the one where the declaration began.
					return Fail(EMessage::DocTypeNotTerminated);
				}
				State.LineNumber += LineFeeds;
				bDocTypeSkipped = true;
				continue;
			}
			if (At[1] != u'?' || At[2] == u'/')
			{
				return At;
			}
			TUnit* Item = At + 2; // '<?'
			if (*Item == u'?')
			{
				++Item;
			}
			At = ReadStartTag(Item);
			if (At == nullptr || State.StackIndex != 0)
			{
				return At;
			}
		}
	}

	// ---- The strings handed to the handler ----

	// The text's first code unit.
#if FASTXML_BYTES
	FASTXML_INLINE TUnit* TextStart() const { return Bytes; }
#else
	FASTXML_INLINE TUnit* TextStart() const { return State.Buffer; }
#endif

	// Code units that Hand may write past the end of a string (block stores); Out has this room after
	// the most that the strings can take.
	static constexpr int64 HandPadding = 64;

	// The string of the text from String up to End (where its NUL is or will be written) as the
	// handler gets it: the text itself, or with FASTXML_BYTES its UTF-8 decoded into the next room of
	// Out. Every string handed lies in bytes of the text that no other string handed takes, its NUL
	// included (a name closed again is handed as it was opened), and UTF-8 never takes fewer bytes
	// than UTF-16 takes code units, so Out holds them all. The bytes are read up to End only: a load
	// over the NUL that the scan has just written would wait for that store.
	FASTXML_INLINE const char16_t* Hand(const TUnit* String, const TUnit* End)
	{
#if FASTXML_BYTES
		char16_t* const Start = Out;
		char16_t* Write = Out;
		const uint8* Read = String;
		while (Read < End)
		{
			if constexpr (requires { K::Widen32; })
			{
				// Up to 32 bytes widened at a time, up to the first byte from 0x80 up.
				const int64 Left = End - Read;
				const uint32 Count = Left < 32 ? static_cast<uint32>(Left) : 32;
				const uint32 High = K::Widen32(Read, Count, Write);
				if (High == 0)
				{
					Read += Count;
					Write += Count;
					continue;
				}
				const uint32 Ascii = LowestBit(High);
				Read += Ascii;
				Write += Ascii;
			}
			const uint32 Lead = *Read;
			if (Lead < 0x80)
			{
				*Write++ = static_cast<char16_t>(Lead);
				++Read;
				continue;
			}
			uint32 Code;
			// The text was checked to be well-formed UTF-8; a three-byte form may also hold the
			// second half of a pair that PassOneCodeUnit left.
			if (Lead < 0xE0)
			{
				Code = ((Lead & 0x1F) << 6) | (Read[1] & 0x3F);
				Read += 2;
			}
			else if (Lead < 0xF0)
			{
				Code = ((Lead & 0x0F) << 12) | ((Read[1] & 0x3F) << 6) | (Read[2] & 0x3F);
				Read += 3;
			}
			else
			{
				Code = ((Lead & 0x07) << 18) | ((Read[1] & 0x3F) << 12) | ((Read[2] & 0x3F) << 6) | (Read[3] & 0x3F);
				Read += 4;
			}
			if (Code < 0x10000)
			{
				*Write++ = static_cast<char16_t>(Code);
			}
			else
			{
				Code -= 0x10000;
				*Write++ = static_cast<char16_t>(0xD800 + (Code >> 10));
				*Write++ = static_cast<char16_t>(0xDC00 + (Code & 0x3FF));
			}
		}
		*Write = 0;
		Out = Write + 1;
		CORE_CHECK(Out <= OutEnd);
		return Start;
#else
		(void)End;
		return String;
#endif
	}

#if FASTXML_BYTES
	// Copies the name from Name to End and a NUL to the top of the names kept, from where the rest of
	// the tag reads it and its closing tag is compared with it: the text's bytes behind the scan may
	// be taken by the strings handed. The copy stays while its element is open (see
	// HandleElementWithContent); every name kept lies in bytes of its own, so the room holds them all.
	// The name is handed here too, from the text, before the tag's NULs are written (see Hand), and
	// after it is copied: handing it may write over its first bytes.
	FASTXML_INLINE TUnit* KeepName(const TUnit* Name, const TUnit* End)
	{
		TUnit* const Kept = NamesTop;
		const int64 Length = End - Name;
		CORE_CHECK(Kept + Length < NamesEnd);
		bool bCopied = false;
		if constexpr (requires { K::Copy32; })
		{
			// A short name by one block: the text has its padding after its NUL, the names kept 64
			// bytes after their room.
			if (Length < 32)
			{
				K::Copy32(Name, Kept);
				bCopied = true;
			}
		}
		if (!bCopied)
		{
			FMemory::Memcpy(Kept, Name, static_cast<SIZE_T>(Length));
		}
		Kept[Length] = 0;
		HandedStartName = Out;
		Hand(Name, End);
		return Kept;
	}

	// Passes one code unit of the UTF-16 text at At (not its NUL): the whole sequence of a character
	// up to U+FFFF. Of a character beyond, which takes two code units, only the first is passed: its
	// last three bytes are rewritten to the three-byte form of the second code unit (a surrogate,
	// which Hand decodes as it is), and the scan goes on from there, as the UTF-16 scan goes on
	// from that second code unit.
	static uint8* PassOneCodeUnit(uint8* At)
	{
		const uint32 Lead = At[0];
		if (Lead < 0x80)
		{
			return At + 1;
		}
		if (Lead < 0xE0)
		{
			return At + 2;
		}
		if (Lead < 0xF0)
		{
			return At + 3;
		}
		const uint32 Code = ((Lead & 0x07) << 18) | ((At[1] & 0x3F) << 12) | ((At[2] & 0x3F) << 6) | (At[3] & 0x3F);
		const uint32 Second = 0xDC00 + ((Code - 0x10000) & 0x3FF);
		At[1] = static_cast<uint8>(0xE0 | (Second >> 12));
		At[2] = static_cast<uint8>(0x80 | ((Second >> 6) & 0x3F));
		At[3] = static_cast<uint8>(0x80 | (Second & 0x3F));
		return At + 1;
	}
#endif

	// The open element names, innermost last: with FASTXML_BYTES the names kept.
	FASTXML_INLINE TUnit** Stack()
	{
#if FASTXML_BYTES
		return ByteStack;
#else
		return State.ElementStack;
#endif
	}

	// The closing name, equal to that of the element being closed (Stack()[State.StackIndex]): with
	// FASTXML_BYTES that name as it was handed when the element opened.
	FASTXML_INLINE const char16_t* HandClosingName(const TUnit* ClosingName) const
	{
#if FASTXML_BYTES
		(void)ClosingName;
		return HandedNames[State.StackIndex];
#else
		return ClosingName;
#endif
	}

	// ---- Small helpers ----

	ECharClass::Type ClassOf(TUnit C) const
	{
		if constexpr (sizeof(TUnit) == 1)
		{
			return Classes[C];
		}
		else
		{
			return C < 256 ? Classes[C] : ECharClass::Other;
		}
	}

	bool IsWhitespace(TUnit C) const
	{
		const ECharClass::Type Class = ClassOf(C);
		return Class == ECharClass::Blank || Class == ECharClass::LineBreak;
	}

	// Ends a name: space, tab, ">" or the end of the text.
	bool EndsName(TUnit C) const
	{
		const ECharClass::Type Class = ClassOf(C);
		return Class == ECharClass::Blank || Class == ECharClass::Terminator || C == u'>';
	}

	// Passes whitespace and counts a line for each line feed.
	FASTXML_INLINE TUnit* SkipWhitespace(TUnit* At)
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
		if constexpr (K::bBlocks)
		{
			At = SkipWhitespaceBlocks<K>(At, Limit, State.LineNumber);
		}
		for (;;)
		{
			const TUnit C = *At;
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
	TUnit* FindNameEnd(TUnit* At) const
	{
		if constexpr (K::bBlocks)
		{
			return FindFirstOf4Blocks<K>(At, Limit, u' ', u'\t', u'>', 0);
		}
		for (;;)
		{
			const TUnit C = *At;
			// Every code unit that ends a name is at most ">".
			if (C <= u'>' && EndsName(C))
			{
				return At;
			}
			++At;
		}
	}

	// The first space, tab, "=" or NUL.
	TUnit* FindAttributeNameEnd(TUnit* At) const
	{
		if constexpr (K::bBlocks)
		{
			return FindFirstOf4Blocks<K>(At, Limit, u' ', u'\t', u'=', 0);
		}
		for (;;)
		{
			const TUnit C = *At;
			if (C <= u'=' && (C == u'=' || C == 0 || ClassOf(C) == ECharClass::Blank))
			{
				return At;
			}
			++At;
		}
	}

	TUnit* FindTextStop(TUnit* At) const
	{
		if constexpr (K::bBlocks)
		{
			return FindTextStopBlocks<K>(At, Limit);
		}
		return FindTextStopScalar(At);
	}

	TUnit* FindCharOrEnd(TUnit* At, TUnit Char) const
	{
		if constexpr (K::bBlocks)
		{
			return FindCharOrEndBlocks<K>(At, Limit, Char);
		}
		return FindCharOrEndScalar(At, Char);
	}

	TUnit* Fail(EMessage::Type Message)
	{
		State.ErrorText = MakeMessage(Message);
		return nullptr;
	}

	// A failure that leaves the error text empty.
	TUnit* FailQuietly() { return nullptr; }

	// ---- Windows of a streamed text ----

	// The window's positions in the scan's units. The byte scan reads a whole text, never a window.
#if FASTXML_BYTES
	static_assert(!bWindow, "the byte scan reads a whole text");
	FASTXML_INLINE const TUnit* WindowEnd() const { return nullptr; }
	FASTXML_INLINE const TUnit* WindowStopAt() const { return nullptr; }
	FASTXML_INLINE TUnit* WindowResumeAt() const { return nullptr; }
	FASTXML_INLINE void SetWindowResumeAt(TUnit* At) { (void)At; }
#else
	FASTXML_INLINE const TUnit* WindowEnd() const { return State.Window.End; }
	FASTXML_INLINE const TUnit* WindowStopAt() const { return State.Window.StopAt; }
	FASTXML_INLINE TUnit* WindowResumeAt() const { return State.Window.ResumeAt; }
	FASTXML_INLINE void SetWindowResumeAt(TUnit* At) { State.Window.ResumeAt = At; }
#endif

	// Whether At is the NUL that ends a window which is not the last: whatever the scan would decide
	// there depends on text that the window does not hold yet. These helpers are inlined at once so
	// that the whole-text scan, where they fold away, compiles to the same code as without them.
	FASTXML_INLINE bool ReachesWindowEnd(const TUnit* At) const
	{
		if constexpr (bWindow)
		{
			return At == WindowEnd() && !State.Window.bLast;
		}
		(void)At;
		return false;
	}

	// Notes where the scan can go on from in the next window, with the line and open elements there,
	// and whether the item there is read by ReadProlog.
	FASTXML_INLINE void SetResumePoint(FFastXmlWindow::EResume Kind, TUnit* At)
	{
		State.Window.bResumeInProlog = State.Window.bInProlog;
		State.Window.bResumeDocTypeSkipped = State.Window.bDocTypeSkipped;
		State.Window.ResumeKind = Kind;
		SetWindowResumeAt(At);
		State.Window.ResumeLine = State.LineNumber;
		State.Window.ResumeStackIndex = State.StackIndex;
	}

	// Stops the scan of a window that ends inside an item: it goes on from the last resume point.
	FASTXML_INLINE TUnit* StopForMoreText()
	{
		State.Window.bStopped = true;
		return nullptr;
	}

	// Goes on from the resume point of the window before; returns the top of the loop's position.
	// An item before the root goes on in ReadProlog, as long as it left no element open.
	TUnit* Resume()
	{
		TUnit* At = WindowResumeAt();
		const FFastXmlWindow::EResume Kind = State.Window.ResumeKind;
		State.Window.bInProlog = State.Window.bResumeInProlog || Kind == FFastXmlWindow::Prolog;
		State.Window.bDocTypeSkipped = State.Window.bResumeDocTypeSkipped;
		if (Kind == FFastXmlWindow::AfterText)
		{
			At = ReadAfterText(At);
		}
		else if (Kind == FFastXmlWindow::AfterSlash)
		{
			if (*At != 0)
			{
				++At;
			}
			At = CheckCancel(At);
		}
		if (At != nullptr && State.Window.bInProlog && State.StackIndex == 0)
		{
			At = ReadProlog(At);
		}
		State.Window.bInProlog = false;
		return At;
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
	TUnit* StopWithSuccess()
	{
		bStopWithSuccess = true;
		return nullptr;
	}

	FASTXML_INLINE TUnit* CheckCancel(TUnit* Next)
	{
		if (State.Feedback != nullptr && State.Feedback->ReceivedUserCancel())
		{
			return Fail(EMessage::UserAbortedOnFile);
		}
		return Next;
	}

	static bool IsDeclarationName(const TUnit* Name) { return Name[0] == u'x' && Name[1] == u'm' && Name[2] == u'l' && Name[3] == 0; }

	static bool NamesEqual(const TUnit* A, const TUnit* B)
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
	FASTXML_INLINE TUnit* ReadStartTag(TUnit* Name)
	{
		TUnit* const End = FindNameEnd(Name);
		const TUnit C = *End;
		if (C == 0)
		{
			if (ReachesWindowEnd(End))
			{
				return StopForMoreText();
			}
			return StopWithSuccess();
		}
		// The name as the rest of the tag reads it.
#if FASTXML_BYTES
		TUnit* const Kept = KeepName(Name, End);
		TUnit* const KeptEnd = Kept + (End - Name);
#else
		TUnit* const Kept = Name;
		TUnit* const KeptEnd = End;
#endif
		TUnit Kind = 0;
		if (C == u'>')
		{
			// '<Name>', '<Name/>' or '<Name?>': the code unit before the ">" gives the kind. An
			// empty name at the very start of the text has no code unit before it.
			Kind = u'>';
			if (End != TextStart() && (End[-1] == u'/' || End[-1] == u'?'))
			{
				Kind = End[-1];
			}
			*End = 0;
			// A copy of the element steps of its own for tags without attributes: their branches
			// (the attribute list above all) are predicted apart from those of tags with some.
			return HandleStartTag(Kind, Kept, KeptEnd, End + 1, false, 0);
		}
		*End = 0; // '<Name ...'
		int32 Count = 0;
		TUnit* const After = ReadAttributes(End + 1, Kind, Count);
		if (Kind == 0)
		{
			if (ReachesWindowEnd(After))
			{
				return StopForMoreText();
			}
			return After;
		}
		return HandleStartTag(Kind, Kept, KeptEnd, After, true, Count);
	}

	// The attribute list of a start tag, from At to its "/", ">" or "?>". Returns the position after
	// that end and sets Kind to "/", ">" or "?" and Count to the entries of the list; or, with Kind
	// left 0, what the scan goes on from: the end of the text, or null after a failure.
	FASTXML_INLINE TUnit* ReadAttributes(TUnit* At, TUnit& Kind, int32& Count)
	{
		for (;;)
		{
			if (*At == 0)
			{
				return At; // the end of the text
			}
			At = SkipWhitespace(At);
			TUnit C = *At;
			if (C == u'/' || C == u'>')
			{
				Kind = C;
				return At + 1;
			}
			if (C == u'?')
			{
				if (At[1] != u'>')
				{
					if (ReachesWindowEnd(At + 1))
					{
						return StopForMoreText();
					}
					return FailQuietly();
				}
				Kind = C;
				return At + 2;
			}
			if (Count == MaxAttributeEntries)
			{
				return Fail(EMessage::TooManyAttributes);
			}

			if constexpr (K::bBlocks)
			{
				TUnit* NameEnd;
				if (TUnit* const Close = FindSimpleAttributeBlocks<K>(At, Limit, NameEnd))
				{
#if FASTXML_BYTES
					// Handed before the NULs are written over the bytes that the decode loads. The
					// simple form holds no byte from 0x80 up (any such byte ends its name or value
					// above), so the attribute's block widened once holds both: the name from its
					// start, the value from its opening quotation mark on.
					if constexpr (requires { K::Widen32; })
					{
						const int64 NameLength = NameEnd - At;
						const int64 ValueEnd = Close - At;
						K::Widen32(At, 32, Out);
						HandedAttributes[Count] = Out;
						HandedAttributes[Count + 1] = Out + NameLength + 2;
						Out[NameLength] = 0;
						Out[ValueEnd] = 0;
						Out += ValueEnd + 1;
					}
					else
					{
						HandedAttributes[Count] = Hand(At, NameEnd);
						HandedAttributes[Count + 1] = Hand(NameEnd + 2, Close);
					}
#endif
					*NameEnd = 0;
					*Close = 0;
					Attributes[Count] = At;
					Attributes[Count + 1] = NameEnd + 2;
					Count += 2;
					At = Close + 1;
					continue;
				}
			}
			TUnit* AttributeName = At;
			At = FindAttributeNameEnd(At);
			C = *At;
			if (C == 0)
			{
				return At;
			}
#if FASTXML_BYTES
			TUnit* const AttributeNameEnd = At;
#endif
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
				TUnit* Value = At + 1;
				TUnit* Close = FindCharOrEnd(Value, C);
				if (*Close == 0)
				{
					if (ReachesWindowEnd(Close))
					{
						return StopForMoreText();
					}
					return Fail(EMessage::NoClosingQuoteForAttribute);
				}
				*Close = 0;
#if FASTXML_BYTES
				HandedAttributes[Count] = Hand(AttributeName, AttributeNameEnd);
				HandedAttributes[Count + 1] = Hand(Value, Close);
#endif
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
#if FASTXML_BYTES
			if (!State.Handler->OnAttribute(HandedAttributes[Index], HandedAttributes[Index + 1]))
#else
			if (!State.Handler->OnAttribute(Attributes[Index], Attributes[Index + 1]))
#endif
			{
				Fail(EMessage::UserAbortedOnAttribute);
				return false;
			}
		}
		return true;
	}

	// Reports a start tag of the given kind ("/", "?" or ">") whose markup ends before At and whose
	// name ends at NameEnd. bAttributeForm tells that the name ended at a space or tab rather than at
	// its ">".
	FASTXML_INLINE TUnit* HandleStartTag(TUnit Kind, TUnit* Name, TUnit* NameEnd, TUnit* At, bool bAttributeForm, int32 Count)
	{
		if (State.Feedback != nullptr)
		{
			// Window: progress by the bytes of the file read so far.
			const FProgress Progress = bWindow ? ScaleProgress(State.Window.ProgressBytes, State.Window.TotalBytes)
											   : ScaleProgress(At - TextStart(), State.TextLength);
			State.Feedback->UpdateProgress(Progress.Numerator, Progress.Denominator);
		}
		if (Kind != u'>')
		{
			return HandleEmptyElement(Kind, Name, At, bAttributeForm, Count);
		}
		return HandleElementWithContent(Name, NameEnd, At, Count);
	}

	// '<Name/>', '<Name .../>', '<?Name ...?>' and the declaration.
	FASTXML_INLINE TUnit* HandleEmptyElement(TUnit Kind, TUnit* Name, TUnit* At, bool bAttributeForm, int32 Count)
	{
		// The name is NUL-terminated by now; it is cut at its first "/" or "?".
#if FASTXML_BYTES
		TUnit* const NameEnd = FindCharOrEndScalar(Name, Kind); // a name kept, outside the text
#else
		TUnit* const NameEnd = FindCharOrEnd(Name, Kind);
#endif
		*NameEnd = 0;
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
#if FASTXML_BYTES
			// As handed with the start tag, cut as the name kept was: at the first Kind, a code unit
			// below 0x80 and so the first in either form.
			char16_t* const HandedName = HandedStartName;
			for (char16_t* Unit = HandedName; *Unit != 0; ++Unit)
			{
				if (*Unit == Kind)
				{
					*Unit = 0;
					break;
				}
			}
#else
			const char16_t* const HandedName = Hand(Name, NameEnd);
#endif
			if (!State.Handler->OnElement(HandedName, nullptr, ReportedLine(State.LineNumber)))
			{
				return Fail(EMessage::UserAbortedOnElement);
			}
			if (!ReportAttributes(Count))
			{
				return nullptr;
			}
			// Pushed and popped at once.
			Stack()[State.StackIndex] = Name;
			if (!State.Handler->OnElementClose(HandedName))
			{
				return FailQuietly();
			}
		}
		// After '<a .../' the code unit that follows stands for the ">" and is passed over,
		// unless the text ends there.
		if (Kind == u'/' && bAttributeForm && ReachesWindowEnd(At))
		{
			SetResumePoint(FFastXmlWindow::AfterSlash, At);
			return StopForMoreText();
		}
		if (Kind == u'/' && bAttributeForm && *At != 0)
		{
#if FASTXML_BYTES
			At = PassOneCodeUnit(At);
#else
			++At;
#endif
		}
		return CheckCancel(At);
	}

	// '<Name ...>' followed by the element's text up to the next "<".
	FASTXML_INLINE TUnit* HandleElementWithContent(TUnit* Name, TUnit* NameEnd, TUnit* At, int32 Count)
	{
		if (State.StackIndex >= FFastXmlScanState::MaxStackDepth)
		{
			return Fail(EMessage::ElementStackOverflow);
		}
		TUnit* const Text = SkipWhitespace(At);
		TUnit* Read = Text;
		TUnit* Write = Text;
		// No text, as after a start tag that children follow: no search.
		if (*Read != u'<')
		{
			if constexpr (bCompactsByBlocks)
			{
				CompactTextBlocks(Read, Write);
			}
			// What the blocks left: a text's end or its last code units.
			while (!bCompactsByBlocks || *Read != u'<')
			{
				TUnit* const Stop = FindTextStop(Read);
				if (Write != Read)
				{
					FMemory::Memmove(Write, Read, (Stop - Read) * sizeof(TUnit));
				}
				Write += Stop - Read;
				Read = Stop;
				const TUnit C = *Read;
				if (C == u'<')
				{
					break;
				}
				if (C == 0)
				{
					if (ReachesWindowEnd(Read))
					{
						return StopForMoreText();
					}
					return Fail(EMessage::ElementDataNotTerminated);
				}
				// A line break and all the whitespace after it become one space.
				Read = SkipWhitespace(Read);
				*Write++ = u' ';
			}
		}
		TUnit* const Open = Read; // the "<" that ends the text
		*Write = 0;

#if FASTXML_BYTES
		const char16_t* const HandedName = HandedStartName;
#else
		const char16_t* const HandedName = Hand(Name, NameEnd);
#endif
		if (!State.Handler->OnElement(HandedName, Write == Text ? nullptr : Hand(Text, Write), ReportedLine(State.LineNumber)))
		{
			return Fail(EMessage::UserAbortedOnElement);
		}
		if (!ReportAttributes(Count))
		{
			return nullptr;
		}
#if FASTXML_BYTES
		HandedNames[State.StackIndex] = HandedName;
		NamesTop = NameEnd + 1; // the name kept stays while the element is open
#endif
		Stack()[State.StackIndex++] = Name;
		if constexpr (bWindow)
		{
			return ReadAfterText(Open);
		}

		TUnit* Next;
		if (Open[1] == u'/')
		{
			int64 LineFeedsAfterClose = 0;
			Next = HandleClosingTag<true>(Open + 1, LineFeedsAfterClose); // '</Name>'
			return CheckCancelAfterClose(Next, LineFeedsAfterClose);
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

	static constexpr bool bCompactsByBlocks = requires { &K::CompactLong; };

	// The element text from Read (which is not whitespace) compacted by long blocks, as the copy per
	// line in HandleElementWithContent compacts it: in each run of whitespace, the first line break
	// becomes a space and what follows it in the run is dropped. Per block, Starts marks where runs
	// begin, First the first line break of each run (reached from the start over blanks by one add),
	// and a second add from the unit after First over the rest of the run gives what is dropped. A
	// run that is being dropped at the end of a block carries into the next one. Stops at the first
	// "<" or NUL, leaving Read on it; or where blocks no longer fit before the NUL, with a run that
	// was being dropped passed, for that loop to go on from. Line feeds are counted as passed.
	FASTXML_INLINE void CompactTextBlocks(TUnit*& Read, TUnit*& Write)
	{
		if constexpr (bCompactsByBlocks)
		{
			using L = typename K::Long;
			static_assert(L::Units == 64, "the masks of a text block are 64-bit words");
			uint64 Dropping = 0;
			for (;;)
			{
				if (Limit - Read < L::Units)
				{
					break;
				}
				const typename L::FBlock V = L::Load(Read);
				if (Write == Read && Dropping == 0)
				{
					// Nothing compacted yet: up to the first line break this is a search, and a text
					// without one (most are) ends with no write at all.
					const uint64 Any = TextStopBits<L>(Read);
					if (Any == 0)
					{
						Read += L::Units;
						Write = Read;
						continue;
					}
					const TUnit Stop = Read[LowestBit(Any)];
					if (Stop == u'<' || Stop == 0)
					{
						Read += LowestBit(Any);
						Write = Read;
						return;
					}
				}
				const uint64 Stops = L::Bits(L::Or(L::Eq(V, u'<'), L::Eq(V, 0)));
				const uint64 Text = Stops == 0 ? ~uint64(0) : (Stops & (0 - Stops)) - 1;
				const typename L::FHits IsLf = L::Eq(V, u'\n');
				const uint64 LineFeeds = L::Bits(IsLf) & Text;
				const uint64 Breaks = L::Bits(L::Or(IsLf, L::Eq(V, u'\r'))) & Text;
				const uint64 Blanks = L::Bits(L::Or(L::Eq(V, u' '), L::Eq(V, u'\t'))) & Text;
				const uint64 Ws = Blanks | Breaks;
				const uint64 Starts = Ws & ~((Ws << 1) | Dropping);
				const uint64 First = (((Blanks + (Starts & Blanks)) & ~Blanks) | Starts) & Breaks;
				const uint64 Dropped = Ws & ~(Ws + ((First << 1) | Dropping));
				State.LineNumber += K::PopCount(LineFeeds);
				if (Write != Read || (Dropped | First) != 0)
				{
					Write = K::CompactLong(V, Text & ~Dropped, First, Write);
				}
				else
				{
					Write += Stops == 0 ? L::Units : LowestBit(Stops);
				}
				if (Stops != 0)
				{
					Read += LowestBit(Stops);
					return;
				}
				Dropping = (Dropped | First) >> 63;
				Read += L::Units;
			}
			if (Dropping != 0)
			{
				Read = SkipWhitespace(Read);
			}
		}
	}

	// Window: what follows an element's text, from the "<" that ends it, as HandleElementWithContent
	// reads it (a closing tag, a comment or the next start tag), from a resume point of its own.
	FASTXML_INLINE TUnit* ReadAfterText(TUnit* Open)
	{
		SetResumePoint(FFastXmlWindow::AfterText, Open);
		if (Open + 3 >= WindowEnd() && !State.Window.bLast)
		{
			return StopForMoreText();
		}
		TUnit* Next;
		if (Open[1] == u'/')
		{
			int64 LineFeedsAfterClose = 0;
			Next = HandleClosingTag<true>(Open + 1, LineFeedsAfterClose); // '</Name>'
			if (State.Window.bStopped)
			{
				return nullptr; // the closing tag is read again in the next window
			}
			return CheckCancelAfterClose(Next, LineFeedsAfterClose);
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

	// After a closing tag that follows an element's text: the cancel query, then the line feeds of the
	// whitespace that a block match passed over, so that a cancel there reports the closing tag's
	// line, as the scan by code units (which passes that whitespace later) does.
	FASTXML_INLINE TUnit* CheckCancelAfterClose(TUnit* Next, int64 LineFeedsAfterClose)
	{
		Next = CheckCancel(Next);
		if (Next != nullptr)
		{
			State.LineNumber += LineFeedsAfterClose;
		}
		return Next;
	}

	// A closing tag whose "/" is at Slash. The line feeds that a block match passes after the ">" are
	// counted at once, or with bCancelQueryFollows left in OutLineFeeds for CheckCancelAfterClose.
	template <bool bCancelQueryFollows>
	FASTXML_INLINE TUnit* HandleClosingTag(TUnit* Slash, int64& OutLineFeeds)
	{
		if (State.StackIndex == 0)
		{
			return Fail(EMessage::OpenCloseTagsNotMatched);
		}
		TUnit* const OpenName = Stack()[--State.StackIndex];
#if FASTXML_BYTES
		NamesTop = OpenName; // read below, then free for the next name
#endif
		TUnit* ClosingName;
		TUnit* Next;
		if (Slash[1] == u'>')
		{
			ClosingName = OpenName; // '</>'
			Next = Slash + 2;
		}
		else
		{
			ClosingName = Slash + 1;
			if constexpr (K::bBlocks)
			{
				// Window: the block match counts the line feeds after the ">" ahead of the loop, so
				// whether it runs must not depend on where the window ends.
				if (bWindow && WindowEnd() - ClosingName < K::ClosingName::Units && !State.Window.bLast)
				{
					++State.StackIndex;
					return StopForMoreText();
				}
				TUnit* AfterBlank;
				int64 LineFeeds;
				if (TUnit* const End = MatchClosingNameBlocks<K>(ClosingName, OpenName, Limit, AfterBlank, LineFeeds))
				{
					*End = 0;
					if (!State.Handler->OnElementClose(HandClosingName(ClosingName)))
					{
						return FailQuietly();
					}
					// The whitespace that the scan passes next, as its loop would count it.
					if constexpr (bCancelQueryFollows)
					{
						OutLineFeeds = LineFeeds;
					}
					else
					{
						State.LineNumber += LineFeeds;
					}
					return AfterBlank;
				}
			}
			// The common case in one pass: the open name followed by ">".
			const TUnit* Open = OpenName;
			TUnit* Close = ClosingName;
			while (*Open != 0 && *Close == *Open)
			{
				++Open;
				++Close;
			}
			if (*Open == 0 && *Close == u'>')
			{
				*Close = 0;
				if (!State.Handler->OnElementClose(HandClosingName(ClosingName)))
				{
					return FailQuietly();
				}
				return Close + 1;
			}
			TUnit* End = FindCharOrEndScalar(Close, u'>');
			if (ReachesWindowEnd(End))
			{
				return StopForMoreText();
			}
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
		if (!State.Handler->OnElementClose(HandClosingName(ClosingName)))
		{
			return FailQuietly();
		}
		return Next;
	}

	// A comment whose text (after its leading spaces) follows "<!--" at At.
	TUnit* ReadComment(TUnit* At)
	{
		while (*At == u' ')
		{
			++At;
		}
		TUnit* const Text = At;
		// Once a search has reached the end of the text without finding "-->", no later
		// search can find one: the scan only writes NULs and compacts texts behind it.
		if (NoCommentEndFrom != nullptr && Text >= NoCommentEndFrom)
		{
			return Text;
		}
		TUnit* Dash = Text;
		for (;;)
		{
			Dash = FindCharOrEnd(Dash, u'-');
			if (*Dash == 0)
			{
				if (ReachesWindowEnd(Dash))
				{
					return StopForMoreText();
				}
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
		if (!State.Handler->OnComment(Hand(Text, Dash)))
		{
			return Fail(EMessage::UserAbortedOnComment);
		}
		return Dash + 3;
	}

	FFastXmlScanState& State;
	const ECharClass::Type* const Classes;
#if FASTXML_BYTES
	TUnit* const Bytes;
#endif
	// The text's terminating NUL, for the block scanner only.
	const TUnit* const Limit;
#if FASTXML_BYTES
	char16_t* Out;
	const char16_t* const OutEnd;
	TUnit* NamesTop;
	const TUnit* const NamesEnd;
	// The name of the start tag being read, as handed.
	char16_t* HandedStartName = nullptr;
	TUnit* ByteStack[FFastXmlScanState::MaxStackDepth];
	const char16_t* HandedNames[FFastXmlScanState::MaxStackDepth];
#endif
	const TUnit* NoCommentEndFrom = nullptr;
	bool bStopWithSuccess = false;
	// The attribute list of the start tag being read.
	TUnit* Attributes[MaxAttributeEntries];
#if FASTXML_BYTES
	// The same, as handed.
	const char16_t* HandedAttributes[MaxAttributeEntries];
#endif
};

// ---- The entry points of a path ------------------------------------------------------------------

#if FASTXML_BYTES

// The scan of the UTF-8 text Bytes (State.TextLength bytes and a NUL, then at least 64 bytes of
// room that may be read), handing strings decoded into Out, keeping names in Names (see
// TFastXmlScanner).
template <typename K>
bool ScanBytesWith(FFastXmlScanState& State, uint8* Bytes, char16_t* Out, uint8* Names)
{
	TFastXmlScanner<K> Scanner(State, Bytes, Out, Names);
	return Scanner.Run();
}

#else

template <typename K>
bool ScanMarkupWith(FFastXmlScanState& State)
{
	TFastXmlScanner<K> Scanner(State);
	return Scanner.Run();
}

template <typename K>
bool ScanWindowWith(FFastXmlScanState& State)
{
	TFastXmlScanner<K, true> Scanner(State);
	return Scanner.Run();
}

template <typename K>
int64 MeasureTextWith(const TUnit* Text)
{
	if constexpr (K::bBlocks)
	{
		return MeasureTextBlocks<K>(Text);
	}
	return MeasureTextScalar(Text);
}

template <typename K>
TUnit* FindTextStopWith(TUnit* At, const TUnit* Limit)
{
	if constexpr (K::bBlocks)
	{
		return FindTextStopBlocks<K>(At, Limit);
	}
	(void)Limit;
	return FindTextStopScalar(At);
}

template <typename K>
TUnit* FindCharOrEndWith(TUnit* At, const TUnit* Limit, TUnit Char)
{
	if constexpr (K::bBlocks)
	{
		return FindCharOrEndBlocks<K>(At, Limit, Char);
	}
	(void)Limit;
	return FindCharOrEndScalar(At, Char);
}

// ScanWindow is ScanWindowWith<K>, compiled in a translation unit of its own (FastXmlScanWindow*.cpp).
template <typename K>
constexpr FScanPathFunctions MakePathFunctions(bool (*ScanWindow)(FFastXmlScanState& State))
{
	return FScanPathFunctions{&ScanMarkupWith<K>, ScanWindow, &MeasureTextWith<K>, &FindTextStopWith<K>, &FindCharOrEndWith<K>};
}

#endif
