#pragma once

// The rules of the document's preprocessing for one line at a time: indentation, declarations and
// comments. PreProcessInput applies them to a line array; the load applies them to its one text buffer,
// line by line, as it goes.

#include "CoreMinimal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace XmlFilePreprocess
{
	inline bool IsBlank(TCHAR Char)
	{
		return static_cast<uint16>(Char) <= 0x20;
	}

	// Whether the Count characters of Line from Index are Text (the caller keeps Index + Count within the line).
	inline bool MatchesAt(const TCHAR* Line, int32 Index, const TCHAR* Text, int32 Count)
	{
		for (int32 Offset = 0; Offset < Count; ++Offset)
		{
			if (Line[Index + Offset] != Text[Offset])
			{
				return false;
			}
		}
		return true;
	}

	// Index of the first Char in Line[From, To), or To when there is none. Reads nothing outside the range.
	inline int32 FindCharIn(const TCHAR* Line, int32 From, int32 To, TCHAR Char)
	{
#if defined(__SSE2__)
		const __m128i Wanted = _mm_set1_epi16(static_cast<short>(Char));
		for (; From + 8 <= To; From += 8)
		{
			const __m128i Block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Line + From));
			const int Mask = _mm_movemask_epi8(_mm_cmpeq_epi16(Block, Wanted));
			if (Mask != 0)
			{
				return From + __builtin_ctz(static_cast<unsigned>(Mask)) / 2;
			}
		}
