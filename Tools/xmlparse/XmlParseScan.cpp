#include "XmlParseScan.h"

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
	};

	class FScanner
	{
	public:
		FScanner(const TCHAR* InText, int64 InLength, FScanResult& InResult)
			: Text(InText)
			, Length(InLength)
			, Result(InResult)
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
				++Line;
			}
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
					++Line;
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
				if (C == u'\n' || (C == u'\r' && !(I + 1 < Length && Text[I + 1] == u'\n')))
				{
					++At;
				}
				else if (C == 0xFFFD)
				{
					Result.Replacements.Add(At);
				}
				else if (C == 0)
				{
					Result.Nuls.Add(At);
				}
				if (!IsBlank(C))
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
				if (Text[Index] != u'<')
				{
					ScanText(Open);
					continue;
				}
				if (At("<!--"))
				{
					Result.Comments.Add(Line);
					SkipPast("-->");
				}
				else if (At("<![CDATA["))
				{
					Result.Cdata.Add(Line);
					SkipPast("]]>");
				}
				else if (At("<!doctype", true))
				{
					const int32 StartLine = Line;
					Result.DocumentTypes.Add(StartLine);
					SkipDocumentType();
					if (Line > StartLine)
					{
						Result.LongDocumentTypes.Add(StartLine);
					}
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
					if (!(NameEnd - NameStart == 3 && Text[NameStart] == u'x' && Text[NameStart + 1] == u'm' && Text[NameStart + 2] == u'l'))
					{
						Result.Instructions.Add(StartLine, Result.Instructions ? std::string() : Utf8Of(Text + NameStart, NameEnd - NameStart));
					}
					SkipPast("?>");
				}
				else if (At("</"))
				{
					SkipPast(">");
					if (!Open.empty())
					{
						const FOpenElement& Closed = Open.back();
						if (Closed.bText && Closed.bChild)
						{
							Result.MixedText.Add(
								Closed.TextLine, Result.MixedText ? std::string() : Utf8Of(Closed.Name.data(), static_cast<int64>(Closed.Name.size())));
						}
						Open.pop_back();
					}
				}
				else if (At("<!"))
				{
					SkipPast(">");
				}
				else if (Index + 1 < Length && IsNameStart(Text[Index + 1]))
				{
					ScanStartTag(Open);
				}
				else
				{
					ScanText(Open);
				}
			}
		}

		void SkipDocumentType()
		{
			int32 Depth = 0;
			TCHAR Quote = 0;
			while (Index < Length)
			{
				const TCHAR C = Text[Index];
				Step();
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
					return;
				}
			}
		}

		// Text up to the next '<' (a '<' that starts no markup is text too).
		void ScanText(std::vector<FOpenElement>& Open)
		{
			int64 End = Index + 1;
			while (End < Length && Text[End] != u'<')
			{
				++End;
			}
			int64 FirstWord = Index;
			while (FirstWord < End && IsBlank(Text[FirstWord]))
			{
				++FirstWord;
			}
			if (FirstWord < End && Open.empty() && Result.Elements > 0)
			{
				AdvanceTo(FirstWord);
				Result.TextAfterRoot.Add(Line);
			}
			else if (FirstWord < End && !Open.empty())
			{
				AdvanceTo(FirstWord);
				FOpenElement& Current = Open.back();
				if (!Current.bText)
				{
					Current.bText = true;
					Current.TextLine = Line;
				}
				if (Current.bChild)
				{
					Result.TextAfterChild.Add(
						Line, Result.TextAfterChild ? std::string() : Utf8Of(Current.Name.data(), static_cast<int64>(Current.Name.size())));
				}
			}
			AdvanceTo(End);
		}

		void ScanStartTag(std::vector<FOpenElement>& Open)
		{
			++Result.Elements;
			Result.StartTags.push_back(Index);
			Result.StartTagLines.push_back(Line);
			Step(); // '<'
			const int64 NameStart = Index;
			while (Index < Length && !IsBlank(Text[Index]) && Text[Index] != u'>' && Text[Index] != u'/')
			{
				Step();
			}
			FOpenElement Element;
			Element.Name.assign(Text + NameStart, Text + Index);
			if (!Open.empty())
			{
				Open.back().bChild = true;
			}
			bool bSelfClosing = false;
			while (Index < Length && Text[Index] != u'>')
			{
				const TCHAR C = Text[Index];
				if (C == u'"' || C == u'\'')
				{
					const int32 ValueLine = Line;
					Step();
					const int64 ValueStart = Index;
					while (Index < Length && Text[Index] != C)
					{
						Step();
					}
					CheckAttributeValue(std::u16string(Text + ValueStart, Text + Index), ValueLine);
					if (Index < Length)
					{
						Step();
					}
					continue;
				}
				bSelfClosing = C == u'/';
				Step();
			}
			if (Index < Length)
			{
				Step(); // '>'
			}
			if (!bSelfClosing)
			{
				Open.push_back(std::move(Element));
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

		const TCHAR* Text;
		int64 Length;
		FScanResult& Result;
		int64 Index = 0;
		int32 Line = 1;
		// A line beginning with <!DOCTYPE has been met (the document reader skips the first one).
		bool bDocumentTypeLineSeen = false;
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

FScanResult ScanText(const TCHAR* Text, int64 Length)
{
	FScanResult Result;
	if (Text && Length > 0)
	{
		FScanner(Text, Length, Result).Run();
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
				while (Index < Length && !IsBlank(Text[Index]) && Text[Index] != u'>')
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
