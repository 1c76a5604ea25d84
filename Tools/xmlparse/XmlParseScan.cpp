#include "XmlParseScan.h"

#include "XmlParseDocumentType.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace
{
	bool IsBlank(TCHAR C)
	{
		return C == u' ' || C == u'\t' || C == u'\n' || C == u'\r';
	}

	bool IsNameStart(TCHAR C)
	{
		return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || C == u'_' || C == u':' || C >= 0x80;
	}

	// XML's name characters (Unicode included), by code point.
	bool IsXmlNameStartChar(uint32 C)
	{
		return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_' || C == ':' || (C >= 0xC0 && C <= 0xD6) || (C >= 0xD8 && C <= 0xF6) ||
			(C >= 0xF8 && C <= 0x2FF) || (C >= 0x370 && C <= 0x37D) || (C >= 0x37F && C <= 0x1FFF) || (C >= 0x200C && C <= 0x200D) ||
			(C >= 0x2070 && C <= 0x218F) || (C >= 0x2C00 && C <= 0x2FEF) || (C >= 0x3001 && C <= 0xD7FF) || (C >= 0xF900 && C <= 0xFDCF) ||
			(C >= 0xFDF0 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0xEFFFF);
	}

	// The ASCII characters of names: 1 may begin one, 2 may only follow.
	constexpr struct FAsciiNames
	{
		uint8 Kind[128] = {};
		constexpr FAsciiNames()
		{
			for (int C = 'a'; C <= 'z'; ++C)
			{
				Kind[C] = 1;
				Kind[C - 'a' + 'A'] = 1;
			}
			Kind[static_cast<int>('_')] = 1;
			Kind[static_cast<int>(':')] = 1;
			for (int C = '0'; C <= '9'; ++C)
			{
				Kind[C] = 2;
			}
			Kind[static_cast<int>('-')] = 2;
			Kind[static_cast<int>('.')] = 2;
		}
	} AsciiNames;

	bool IsXmlNameChar(uint32 C)
	{
		return IsXmlNameStartChar(C) || C == '-' || C == '.' || (C >= '0' && C <= '9') || C == 0xB7 || (C >= 0x300 && C <= 0x36F) ||
			(C >= 0x203F && C <= 0x2040);
	}

	// True when the code units are one XML name: a name-start character, then name characters; a
	// surrogate pair counts as its code point, a lone surrogate is no name character.
	bool IsXmlName(const TCHAR* Chars, int64 Count)
	{
		if (Count <= 0)
		{
			return false;
		}
		for (int64 I = 0; I < Count; ++I)
		{
			uint32 C = Chars[I];
			if (C < 0x80)
			{
				const uint8 Kind = AsciiNames.Kind[C];
				if (Kind == 0 || (I == 0 && Kind != 1))
				{
					return false;
				}
				continue;
			}
			if (C >= 0xD800 && C <= 0xDBFF && I + 1 < Count && Chars[I + 1] >= 0xDC00 && Chars[I + 1] <= 0xDFFF)
			{
				C = 0x10000 + ((C - 0xD800) << 10) + (Chars[I + 1] - 0xDC00);
				++I;
			}
			else if (C >= 0xD800 && C <= 0xDFFF)
			{
				return false;
			}
			if (!(I == 0 ? IsXmlNameStartChar(C) : IsXmlNameChar(C)))
			{
				return false;
			}
		}
		return true;
	}

	// The characters that XML allows in a document (and so as the target of a numeric reference).
	bool IsXmlChar(uint32 C)
	{
		return C == 0x9 || C == 0xA || C == 0xD || (C >= 0x20 && C <= 0xD7FF) || (C >= 0xE000 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0x10FFFF);
	}

	// A code unit that may stand in a name, to find where a name in a reference ends (whether the
	// whole is a name is told apart).
	bool MayBeInName(TCHAR C)
	{
		return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9') || C == u'_' || C == u':' || C == u'-' || C == u'.' ||
			C >= 0x80;
	}

	bool IsPredefinedEntity(const TCHAR* Name, int64 Count)
	{
		const std::u16string_view View(Name, static_cast<SIZE_T>(Count));
		return View == u"lt" || View == u"gt" || View == u"amp" || View == u"apos" || View == u"quot";
	}

	TCHAR Lower(TCHAR C)
	{
		return (C >= u'A' && C <= u'Z') ? static_cast<TCHAR>(C - u'A' + u'a') : C;
	}

	std::string Utf8Of(const TCHAR* Chars, int64 Count)
	{
		return FString(static_cast<int32>(Count), Chars).ToUtf8();
	}

	// A shortened copy for a message.
	std::string Shorten(const std::u16string& Value)
	{
		constexpr SIZE_T Most = 40;
		const std::u16string Kept = Value.size() > Most ? Value.substr(0, Most) + u"..." : Value;
		return Utf8Of(Kept.data(), static_cast<int64>(Kept.size()));
	}

	// The value as standard XML reads it: the five named references and numeric ones. False when a
	// reference is not one of those (the document reader keeps such text as written).
	bool DecodeLikeXml(const std::u16string& Value, std::u16string& Out)
	{
		Out.clear();
		for (SIZE_T Index = 0; Index < Value.size(); ++Index)
		{
			if (Value[Index] != u'&')
			{
				Out += Value[Index];
				continue;
			}
			const SIZE_T Semicolon = Value.find(u';', Index);
			if (Semicolon == std::u16string::npos)
			{
				return false;
			}
			const std::u16string Name = Value.substr(Index + 1, Semicolon - Index - 1);
			if (Name == u"quot")
			{
				Out += u'"';
			}
			else if (Name == u"amp")
			{
				Out += u'&';
			}
			else if (Name == u"apos")
			{
				Out += u'\'';
			}
			else if (Name == u"lt")
			{
				Out += u'<';
			}
			else if (Name == u"gt")
			{
				Out += u'>';
			}
			else if (Name.size() >= 2 && Name[0] == u'#')
			{
				const bool bHex = Name[1] == u'x';
				uint32 CodePoint = 0;
				for (SIZE_T Digit = bHex ? 2 : 1; Digit < Name.size(); ++Digit)
				{
					const TCHAR C = Name[Digit];
					uint32 Value16 = 0;
					if (C >= u'0' && C <= u'9')
					{
						Value16 = C - u'0';
					}
					else if (bHex && Lower(C) >= u'a' && Lower(C) <= u'f')
					{
						Value16 = Lower(C) - u'a' + 10;
					}
					else
					{
						return false;
					}
					CodePoint = CodePoint * (bHex ? 16 : 10) + Value16;
					if (CodePoint > 0x10FFFF)
					{
						return false;
					}
				}
				if (CodePoint >= 0x10000)
				{
					Out += static_cast<TCHAR>(0xD800 + ((CodePoint - 0x10000) >> 10));
					Out += static_cast<TCHAR>(0xDC00 + ((CodePoint - 0x10000) & 0x3FF));
				}
				else
				{
					Out += static_cast<TCHAR>(CodePoint);
				}
			}
			else
			{
				return false;
			}
			Index = Semicolon;
		}
		return true;
	}

	struct FOpenElement
	{
		std::u16string Name;
		bool bText = false;
		bool bChild = false;
		int32 TextLine = 0;
		int32 Line = 0;
	};

	class FScanner
	{
	public:
		FScanner(const TCHAR* InText, int64 InLength, FScanResult& InResult, bool bInRecordMarkup)
			: Text(InText)
			, Length(InLength)
			, Result(InResult)
			, bRecordMarkup(bInRecordMarkup)
		{
		}

		void Run()
		{
			ScanCharacters();
			ScanDeclarationLines();
			ScanMarkup();
		}

	private:
		// Steps over one code unit, counting line ends as the document reader splits lines: "\r\n",
		// "\n" and "\r".
		void Step()
		{
			const TCHAR C = Text[Index++];
			if (C == u'\n' || (C == u'\r' && !(Index < Length && Text[Index] == u'\n')))
			{
				EndLine(C);
			}
		}

		// One more line of the text; the streaming reader counts it only for a line feed where it
		// skips blanks (bStreamCounts).
		void EndLine(TCHAR C)
		{
			++Line;
			if (bStreamCounts && C == u'\n')
			{
				++StreamLine;
				if (Result.StreamLineEnds.size() <= static_cast<SIZE_T>(StreamLine))
				{
					Result.StreamLineEnds.resize(static_cast<SIZE_T>(StreamLine) + 1, 0);
				}
			}
			Result.StreamLineEnds[static_cast<SIZE_T>(StreamLine)] = Line;
		}

		bool At(const char* Literal, bool bIgnoreCase = false) const
		{
			int64 At = Index;
			for (; *Literal; ++Literal, ++At)
			{
				if (At >= Length)
				{
					return false;
				}
				const TCHAR C = bIgnoreCase ? Lower(Text[At]) : Text[At];
				if (C != static_cast<TCHAR>(*Literal))
				{
					return false;
				}
			}
			return true;
		}

		// Moves to To, counting the line ends on the way.
		void AdvanceTo(int64 To)
		{
			for (; Index < To; ++Index)
			{
				const TCHAR C = Text[Index];
				if (C == u'\n' || (C == u'\r' && !(Index + 1 < Length && Text[Index + 1] == u'\n')))
				{
					EndLine(C);
				}
			}
		}

		// Moves to just after Literal, or to the end.
		void SkipPast(const char* Literal)
		{
			const int64 Size = static_cast<int64>(std::char_traits<char>::length(Literal));
			const TCHAR First = static_cast<TCHAR>(Literal[0]);
			int64 At = Index;
			for (;;)
			{
				while (At < Length && Text[At] != First)
				{
					++At;
				}
				if (At >= Length)
				{
					AdvanceTo(Length);
					return;
				}
				int64 Matched = 1;
				while (Matched < Size && At + Matched < Length && Text[At + Matched] == static_cast<TCHAR>(Literal[Matched]))
				{
					++Matched;
				}
				if (Matched == Size)
				{
					AdvanceTo(At + Size);
					return;
				}
				++At;
			}
		}

		void ScanCharacters()
		{
			int32 At = 1;
			for (int64 I = 0; I < Length; ++I)
			{
				const TCHAR C = Text[I];
				if (C < 0x20)
				{
					// Control characters: line ends, tab, NUL and those that XML forbids.
					if (C == u'\n' || (C == u'\r' && !(I + 1 < Length && Text[I + 1] == u'\n')))
					{
						++At;
					}
					else if (C == 0)
					{
						Result.Nuls.Add(At);
						Result.bNonBlank = true;
					}
					else if (C != u'\t' && C != u'\r')
					{
						Result.ForbiddenCharacters.Add(At);
						Result.bNonBlank = true;
					}
				}
				else if (C >= 0xFFFD)
				{
					(C == 0xFFFD ? Result.Replacements : Result.ForbiddenCharacters).Add(At);
					Result.bNonBlank = true;
				}
				else if (C != u' ')
				{
					Result.bNonBlank = true;
				}
			}
		}

		// The document reader removes a <?xml ...?> instruction and the first document type
		// declaration from their lines and reads on; a later line that begins, after its indentation,
		// with <!DOCTYPE in any letter case is emptied: whatever else stands on that line is lost.
		void ScanDeclarationLines()
		{
			int32 At = 1;
			int64 Start = 0;
			while (Start <= Length)
			{
				int64 End = Start;
				while (End < Length && Text[End] != u'\n' && Text[End] != u'\r')
				{
					++End;
				}
				CheckDeclarationLine(Start, End, At);
				if (End >= Length)
				{
					break;
				}
				Start = End + ((Text[End] == u'\r' && End + 1 < Length && Text[End + 1] == u'\n') ? 2 : 1);
				++At;
			}
		}

		void CheckDeclarationLine(int64 Start, int64 End, int32 At)
		{
			while (Start < End && (Text[Start] == u' ' || Text[Start] == u'\t'))
			{
				++Start;
			}
			const auto StartsWith = [&](const char* Prefix) {
				int64 I = Start;
				for (; *Prefix; ++Prefix, ++I)
				{
					if (I >= End || Lower(Text[I]) != static_cast<TCHAR>(*Prefix))
					{
						return false;
					}
				}
				return true;
			};
			int64 Rest = -1;
			if (StartsWith("<!doctype") && !bDocumentTypeLineSeen)
			{
				bDocumentTypeLineSeen = true;
			}
			else if (StartsWith("<!doctype"))
			{
				int32 Depth = 0;
				TCHAR Quote = 0;
				for (int64 I = Start; I < End; ++I)
				{
					const TCHAR C = Text[I];
					if (Quote)
					{
						Quote = C == Quote ? 0 : Quote;
					}
					else if (C == u'"' || C == u'\'')
					{
						Quote = C;
					}
					else if (C == u'[')
					{
						++Depth;
					}
					else if (C == u']')
					{
						--Depth;
					}
					else if (C == u'>' && Depth <= 0)
					{
						Rest = I + 1;
						break;
					}
				}
			}
			if (Rest < 0)
			{
				return;
			}
			// Comments that end on the line are dropped by the document reader wherever they stand:
			// only what follows them is lost with the line.
			for (;;)
			{
				while (Rest < End && IsBlank(Text[Rest]))
				{
					++Rest;
				}
				if (!(Rest + 3 < End && Text[Rest] == u'<' && Text[Rest + 1] == u'!' && Text[Rest + 2] == u'-' && Text[Rest + 3] == u'-'))
				{
					break;
				}
				int64 Close = Rest + 4;
				while (Close + 2 < End && !(Text[Close] == u'-' && Text[Close + 1] == u'-' && Text[Close + 2] == u'>'))
				{
					++Close;
				}
				if (Close + 2 >= End)
				{
					break;
				}
				Rest = Close + 3;
			}
			if (Rest >= End)
			{
				return;
			}
			std::string Name;
			if (Text[Rest] == u'<' && Rest + 1 < End && IsNameStart(Text[Rest + 1]))
			{
				int64 NameEnd = Rest + 1;
				while (NameEnd < End && !IsBlank(Text[NameEnd]) && Text[NameEnd] != u'>' && Text[NameEnd] != u'/')
				{
					++NameEnd;
				}
				Name = Utf8Of(Text + Rest + 1, NameEnd - Rest - 1);
			}
			Result.DeclarationLine.Add(At, Name);
		}

		void ScanMarkup()
		{
			std::vector<FOpenElement> Open;
			while (Index < Length)
			{
				bStreamCounts = false;
				if (Text[Index] != u'<')
				{
					ScanText(Open);
					continue;
				}
				const int64 Begin = Index;
				if (At("<!--"))
				{
					Result.Comments.Add(Line);
					ScanComment();
					Record(EMarkup::Comment, Begin);
				}
				else if (At("<![CDATA["))
				{
					Result.Cdata.Add(Line);
					SkipPast("]]>");
					Record(EMarkup::Cdata, Begin);
				}
				else if (At("<!doctype", true))
				{
					const int32 StartLine = Line;
					// The streaming reader skips one "<!DOCTYPE" and a blank before the root; any other it
					// reads as an element.
					const bool bStreamingSkips = At("<!DOCTYPE") && Index + 9 < Length && IsBlank(Text[Index + 9]) && Result.Elements == 0 && !Result.DocumentTypes;
					if (Result.Elements > 0 || Result.DocumentTypes)
					{
						Result.BadDocumentTypes.Add(StartLine, Result.BadDocumentTypes ? std::string() : "there may be only one, before the root element");
					}
					else if (const FDocumentTypeFault Fault = CheckDocumentType(Text, Length, Index, StartLine))
					{
						Result.BadDocumentTypes.Add(Fault.Line, Fault.What);
					}
					Result.DocumentTypes.Add(StartLine);
					if (!bStreamingSkips)
					{
						Result.StreamingElementDocumentTypes.Add(StartLine);
					}
					ScanDocumentType();
					if (Line > StartLine)
					{
						Result.LongDocumentTypes.Add(StartLine);
					}
					Record(EMarkup::DocumentType, Begin);
				}
				else if (At("<?"))
				{
					const int32 StartLine = Line;
					const int64 NameStart = Index + 2;
					int64 NameEnd = NameStart;
					while (NameEnd < Length && !IsBlank(Text[NameEnd]) && Text[NameEnd] != u'?')
					{
						++NameEnd;
					}
					const bool bDeclaration = NameEnd - NameStart == 3 && Text[NameStart] == u'x' && Text[NameStart + 1] == u'm' && Text[NameStart + 2] == u'l';
					if (!bDeclaration)
					{
						Result.Instructions.Add(StartLine, Result.Instructions ? std::string() : Utf8Of(Text + NameStart, NameEnd - NameStart));
						const std::string Fault = CheckInstruction(Text, Length, Index);
						if (!Fault.empty())
						{
							Result.BadInstructions.Add(StartLine, Result.BadInstructions ? std::string() : Fault);
						}
					}
					else
					{
						if (Index > (Text[0] == 0xFEFF ? 1 : 0))
						{
							Result.LateDeclarations.Add(StartLine);
						}
						const char* const Fault = DeclarationFault(NameEnd);
						if (Fault)
						{
							Result.BadDeclarations.Add(StartLine, Fault);
						}
					}
					SkipPast("?>");
					Record(bDeclaration ? EMarkup::Declaration : EMarkup::Instruction, Begin);
				}
				else if (At("</"))
				{
					const int32 CloseLine = Line;
					const int64 NameStart = Index + 2;
					int64 NameEnd = NameStart;
					while (NameEnd < Length && !IsBlank(Text[NameEnd]) && Text[NameEnd] != u'>')
					{
						++NameEnd;
					}
					SkipPast(">");
					Record(EMarkup::EndTag, Begin);
					if (!Open.empty())
					{
						const FOpenElement& Closed = Open.back();
						if (Closed.bText && Closed.bChild)
						{
							Result.MixedText.Add(
								Closed.TextLine, Result.MixedText ? std::string() : Utf8Of(Closed.Name.data(), static_cast<int64>(Closed.Name.size())));
						}
						const std::u16string_view CloseName(Text + NameStart, static_cast<SIZE_T>(NameEnd - NameStart));
						if (!Result.Mismatch && CloseName != Closed.Name)
						{
							Result.Mismatch.Line = CloseLine;
							Result.Mismatch.OpenLine = Closed.Line;
							Result.Mismatch.Open = Utf8Of(Closed.Name.data(), static_cast<int64>(Closed.Name.size()));
							Result.Mismatch.Close = Utf8Of(CloseName.data(), static_cast<int64>(CloseName.size()));
							Result.Mismatch.bSameIgnoringCase = CloseName.size() == Closed.Name.size() &&
								std::equal(CloseName.begin(), CloseName.end(), Closed.Name.begin(), [](TCHAR A, TCHAR B) {
									return Lower(A) == Lower(B);
								});
						}
						Open.pop_back();
					}
				}
				else if (At("<!"))
				{
					SkipPast(">");
					Record(EMarkup::Other, Begin);
				}
				else if (Index + 1 < Length && StartsTag(Text[Index + 1]))
				{
					Record(ScanStartTag(Open) ? EMarkup::EmptyTag : EMarkup::StartTag, Begin);
				}
				else
				{
					Result.StrayLessThans.Add(Line);
					ScanText(Open);
				}
			}
		}

		// What is wrong with the XML declaration whose pseudo-attributes begin at From: version,
		// then optionally encoding and standalone, in that order, each after a blank, with their
		// values' forms. Null when nothing.
		const char* DeclarationFault(int64 From) const
		{
			int64 I = From;
			const auto Blanks = [&] {
				const int64 Before = I;
				while (I < Length && IsBlank(Text[I]))
				{
					++I;
				}
				return I > Before;
			};
			const auto Word = [&](const char* Literal) {
				int64 J = I;
				for (; *Literal; ++Literal, ++J)
				{
					if (J >= Length || Text[J] != static_cast<TCHAR>(*Literal))
					{
						return false;
					}
				}
				I = J;
				return true;
			};
			// Reads ' = "VALUE"' and gives the value's bounds.
			const auto Value = [&](int64& Start, int64& End) {
				Blanks();
				if (!(I < Length && Text[I] == u'='))
				{
					return false;
				}
				++I;
				Blanks();
				if (!(I < Length && (Text[I] == u'"' || Text[I] == u'\'')))
				{
					return false;
				}
				const TCHAR Quote = Text[I++];
				Start = I;
				while (I < Length && Text[I] != Quote && Text[I] != u'<' && Text[I] != u'>')
				{
					++I;
				}
				if (!(I < Length && Text[I] == Quote))
				{
					return false;
				}
				End = I++;
				return true;
			};
			int64 Start = 0;
			int64 End = 0;
			bool bBlank = Blanks();
			if (!(bBlank && Word("version")))
			{
				return "it must begin with version";
			}
			if (!Value(Start, End))
			{
				return "the version has no quoted value";
			}
			bool bDigits = End - Start > 2 && Text[Start] == u'1' && Text[Start + 1] == u'.';
			for (int64 D = Start + 2; bDigits && D < End; ++D)
			{
				bDigits = Text[D] >= u'0' && Text[D] <= u'9';
			}
			if (!bDigits)
			{
				return "the version is not 1.N";
			}
			bBlank = Blanks();
			if (bBlank && Word("encoding"))
			{
				if (!Value(Start, End))
				{
					return "the encoding has no quoted value";
				}
				bool bName = End > Start && ((Text[Start] >= u'a' && Text[Start] <= u'z') || (Text[Start] >= u'A' && Text[Start] <= u'Z'));
				for (int64 D = Start + 1; bName && D < End; ++D)
				{
					const TCHAR C = Text[D];
					bName = (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9') || C == u'.' || C == u'_' || C == u'-';
				}
				if (!bName)
				{
					return "the encoding is no encoding name";
				}
				bBlank = Blanks();
			}
			if (bBlank && Word("standalone"))
			{
				if (!Value(Start, End))
				{
					return "standalone has no quoted value";
				}
				const std::u16string_view Standalone(Text + Start, static_cast<SIZE_T>(End - Start));
				if (Standalone != u"yes" && Standalone != u"no")
				{
					return "standalone is neither yes nor no";
				}
				Blanks();
			}
			if (!Word("?>"))
			{
				return "after version, encoding and standalone (in that order) it must end";
			}
			return nullptr;
		}

		// What may follow '<' in a start tag as the readers take it: a name character, even one
		// that may not begin a name (the name is checked apart).
		static bool StartsTag(TCHAR C)
		{
			return IsNameStart(C) || (C >= u'0' && C <= u'9') || C == u'-' || C == u'.';
		}

		// A comment, from its "<!--" to after its "-->": "--" may stand only in that end.
		void ScanComment()
		{
			AdvanceTo(Index + 4);
			int64 At = Index;
			while (At + 1 < Length && !(Text[At] == u'-' && Text[At + 1] == u'-'))
			{
				++At;
			}
			AdvanceTo(At);
			if (At + 1 >= Length)
			{
				AdvanceTo(Length);
				return;
			}
			if (!(At + 2 < Length && Text[At + 2] == u'>'))
			{
				Result.CommentHyphens.Add(Line);
			}
			SkipPast("-->");
		}

		// The document type declaration, to after its '>': the general entities that its internal
		// subset declares are noted, and whether entities may be declared where this scan cannot
		// see (an external subset, or a parameter entity reference in the internal one).
		void ScanDocumentType()
		{
			AdvanceTo(Index + 9); // "<!DOCTYPE"
			int32 Depth = 0;
			TCHAR Quote = 0;
			while (Index < Length)
			{
				if (!Quote && Depth > 0 && At("<!--"))
				{
					// A comment in the internal subset: its quotes and brackets are no markup.
					SkipPast("-->");
					continue;
				}
				const TCHAR C = Text[Index];
				if (Quote)
				{
					Step();
					Quote = C == Quote ? 0 : Quote;
					continue;
				}
				if (Depth > 0 && At("<!--"))
				{
					SkipPast("-->");
					continue;
				}
				if (Depth > 0 && At("<?"))
				{
					SkipPast("?>");
					continue;
				}
				if (Depth > 0 && At("<!ATTLIST"))
				{
					// A quoted string before the declaration's '>' is a default value. Only looked at here;
					// the walk below passes over the declaration as before.
					for (int64 At = Index; At < Length && Text[At] != u'>'; ++At)
					{
						if (Text[At] == u'"' || Text[At] == u'\'')
						{
							Result.AttributeDefaults.Add(Line);
							break;
						}
					}
				}
				if (Depth > 0 && At("<!ENTITY"))
				{
					AdvanceTo(Index + 8);
					while (Index < Length && IsBlank(Text[Index]))
					{
						Step();
					}
					// A parameter entity's declaration ("<!ENTITY % name") declares no general entity.
					const bool bParameter = Index < Length && Text[Index] == u'%';
					if (bParameter)
					{
						Step();
					}
					const int64 NameStart = Index;
					while (Index < Length && !IsBlank(Text[Index]) && Text[Index] != u'"' && Text[Index] != u'\'' && Text[Index] != u'>')
					{
						++Index;
					}
					if (!bParameter)
					{
						DeclaredEntities.emplace(Text + NameStart, static_cast<SIZE_T>(Index - NameStart));
					}
					continue;
				}
				if ((Depth > 0 && C == u'%') || (Depth == 0 && (At("SYSTEM") || At("PUBLIC"))))
				{
					bEntitiesUnknown = true;
				}
				Step();
				if (C == u'"' || C == u'\'')
				{
					Quote = C;
				}
				else if (C == u'[')
				{
					++Depth;
				}
				else if (C == u']')
				{
					--Depth;
				}
				else if (C == u'>' && Depth <= 0)
				{
					return;
				}
			}
		}

		// The reference that the '&' at I begins, on the current line: "&name;", "&#digits;" or
		// "&#xhex;", naming an entity that is predefined or declared, or a character that XML allows.
		// Gives where the reference ends (its ';'), or I when the '&' begins none. A reference holds
		// no line break.
		int64 CheckReference(int64 I)
		{
			int64 End = I + 1;
			if (End < Length && Text[End] == u'#')
			{
				++End;
				const bool bHex = End < Length && Text[End] == u'x';
				End += bHex ? 1 : 0;
				const int64 Digits = End;
				uint32 CodePoint = 0;
				for (; End < Length; ++End)
				{
					const TCHAR D = Lower(Text[End]);
					uint32 Digit = 0;
					if (D >= u'0' && D <= u'9')
					{
						Digit = D - u'0';
					}
					else if (bHex && D >= u'a' && D <= u'f')
					{
						Digit = D - u'a' + 10;
					}
					else
					{
						break;
					}
					// Kept above the largest code point, without overflow.
					CodePoint = std::min<uint32>(CodePoint * (bHex ? 16 : 10) + Digit, 0x110000);
				}
				if (End == Digits || End >= Length || Text[End] != u';')
				{
					Result.StrayAmpersands.Add(Line);
					return I;
				}
				if (!IsXmlChar(CodePoint))
				{
					Result.BadCharacterReferences.Add(Line, Result.BadCharacterReferences ? std::string() : Utf8Of(Text + I, End + 1 - I));
				}
				return End;
			}
			while (End < Length && MayBeInName(Text[End]))
			{
				++End;
			}
			if (End >= Length || Text[End] != u';' || !IsXmlName(Text + I + 1, End - I - 1))
			{
				Result.StrayAmpersands.Add(Line);
				return I;
			}
			if (!IsPredefinedEntity(Text + I + 1, End - I - 1))
			{
				// Declared (or maybe declared, where the scan cannot see) by the document type, which
				// both readers skip: neither expands it. Otherwise it is declared nowhere.
				FScanFinding& Finding = bEntitiesUnknown || DeclaredEntities.contains(std::u16string(Text + I + 1, static_cast<SIZE_T>(End - I - 1)))
					? Result.DocumentTypeEntities
					: Result.UndeclaredEntities;
				Finding.Add(Line, Finding ? std::string() : Utf8Of(Text + I + 1, End - I - 1));
			}
			return End;
		}

		// Text up to the next '<' (a '<' that starts no markup is text too), in one pass: where its
		// first word stands, its references and its first '>'.
		void ScanText(std::vector<FOpenElement>& Open)
		{
			bStreamCounts = true;
			const int64 First = Index;
			if (Index == 0 && Text[0] == 0xFEFF)
			{
				// A byte-order mark the decoder kept is no text.
				++Index;
			}
			bool bWord = false;
			while (Index < Length && (Index == First || Text[Index] != u'<'))
			{
				const TCHAR C = Text[Index];
				if (!bWord && !IsBlank(C))
				{
					bWord = true;
					NoteText(Open);
				}
				if (C == u'&')
				{
					Index = CheckReference(Index) + 1;
					continue;
				}
				if (C == u'>' && !Result.GreaterInText)
				{
					Result.GreaterInText.Add(Line);
				}
				Step();
			}
		}

		// A text's first word, at the current line.
		void NoteText(std::vector<FOpenElement>& Open)
		{
			if (Open.empty())
			{
				(Result.Elements > 0 ? Result.TextAfterRoot : Result.TextBeforeRoot).Add(Line);
				return;
			}
			FOpenElement& Current = Open.back();
			if (!Current.bText)
			{
				Current.bText = true;
				Current.TextLine = Line;
			}
			if (Current.bChild)
			{
				Result.TextAfterChild.Add(Line, Result.TextAfterChild ? std::string() : Utf8Of(Current.Name.data(), static_cast<int64>(Current.Name.size())));
			}
		}

		// Returns whether the tag closes itself ("/>").
		bool ScanStartTag(std::vector<FOpenElement>& Open)
		{
			++Result.Elements;
			Result.StartTags.push_back(Index);
			Result.StartTagLines.push_back(Line);
			const int32 TagLine = Line;
			++Index; // '<'
			const int64 NameStart = Index;
			while (Index < Length && !IsBlank(Text[Index]) && Text[Index] != u'>' && Text[Index] != u'/')
			{
				++Index; // a name holds no line break
			}
			FOpenElement Element;
			Element.Name.assign(Text + NameStart, Text + Index);
			Element.Line = TagLine;
			CheckName(u"element", NameStart, Index, TagLine);
			const bool bNameLineBreak = Index < Length && (Text[Index] == u'\n' || Text[Index] == u'\r');
			if (!Open.empty())
			{
				Open.back().bChild = true;
			}
			else if (Result.Elements > 1)
			{
				Result.ExtraRoots.Add(TagLine, Result.ExtraRoots ? std::string() : Utf8Of(Element.Name.data(), static_cast<int64>(Element.Name.size())));
			}
			AttributeNames.clear();
			bool bSelfClosing = false;
			while (Index < Length && Text[Index] != u'>')
			{
				const TCHAR C = Text[Index];
				if (IsBlank(C) || C == u'=')
				{
					// Blanks, or a lone '='.
					bStreamCounts = true;
					Step();
					bStreamCounts = false;
					continue;
				}
				if (C == u'/')
				{
					bSelfClosing = true;
					Step();
					continue;
				}
				bSelfClosing = false;
				if (C == u'"' || C == u'\'')
				{
					// A value without a name.
					ScanAttributeValue(std::u16string_view());
					continue;
				}
				const int64 AttributeStart = Index;
				while (Index < Length && !IsBlank(Text[Index]) && Text[Index] != u'=' && Text[Index] != u'>' && Text[Index] != u'"' &&
					Text[Index] != u'\'' && !(Text[Index] == u'/' && Index + 1 < Length && Text[Index + 1] == u'>'))
				{
					++Index;
				}
				const std::u16string_view Name(Text + AttributeStart, static_cast<SIZE_T>(Index - AttributeStart));
				CheckName(u"attribute", AttributeStart, Index, Line);
				CheckRepeated(Name, Element.Name);
				int64 After = Index;
				while (After < Length && IsBlank(Text[After]))
				{
					++After;
				}
				if (After >= Length || Text[After] != u'=')
				{
					continue;
				}
				const int32 NameLine = Line;
				bool bBlankAround = After > Index;
				AdvanceTo(After + 1);
				while (Index < Length && IsBlank(Text[Index]))
				{
					bBlankAround = true;
					Step();
				}
				if (bBlankAround)
				{
					Result.BlanksAroundEquals.Add(NameLine, Result.BlanksAroundEquals ? std::string() : Utf8Of(Name.data(), static_cast<int64>(Name.size())));
				}
				if (Index < Length && (Text[Index] == u'"' || Text[Index] == u'\''))
				{
					ScanAttributeValue(Name);
				}
				else
				{
					// An unquoted value, up to a blank or the end of the tag.
					while (Index < Length && !IsBlank(Text[Index]) && Text[Index] != u'>' &&
						!(Text[Index] == u'/' && Index + 1 < Length && Text[Index + 1] == u'>'))
					{
						Step();
					}
				}
			}
			if (Index < Length)
			{
				Step(); // '>'
			}
			if (!bSelfClosing)
			{
				if (bNameLineBreak)
				{
					Result.NameLineBreaks.Add(TagLine, Result.NameLineBreaks ? std::string() : Utf8Of(Element.Name.data(), static_cast<int64>(Element.Name.size())));
				}
				Open.push_back(std::move(Element));
			}
			return bSelfClosing;
		}

		// A quoted value from its opening quote to after its closing one (or the end of the text).
		void ScanAttributeValue(std::u16string_view Name)
		{
			const TCHAR Quote = Text[Index];
			const int32 ValueLine = Line;
			Step();
			const int64 ValueStart = Index;
			bool bReference = false;
			bool bBlank = false;
			while (Index < Length && Text[Index] != Quote)
			{
				const TCHAR C = Text[Index];
				if (C == u'&')
				{
					bReference = true;
					Index = CheckReference(Index) + 1;
					continue;
				}
				if (C == u'<')
				{
					Result.LessThanInValues.Add(Line);
				}
				bBlank = bBlank || C == u' ' || C == u'\t';
				Step();
			}
			if (Quote == u'\'' && bBlank && !Name.empty() && !Result.SingleQuotedBlanks)
			{
				Result.SingleQuotedBlanks.Add(ValueLine, Utf8Of(Name.data(), static_cast<int64>(Name.size())));
			}
			if (Line > ValueLine && !Name.empty())
			{
				Result.MultiLineValues.Add(ValueLine, Result.MultiLineValues ? std::string() : Utf8Of(Name.data(), static_cast<int64>(Name.size())));
			}
			if (bReference)
			{
				CheckAttributeValue(std::u16string(Text + ValueStart, Text + Index), ValueLine);
			}
			if (Index < Length)
			{
				Step();
			}
		}

		void CheckName(const char16_t* Kind, int64 From, int64 To, int32 At)
		{
			if (!IsXmlName(Text + From, To - From))
			{
				std::u16string Detail(Kind);
				Detail += u' ';
				Detail.append(Text + From, Text + To);
				Result.BadNames.Add(At, Result.BadNames ? std::string() : Utf8Of(Detail.data(), static_cast<int64>(Detail.size())));
			}
		}

		// A name seen before in the same start tag. Few attributes are compared in turn; many, in a set,
		// so that a tag of a great many attributes takes no quadratic time.
		void CheckRepeated(std::u16string_view Name, const std::u16string& Tag)
		{
			constexpr SIZE_T Few = 16;
			bool bRepeated = false;
			if (AttributeNames.size() < Few)
			{
				bRepeated = std::find(AttributeNames.begin(), AttributeNames.end(), Name) != AttributeNames.end();
			}
			else
			{
				if (AttributeNames.size() == Few)
				{
					AttributeSet.clear();
					AttributeSet.insert(AttributeNames.begin(), AttributeNames.end());
				}
				bRepeated = !AttributeSet.insert(Name).second;
			}
			AttributeNames.push_back(Name);
			if (bRepeated)
			{
				std::u16string Detail(Name);
				Detail += u" of <";
				Detail += Tag;
				Detail += u'>';
				Result.RepeatedAttributes.Add(Line, Result.RepeatedAttributes ? std::string() : Utf8Of(Detail.data(), static_cast<int64>(Detail.size())));
			}
		}

		void CheckAttributeValue(const std::u16string& Raw, int32 At)
		{
			if (Raw.find(u'&') == std::u16string::npos)
			{
				return;
			}
			const std::u16string Read = DecodeLikeDocumentReader(Raw);
			std::u16string Meant;
			if (!DecodeLikeXml(Raw, Meant) || Meant != Read)
			{
				Result.References.Add(At, Shorten(Raw) + " -> " + Shorten(EscapeLikeSave(Read)));
			}
		}

		void Record(EMarkup::Type Kind, int64 Begin)
		{
			if (bRecordMarkup)
			{
				Result.Markup.push_back({Kind, Begin, Index});
			}
		}

		const TCHAR* Text;
		int64 Length;
		FScanResult& Result;
		bool bRecordMarkup;
		int64 Index = 0;
		int32 Line = 1;
		// A line beginning with <!DOCTYPE has been met (the document reader skips the first one).
		bool bDocumentTypeLineSeen = false;
		int32 StreamLine = 1;
		bool bStreamCounts = false;
		std::unordered_set<std::u16string> DeclaredEntities;
		bool bEntitiesUnknown = false;
		// The attribute names of the current start tag (views into the text).
		std::vector<std::u16string_view> AttributeNames;
		std::unordered_set<std::u16string_view> AttributeSet;
	};

	// One pass, left to right, into a new string: replacing in place would move the rest of the
	// value once for every reference, quadratic in a value made of many of them.
	void ReplaceAll(std::u16string& Value, const std::u16string& From, const std::u16string& To)
	{
		SIZE_T At = Value.find(From);
		if (At == std::u16string::npos)
		{
			return;
		}
		std::u16string Out;
		Out.reserve(Value.size());
		SIZE_T Done = 0;
		for (; At != std::u16string::npos; At = Value.find(From, Done))
		{
			Out.append(Value, Done, At - Done);
			Out += To;
			Done = At + From.size();
		}
		Out.append(Value, Done, std::u16string::npos);
		Value = std::move(Out);
	}
}

bool IsXmlNameText(const TCHAR* Chars, int64 Count)
{
	return IsXmlName(Chars, Count);
}

FScanResult ScanText(const TCHAR* Text, int64 Length, bool bRecordMarkup)
{
	FScanResult Result;
	if (Text && Length > 0)
	{
		FScanner(Text, Length, Result, bRecordMarkup).Run();
	}
	return Result;
}

bool ReadStartTag(const TCHAR* Text, int64 Length, int64 Offset, std::u16string& Name, std::vector<FFileAttribute>& Attributes, int64& RawEnd)
{
	Name.clear();
	Attributes.clear();
	int64 Index = Offset + 1;
	while (Index < Length && !IsBlank(Text[Index]) && Text[Index] != u'>' && Text[Index] != u'/')
	{
		++Index;
	}
	Name.assign(Text + Offset + 1, Text + Index);
	const auto SkipBlanks = [&] {
		while (Index < Length && IsBlank(Text[Index]))
		{
			++Index;
		}
	};
	const auto ReadQuoted = [&](std::u16string& Out) {
		const TCHAR Quote = Text[Index++];
		const int64 Start = Index;
		while (Index < Length && Text[Index] != Quote)
		{
			++Index;
		}
		Out.assign(Text + Start, Text + Index);
		if (Index < Length)
		{
			++Index;
		}
	};
	bool bRegular = true;
	for (;;)
	{
		SkipBlanks();
		RawEnd = Index;
		if (Index >= Length || Text[Index] == u'>' || (Text[Index] == u'/' && Index + 1 < Length && Text[Index + 1] == u'>'))
		{
			return bRegular;
		}
		if (Text[Index] == u'"' || Text[Index] == u'\'')
		{
			// A value without a name: not an attribute.
			std::u16string Ignored;
			ReadQuoted(Ignored);
			bRegular = false;
			continue;
		}
		FFileAttribute Attribute;
		const int64 NameStart = Index;
		while (Index < Length && !IsBlank(Text[Index]) && Text[Index] != u'=' && Text[Index] != u'>' && Text[Index] != u'"' && Text[Index] != u'\'' &&
			!(Text[Index] == u'/' && Index + 1 < Length && Text[Index + 1] == u'>'))
		{
			++Index;
		}
		if (Index == NameStart)
		{
			// A lone '=' or '/': step over it.
			++Index;
			continue;
		}
		Attribute.Name.assign(Text + NameStart, Text + Index);
		const int64 AfterName = Index;
		SkipBlanks();
		if (Index < Length && Text[Index] == u'=')
		{
			Attribute.bHasValue = true;
			++Index;
			SkipBlanks();
			if (Index < Length && (Text[Index] == u'"' || Text[Index] == u'\''))
			{
				Attribute.Quote = Text[Index];
				ReadQuoted(Attribute.Value);
			}
			else
			{
				const int64 ValueStart = Index;
				while (Index < Length && !IsBlank(Text[Index]) && Text[Index] != u'>' && !(Text[Index] == u'/' && Index + 1 < Length && Text[Index + 1] == u'>'))
				{
					++Index;
				}
				Attribute.Value.assign(Text + ValueStart, Text + Index);
			}
		}
		else
		{
			Index = AfterName;
		}
		Attributes.push_back(std::move(Attribute));
	}
}

std::string DescribeUndetectedEncoding(const uint8* Bytes, int64 Count)
{
	if (Count >= 4 && Bytes[0] == 0xFF && Bytes[1] == 0xFE && Bytes[2] == 0 && Bytes[3] == 0)
	{
		return "UTF-32 LE with a byte-order mark, which is read as UTF-16";
	}
	if (Count >= 4 && Bytes[0] == 0 && Bytes[1] == 0 && Bytes[2] == 0xFE && Bytes[3] == 0xFF)
	{
		return "UTF-32 BE, which is read as UTF-8";
	}
	if (Count >= 4 && Bytes[0] != 0 && Bytes[1] == 0 && Bytes[2] == 0 && Bytes[3] == 0)
	{
		return "UTF-32 LE without a byte-order mark, which is read as UTF-8";
	}
	if (Count >= 4 && Bytes[0] == 0 && Bytes[1] == 0 && Bytes[2] == 0 && Bytes[3] != 0)
	{
		return "UTF-32 BE without a byte-order mark, which is read as UTF-8";
	}
	if (Count >= 2 && Bytes[0] != 0 && Bytes[1] == 0 && Bytes[0] < 0x80)
	{
		return "UTF-16 LE without a byte-order mark, which is read as UTF-8";
	}
	if (Count >= 2 && Bytes[0] == 0 && Bytes[1] != 0 && Bytes[1] < 0x80)
	{
		return "UTF-16 BE without a byte-order mark, which is read as UTF-8";
	}
	return std::string();
}

std::u16string DecodeLikeDocumentReader(std::u16string Value)
{
	ReplaceAll(Value, u"&quot;", u"\"");
	ReplaceAll(Value, u"&amp;", u"&");
	ReplaceAll(Value, u"&apos;", u"'");
	ReplaceAll(Value, u"&lt;", u"<");
	ReplaceAll(Value, u"&gt;", u">");
	return Value;
}

std::u16string EscapeLikeSave(const std::u16string& Value)
{
	std::u16string Out;
	for (const TCHAR C : Value)
	{
		switch (C)
		{
		case u'&':
			Out += u"&amp;";
			break;
		case u'"':
			Out += u"&quot;";
			break;
		case u'\'':
			Out += u"&apos;";
			break;
		case u'<':
			Out += u"&lt;";
			break;
		case u'>':
			Out += u"&gt;";
			break;
		default:
			Out += C;
		}
	}
	return Out;
}