#endif
		for (; From < To; ++From)
		{
			if (Line[From] == Char)
			{
				return From;
			}
		}
		return To;
	}

	// The number of blanks at the start of a line.
	inline int32 IndentationLength(const TCHAR* Chars, int32 Length)
	{
		int32 Count = 0;
		while (Count < Length && IsBlank(Chars[Count]))
		{
			++Count;
		}
		return Count;
	}

	// Whether Chars[0, Length) begins with Prefix (Count characters), ignoring letter case.
	inline bool StartsWithIgnoringCase(const TCHAR* Chars, int32 Length, const TCHAR* Prefix, int32 Count)
	{
		// Both prefixes used here begin with '<' and then a character that has no letter case ('!' or
		// '?'): other texts need no comparison.
		return Length >= Count && Chars[0] == Prefix[0] && Chars[1] == Prefix[1] && FGenericPlatformStricmp::Strnicmp(Chars, Prefix, static_cast<SIZE_T>(Count)) == 0;
	}

	// "<?xml" at Chars: the XML declaration or another instruction whose target begins with "xml".
	inline bool IsXmlInstructionAt(const TCHAR* Chars, int32 Length) { return StartsWithIgnoringCase(Chars, Length, u"<?xml", 5); }

	// "<!DOCTYPE" at Chars, in any letter case.
	inline bool IsDocumentTypeAt(const TCHAR* Chars, int32 Length) { return StartsWithIgnoringCase(Chars, Length, u"<!DOCTYPE", 9); }

	// A document type declaration read line by line from after its "<!DOCTYPE": it ends at the first
	// '>' that stands outside quotes (single or double) and outside the internal subset in '[' ... ']'.
	// In the subset, quoted strings and comments ("<!--" to "-->", both on one line) are passed over,
	// so a '>', ']' or quote inside them ends nothing. Quotes and comments may run over lines.
	struct FDocumentTypeScanner
	{
		TCHAR Quote = 0; // the open quote, or 0
		bool bInSubset = false;
		bool bInComment = false;

		// Index of the '>' that ends the declaration in Chars[From, Length), or -1 when it goes on
		// past the line.
		int32 ScanLine(const TCHAR* Chars, int32 From, int32 Length)
		{
			for (int32 Index = From; Index < Length; ++Index)
			{
				const TCHAR Char = Chars[Index];
				if (Quote != 0)
				{
					if (Char == Quote)
					{
						Quote = 0;
					}
				}
				else if (bInComment)
				{
					if (Char == u'-' && Index + 2 < Length && Chars[Index + 1] == u'-' && Chars[Index + 2] == u'>')
					{
						bInComment = false;
						Index += 2;
					}
				}
				else if (Char == u'"' || Char == u'\'')
				{
					Quote = Char;
				}
				else if (bInSubset)
				{
					if (Char == u']')
					{
						bInSubset = false;
					}
					else if (Char == u'<' && Index + 3 < Length && MatchesAt(Chars, Index + 1, u"!--", 3))
					{
						bInComment = true;
						Index += 3;
					}
				}
				else if (Char == u'[')
				{
					bInSubset = true;
				}
				else if (Char == u'>')
				{
					return Index;
				}
			}
			return -1;
		}
	};

	// The declaration step, fed one line at a time in order (indentation removed), before the comment
	// pass sees the line. What it removes from a line is always a prefix of it:
	// - an instruction that begins with "<?xml" (the XML declaration, "<?xml-stylesheet", ...), up to
	//   its "?>"; without a "?>" on the line the whole line goes;
	// - the document's one document type declaration, up to its closing '>' on this or a later line
	//   (the lines it covers go whole), when nothing but blanks comes before it in the document; any
	//   other "<!DOCTYPE" takes the rest of its line with it.
	// After each of them blanks are passed over and the next one may follow on the same line; the rest
	// of the line is read as usual.
	struct FDeclarationScanner
	{
		// A document type declaration is open past the end of the last line.
		bool bTypeOpen = false;
		// The document type declaration has been taken (it may still be open).
		bool bTypeSeen = false;
		// The line where it began, counted from 0.
		int32 TypeLine = -1;
		FDocumentTypeScanner Type;

		// The number of characters removed from the start of the line: 0 for most lines, Length for a
		// line that goes whole. bTypeMayStart: nothing but blanks comes before this line in the
		// document once preprocessed, and no comment is open (a caller passes false once it knows the
		// root has begun).
		int32 ScanLine(const TCHAR* Chars, int32 Length, int32 LineIndex, bool bTypeMayStart)
		{
			int32 From = 0;
			if (bTypeOpen)
			{
				const int32 End = Type.ScanLine(Chars, 0, Length);
				if (End < 0)
				{
					return Length;
				}
				bTypeOpen = false;
				From = SkipBlanks(Chars, End + 1, Length);
			}
			while (From < Length)
			{
				if (IsXmlInstructionAt(Chars + From, Length - From))
				{
					const int32 End = FindInstructionEnd(Chars, From + 5, Length);
					if (End < 0)
					{
						return Length;
					}
					From = SkipBlanks(Chars, End + 2, Length);
				}
				else if (IsDocumentTypeAt(Chars + From, Length - From))
				{
					if (!bTypeMayStart || bTypeSeen)
					{
						return Length;
					}
					bTypeSeen = true;
					TypeLine = LineIndex;
					Type = FDocumentTypeScanner();
					const int32 End = Type.ScanLine(Chars, From + 9, Length);
					if (End < 0)
					{
						bTypeOpen = true;
						return Length;
					}
					From = SkipBlanks(Chars, End + 1, Length);
				}
				else
				{
					break;
				}
			}
			return From;
		}

	private:
		static int32 SkipBlanks(const TCHAR* Chars, int32 From, int32 Length)
		{
			while (From < Length && IsBlank(Chars[From]))
			{
				++From;
			}
			return From;
		}

		// Index of the '?' of the first "?>" in Chars[From, Length), or -1.
		static int32 FindInstructionEnd(const TCHAR* Chars, int32 From, int32 Length)
		{
			for (int32 Index = FindCharIn(Chars, From, Length, u'?'); Index + 1 < Length; Index = FindCharIn(Chars, Index + 1, Length, u'?'))
			{
				if (Chars[Index + 1] == u'>')
				{
					return Index;
				}
			}
			return -1;
		}
	};

	// Index of the first "<!--" that starts in Line[From, Last], or -1 (the caller keeps Last + 3
	// within the line). Looks for the '!', which is rare, rather than the '<'.
	inline int32 FindCommentOpen(const TCHAR* Line, int32 From, int32 Last)
	{
		for (int32 Bang = From + 1; Bang <= Last + 1; ++Bang)
		{
			Bang = FindCharIn(Line, Bang, Last + 2, u'!');
			if (Bang > Last + 1)
			{
				return -1;
			}
			if (Line[Bang - 1] == u'<' && Line[Bang + 1] == u'-' && Line[Bang + 2] == u'-')
			{
				return Bang - 1;
			}
		}
		return -1;
	}

	// Index of the first "-->" that starts in Line[From, Last], or -1.
	inline int32 FindCommentClose(const TCHAR* Line, int32 From, int32 Last)
	{
		while (From <= Last)
		{
			From = FindCharIn(Line, From, Last + 1, u'-');
			if (From > Last)
			{
				return -1;
			}
			if (Line[From + 1] == u'-' && Line[From + 2] == u'>')
			{
				return From;
			}
			++From;
		}
		return -1;
	}

	// The comment pass, fed one line at a time in order (each line with its indentation and its
	// declarations removed). Each comment is blanked from its '<' to the '>' of the first "-->"
	// that starts at or after the opener's first dash, on the same line or a later one; a comment
	// still open at the end stays.
	struct FCommentScanner
	{
		bool bInComment = false;
		int32 CommentLine = -1;
		int32 CommentIndex = -1;
		// The opener's '<' in the caller's text, for callers that blank by address.
		const TCHAR* CommentStart = nullptr;

		// Calls Blank(FirstLine, LastLine, FirstIndex, LastIndex, First, Last) for each comment that
		// closes on this line; First and Last are the addresses of the comment's '<' and '>'.
		template <typename BlankType>
		void ScanLine(const TCHAR* Chars, int32 Length, int32 LineIndex, BlankType&& Blank)
		{
			if (Length == 3 && bInComment && MatchesAt(Chars, 0, u"-->", 3))
			{
				Blank(CommentLine, LineIndex, CommentIndex, 2, CommentStart, Chars + 2);
				bInComment = false;
			}
			// Lines of up to three characters are not searched. An opener may start up to four characters
			// before the end of the line. A terminator is looked for from the character after the opener's
			// '<' (so "<!-->" ends itself), or from the start of a later line, and may start up to three
			// characters before the end; a search that begins there already finds none.
			if (Length <= 3)
			{
				return;
			}
			int32 From = 0;
			while (true)
			{
				if (!bInComment)
				{
					const int32 Open = FindCommentOpen(Chars, From, Length - 4);
					if (Open < 0)
					{
						return;
					}
					bInComment = true;
					CommentLine = LineIndex;
					CommentIndex = Open;
					CommentStart = Chars + Open;
					From = Open + 1;
				}
				const int32 Last = From >= Length - 3 ? Length - 4 : Length - 3;
				const int32 Close = FindCommentClose(Chars, From, Last);
				if (Close < 0)
				{
					return;
				}
				Blank(CommentLine, LineIndex, CommentIndex, Close + 2, CommentStart, Chars + Close + 2);
				bInComment = false;
				From = Close + 3;
			}
		}
	};
}

namespace XmlFilePreprocess
{
	// Index of the first line end ('\r' or '\n') in Chars[From, Length), or Length. Sets bBang when a
	// '!' stands before it: a line without one opens no comment, so the comment pass may pass it over.
	// Sixteen units at a time, narrowed to bytes: a unit above 0x7F becomes 0x7F or 0x80, neither of
	// which is a line end or a '!'.
	inline int32 FindLineEnd(const TCHAR* Chars, int32 From, int32 Length, bool& bBang)
	{
#if defined(__SSE2__)
		const __m128i NewLine = _mm_set1_epi8('\n');
		const __m128i Return = _mm_set1_epi8('\r');
		const __m128i Exclamation = _mm_set1_epi8('!');
		unsigned Bangs = 0;
		for (; From + 16 <= Length; From += 16)
		{
			const __m128i Bytes = _mm_packs_epi16(
				_mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + From)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + From + 8)));
			const unsigned Mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(Bytes, NewLine), _mm_cmpeq_epi8(Bytes, Return))));
			const unsigned BlockBangs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Bytes, Exclamation)));
			if (Mask != 0)
			{
				const int Offset = __builtin_ctz(Mask);
				// Only the '!'s before the line end count.
				bBang = bBang || Bangs != 0 || (BlockBangs & ((1u << Offset) - 1)) != 0;
				return From + Offset;
			}
			Bangs |= BlockBangs;
		}
		bBang = bBang || Bangs != 0;
#endif
		while (From < Length && Chars[From] != u'\n' && Chars[From] != u'\r')
		{
			bBang = bBang || Chars[From] == u'!';
			++From;
		}
		return From;
	}

	inline int32 FindLineEnd(const TCHAR* Chars, int32 From, int32 Length)
	{
		bool bBang = false;
		return FindLineEnd(Chars, From, Length, bBang);
	}

	// Index of the first unit from From on that is not a blank of the indentation (one above 0x20, or a
	// line end), or Length.
	inline int32 SkipIndentation(const TCHAR* Chars, int32 From, int32 Length)
	{
#if defined(__SSE2__)
		const __m128i BlankLimit = _mm_set1_epi16(0x20);
		const __m128i NewLine = _mm_set1_epi16(u'\n');
		const __m128i Return = _mm_set1_epi16(u'\r');
		const __m128i Zero = _mm_setzero_si128();
		for (; From + 8 <= Length; From += 8)
		{
			const __m128i Block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars + From));
			const __m128i Blank = _mm_cmpeq_epi16(_mm_subs_epu16(Block, BlankLimit), Zero);
			const __m128i LineEnd = _mm_or_si128(_mm_cmpeq_epi16(Block, NewLine), _mm_cmpeq_epi16(Block, Return));
			const unsigned Mask = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(LineEnd, Blank))) & 0xFFFFu;
			if (Mask != 0)
			{
				return From + __builtin_ctz(Mask) / 2;
			}
		}
#endif
		while (From < Length && IsBlank(Chars[From]) && Chars[From] != u'\n' && Chars[From] != u'\r')
		{
			++From;
		}
		return From;
	}

	// The start of the line after the line end at End ("\r\n" is one line end), or Length.
	inline int32 NextLineStart(const TCHAR* Chars, int32 End, int32 Length)
	{
		if (End >= Length)
		{
			return Length;
		}
		return End + ((Chars[End] == u'\r' && End + 1 < Length && Chars[End + 1] == u'\n') ? 2 : 1);
	}
}
