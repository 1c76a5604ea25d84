#include "XmlParseDocumentType.h"

#include "XmlParseScan.h"

#include <string_view>
#include <unordered_set>
#include <vector>

namespace
{
	bool IsSpace(TCHAR C)
	{
		return C == u' ' || C == u'\t' || C == u'\n' || C == u'\r';
	}

	// A code unit that may stand in a name: where a name ends (whether it is one is told apart).
	bool MayBeInName(TCHAR C)
	{
		return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9') || C == u'_' || C == u':' || C == u'-' || C == u'.' ||
			C >= 0x80;
	}

	// The characters of a public identifier.
	bool IsPubidChar(TCHAR C)
	{
		if ((C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9'))
		{
			return true;
		}
		return C == u' ' || C == u'\r' || C == u'\n' || std::u16string_view(u"-'()+,./:=?;!*#@$_%").find(C) != std::u16string_view::npos;
	}

	bool IsXmlChar(uint32 C)
	{
		return C == 0x9 || C == 0xA || C == 0xD || (C >= 0x20 && C <= 0xD7FF) || (C >= 0xE000 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0x10FFFF);
	}

	class FDocumentTypeChecker
	{
	public:
		FDocumentTypeChecker(const TCHAR* InText, int64 InLength, int64 Begin)
			: Text(InText)
			, Length(InLength)
			, I(Begin)
		{
		}

		// False with Fault and FaultAt set at the first fault.
		bool Run()
		{
			if (!At("<!DOCTYPE"))
			{
				return Fail("<!DOCTYPE is written in capitals");
			}
			I += 9;
			if (!Space())
			{
				return Fail("Space required after <!DOCTYPE");
			}
			if (!Name("the document type has no name"))
			{
				return false;
			}
			bool bSpace = Space();
			if (At("SYSTEM") || At("PUBLIC"))
			{
				if (!bSpace)
				{
					return Fail("Space required before the external identifier");
				}
				if (!ExternalId(false))
				{
					return false;
				}
				// The external subset may declare entities.
				bEntitiesUnknown = true;
				Space();
			}
			if (Is(u'['))
			{
				++I; // '<!DOCTYPE r ... ['
				if (!InternalSubset(I - 1))
				{
					return false;
				}
				Space();
			}
			if (!Is(u'>'))
			{
				return Fail(I >= Length ? "it does not end (no closing >)" : "the declaration does not end where it should ('[' or '>' expected)");
			}
			return true;
		}

		// A processing instruction outside the document type, from its "<?".
		bool RunInstruction() { return Instruction(false); }

		int64 FaultAt = 0;
		std::string Fault;

	private:
		bool Fail(const std::string& What)
		{
			if (Fault.empty())
			{
				Fault = What;
				FaultAt = I;
			}
			return false;
		}

		// A fault that is told where it begins (an unclosed literal, at its quote).
		bool FailAt(int64 At, const std::string& What)
		{
			I = At;
			return Fail(What);
		}

		bool Is(TCHAR C) const { return I < Length && Text[I] == C; }

		bool At(const char* Literal) const
		{
			int64 J = I;
			for (; *Literal; ++Literal, ++J)
			{
				if (J >= Length || Text[J] != static_cast<TCHAR>(*Literal))
				{
					return false;
				}
			}
			return true;
		}

		// Steps over Literal when it stands here.
		bool Skip(const char* Literal)
		{
			if (!At(Literal))
			{
				return false;
			}
			I += static_cast<int64>(std::char_traits<char>::length(Literal));
			return true;
		}

		// Steps over blanks; whether there were any.
		bool Space()
		{
			const int64 Before = I;
			while (I < Length && IsSpace(Text[I]))
			{
				++I;
			}
			return I > Before;
		}

		// A run of name characters from here, without stepping over it.
		int64 NameEnd() const
		{
			int64 End = I;
			while (End < Length && MayBeInName(Text[End]))
			{
				++End;
			}
			return End;
		}

		// An XML name, stepped over; Missing says what is wrong when there is none here.
		bool Name(const char* Missing, std::u16string_view* Out = nullptr)
		{
			const int64 End = NameEnd();
			if (End == I)
			{
				return Fail(Missing);
			}
			if (!IsXmlNameText(Text + I, End - I))
			{
				return Fail(Quote(I, End) + " is not an XML name");
			}
			if (Out)
			{
				*Out = std::u16string_view(Text + I, static_cast<SIZE_T>(End - I));
			}
			I = End;
			return true;
		}

		// A name token (name characters, any of them first), stepped over.
		bool Nmtoken()
		{
			const int64 End = NameEnd();
			std::u16string Token(u"_");
			Token.append(Text + I, Text + End);
			if (End == I || !IsXmlNameText(Token.data(), static_cast<int64>(Token.size())))
			{
				return Fail(End == I ? "a name token expected in the enumeration" : Quote(I, End) + " is no name token");
			}
			I = End;
			return true;
		}

		// The text in quotes for a message, shortened. Built piece by piece, which the Release
		// build's -Wrestrict accepts.
		std::string Quote(int64 From, int64 To) const
		{
			constexpr int64 Most = 40;
			std::string Out(1, '\'');
			Out.append(FString(static_cast<int32>(std::min(To - From, Most)), Text + From).ToUtf8());
			Out.append(To - From > Most ? "...'" : "'");
			return Out;
		}

		// 'SYSTEM' S SystemLiteral | 'PUBLIC' S PubidLiteral S SystemLiteral; with bPublicAlone (a
		// notation's) the system literal after a public identifier may be left out.
		bool ExternalId(bool bPublicAlone)
		{
			if (Skip("SYSTEM"))
			{
				if (!Space())
				{
					return Fail("Space required after SYSTEM");
				}
				return SystemLiteral();
			}
			if (!Skip("PUBLIC"))
			{
				return Fail("SYSTEM or PUBLIC expected");
			}
			if (!Space())
			{
				return Fail("Space required after PUBLIC");
			}
			if (!PubidLiteral())
			{
				return false;
			}
			const int64 AfterPublic = I;
			const bool bSpace = Space();
			if (bPublicAlone && !Is(u'"') && !Is(u'\''))
			{
				I = AfterPublic;
				return true;
			}
			if (!bSpace)
			{
				return Fail("Space required after the public identifier");
			}
			return SystemLiteral();
		}

		bool SystemLiteral()
		{
			if (!Is(u'"') && !Is(u'\''))
			{
				return Fail("the system identifier is not quoted");
			}
			const int64 Open = I;
			const TCHAR Quote = Text[I++];
			SystemStart = I;
			while (I < Length && Text[I] != Quote)
			{
				++I;
			}
			SystemEnd = I;
			if (I >= Length)
			{
				return FailAt(Open, "the system identifier is not closed");
			}
			++I;
			return true;
		}

		bool PubidLiteral()
		{
			if (!Is(u'"') && !Is(u'\''))
			{
				return Fail("the public identifier is not quoted");
			}
			const int64 Open = I;
			const TCHAR Quote = Text[I++];
			for (; I < Length && Text[I] != Quote; ++I)
			{
				if (!IsPubidChar(Text[I]))
				{
					return Fail("the public identifier holds a character that public identifiers do not allow");
				}
			}
			if (I >= Length)
			{
				return FailAt(Open, "the public identifier is not closed");
			}
			++I;
			return true;
		}

		// (markupdecl | PEReference | S)* ']', after its '[' (at Open).
		bool InternalSubset(int64 Open)
		{
			for (;;)
			{
				Space();
				if (I >= Length)
				{
					return FailAt(Open, "the internal subset does not end (no ])");
				}
				bool bOk = true;
				if (Is(u']'))
				{
					++I;
					return true;
				}
				if (Is(u'%'))
				{
					bOk = ParameterReference();
				}
				else if (At("<!ELEMENT"))
				{
					bOk = ElementDeclaration();
				}
				else if (At("<!ATTLIST"))
				{
					bOk = AttributeListDeclaration();
				}
				else if (At("<!ENTITY"))
				{
					bOk = EntityDeclaration();
				}
				else if (At("<!NOTATION"))
				{
					bOk = NotationDeclaration();
				}
				else if (At("<!--"))
				{
					bOk = Comment();
				}
				else if (At("<?"))
				{
					bOk = Instruction();
				}
				else if (At("<!["))
				{
					bOk = Fail("a conditional section in the internal subset (only an external subset may hold one)");
				}
				else
				{
					bOk = Fail("a declaration, comment, processing instruction or parameter entity reference expected in the internal subset, not " + Quote(I, I + 1));
				}
				if (!bOk)
				{
					return false;
				}
			}
		}

		// '%' Name ';' between declarations.
		bool ParameterReference()
		{
			++I; // '%'
			// What it stands for may declare entities.
			bEntitiesUnknown = true;
			if (!Name("a parameter entity reference without a name (% stands alone)"))
			{
				return false;
			}
			if (!Is(u';'))
			{
				return Fail("a parameter entity reference without its ';'");
			}
			++I;
			return true;
		}

		// S? '>' at the end of a declaration.
		bool EndOfDeclaration(const char* Which)
		{
			Space();
			if (!Is(u'>'))
			{
				return Fail(std::string("'>' expected at the end of the ") + Which + " declaration");
			}
			++I;
			return true;
		}

		// '<!ELEMENT' S Name S contentspec S? '>'
		bool ElementDeclaration()
		{
			I += 9;
			if (!Space())
			{
				return Fail("Space required after <!ELEMENT");
			}
			if (!Name("an element declaration without a name"))
			{
				return false;
			}
			if (!Space())
			{
				return Fail("Space required after the element name");
			}
			if (!(Skip("EMPTY") || Skip("ANY") || ContentModel()))
			{
				return false;
			}
			return EndOfDeclaration("element");
		}

		// A group in parentheses: Mixed ('(#PCDATA|a|b)*' or '(#PCDATA)') or children (names and
		// groups joined all by ',' or all by '|', each with '?', '*' or '+').
		bool ContentModel()
		{
			if (!Is(u'('))
			{
				return Fail("the content of the element is not EMPTY, ANY or a group in parentheses");
			}
			++I;
			Space();
			if (Skip("#PCDATA"))
			{
				return MixedContent();
			}
			// For each open group, its separator so far (0 before the second item).
			std::vector<TCHAR> Groups{0};
			for (;;)
			{
				Space();
				if (Is(u'('))
				{
					++I;
					Groups.push_back(0);
					continue;
				}
				if (!Name("a name or '(' expected in the content model"))
				{
					return false;
				}
				Quantifier();
				// After an item: a separator, or the end of one or more groups.
				for (;;)
				{
					Space();
					if (Is(u')'))
					{
						++I;
						Quantifier();
						Groups.pop_back();
						if (Groups.empty())
						{
							return true;
						}
						continue;
					}
					if (Is(u',') || Is(u'|'))
					{
						if (Groups.back() != 0 && Groups.back() != Text[I])
						{
							return Fail("',' and '|' mixed in one group of the content model");
						}
						Groups.back() = Text[I++];
						break;
					}
					return Fail("',', '|' or ')' expected in the content model");
				}
			}
		}

		void Quantifier()
		{
			if (Is(u'?') || Is(u'*') || Is(u'+'))
			{
				++I;
			}
		}

		// After '(#PCDATA': ('|' Name)* ')*', or ')' alone.
		bool MixedContent()
		{
			bool bNames = false;
			for (;;)
			{
				Space();
				if (Is(u'|'))
				{
					++I;
					Space();
					if (!Name("a name expected after '|' in the mixed content model"))
					{
						return false;
					}
					bNames = true;
					continue;
				}
				if (!Is(u')'))
				{
					return Fail("'|' or ')' expected in the mixed content model");
				}
				++I;
				if (Is(u'*'))
				{
					++I;
				}
				else if (bNames)
				{
					return Fail("a mixed content model with element names ends with ')*'");
				}
				return true;
			}
		}

		// '<!ATTLIST' S Name (S Name S AttType S DefaultDecl)* S? '>'
		bool AttributeListDeclaration()
		{
			I += 9;
			if (!Space())
			{
				return Fail("Space required after <!ATTLIST");
			}
			if (!Name("an attribute list declaration without an element name"))
			{
				return false;
			}
			for (;;)
			{
				const bool bSpace = Space();
				if (Is(u'>'))
				{
					++I;
					return true;
				}
				if (!bSpace)
				{
					return Fail(I >= Length ? "the attribute list declaration does not end" : "Space required before the attribute name");
				}
				if (!Name("an attribute name expected in the attribute list declaration"))
				{
					return false;
				}
				if (!Space())
				{
					return Fail("Space required after the attribute name");
				}
				if (!AttributeType())
				{
					return false;
				}
				if (!Space())
				{
					return Fail("Space required after the attribute type");
				}
				if (!DefaultValue())
				{
					return false;
				}
			}
		}

		bool AttributeType()
		{
			if (Is(u'('))
			{
				return Enumeration(false);
			}
			const int64 End = NameEnd();
			const std::u16string_view Type(Text + I, static_cast<SIZE_T>(End - I));
			if (Type == u"NOTATION")
			{
				I = End;
				if (!Space())
				{
					return Fail("Space required after NOTATION");
				}
				return Enumeration(true);
			}
			constexpr std::u16string_view Types[] = {u"CDATA", u"ID", u"IDREF", u"IDREFS", u"ENTITY", u"ENTITIES", u"NMTOKEN", u"NMTOKENS"};
			for (const std::u16string_view Known : Types)
			{
				if (Type == Known)
				{
					I = End;
					return true;
				}
			}
			return Fail(End > I ? Quote(I, End) + " is no attribute type" : "an attribute type expected");
		}

		// '(' S? Nmtoken (S? '|' S? Nmtoken)* S? ')', of names for NOTATION.
		bool Enumeration(bool bNotation)
		{
			if (!Is(u'('))
			{
				return Fail("'(' expected after NOTATION");
			}
			++I;
			for (;;)
			{
				Space();
				if (!(bNotation ? Name("a notation name expected in the enumeration") : Nmtoken()))
				{
					return false;
				}
				Space();
				if (Is(u')'))
				{
					++I;
					return true;
				}
				if (!Is(u'|'))
				{
					return Fail("'|' or ')' expected in the enumeration");
				}
				++I;
			}
		}

		// '#REQUIRED' | '#IMPLIED' | ('#FIXED' S)? AttValue
		bool DefaultValue()
		{
			if (Skip("#REQUIRED") || Skip("#IMPLIED"))
			{
				return true;
			}
			if (Skip("#FIXED") && !Space())
			{
				return Fail("Space required after #FIXED");
			}
			if (!Is(u'"') && !Is(u'\''))
			{
				return Fail("#REQUIRED, #IMPLIED, #FIXED or a quoted default value expected");
			}
			const int64 Open = I;
			const TCHAR Quote = Text[I++];
			while (I < Length && Text[I] != Quote)
			{
				if (Text[I] == u'<')
				{
					return Fail("a '<' in a default value (written &lt; there)");
				}
				if (Text[I] == u'&')
				{
					if (!Reference(true))
					{
						return false;
					}
					continue;
				}
				++I;
			}
			if (I >= Length)
			{
				return FailAt(Open, "the default value is not closed");
			}
			++I;
			return true;
		}

		// '&name;', '&#digits;' or '&#xhex;' of a character that XML allows, stepped over. In a
		// default value (bDeclaredBefore) a named entity is declared before it, or predefined.
		bool Reference(bool bDeclaredBefore = false)
		{
			const int64 Start = I++;
			if (Is(u'#'))
			{
				++I;
				const bool bHex = Is(u'x');
				I += bHex ? 1 : 0;
				const int64 Digits = I;
				uint32 CodePoint = 0;
				for (; I < Length; ++I)
				{
					const TCHAR D = Text[I];
					uint32 Digit = 0;
					if (D >= u'0' && D <= u'9')
					{
						Digit = D - u'0';
					}
					else if (bHex && ((D >= u'a' && D <= u'f') || (D >= u'A' && D <= u'F')))
					{
						Digit = (D | 0x20) - u'a' + 10;
					}
					else
					{
						break;
					}
					// Kept above the largest code point, without overflow.
					CodePoint = std::min<uint32>(CodePoint * (bHex ? 16 : 10) + Digit, 0x110000);
				}
				if (I == Digits || !Is(u';'))
				{
					return Fail("an '&' that begins no reference in a literal of the document type");
				}
				if (!IsXmlChar(CodePoint))
				{
					return Fail(Quote(Start, I + 1) + " is no character that XML allows");
				}
				++I;
				return true;
			}
			const int64 End = NameEnd();
			if (End == I || End >= Length || Text[End] != u';' || !IsXmlNameText(Text + I, End - I))
			{
				return Fail("an '&' that begins no reference in a literal of the document type");
			}
			const std::u16string Entity(Text + I, Text + End);
			if (bDeclaredBefore && !bEntitiesUnknown && !Entities.contains(Entity) && Entity != u"lt" && Entity != u"gt" && Entity != u"amp" &&
				Entity != u"apos" && Entity != u"quot")
			{
				return Fail("the default value refers to &" + FString(static_cast<int32>(End - I), Text + I).ToUtf8() + ";, an entity not declared before it");
			}
			I = End + 1;
			return true;
		}

		// '<!ENTITY' S ('%' S)? Name S (EntityValue | ExternalID NDataDecl?) S? '>'; a parameter
		// entity takes no NDATA.
		bool EntityDeclaration()
		{
			I += 8;
			if (!Space())
			{
				return Fail("Space required after <!ENTITY");
			}
			const bool bParameter = Is(u'%');
			if (bParameter)
			{
				++I;
				if (!Space())
				{
					return Fail("Space required after the '%' of a parameter entity's declaration");
				}
			}
			std::u16string_view Declared;
			if (!Name("an entity declaration without a name", &Declared))
			{
				return false;
			}
			if (!bParameter)
			{
				Entities.emplace(Declared);
			}
			if (!Space())
			{
				return Fail("Space required after the entity name");
			}
			if (Is(u'"') || Is(u'\''))
			{
				if (!EntityValue())
				{
					return false;
				}
				return EndOfDeclaration("entity");
			}
			if (!At("SYSTEM") && !At("PUBLIC"))
			{
				return Fail("the entity has neither a quoted value nor SYSTEM or PUBLIC");
			}
			if (!ExternalId(false))
			{
				return false;
			}
			// Its system identifier names a resource, without a fragment.
			if (std::u16string_view(Text + SystemStart, static_cast<SIZE_T>(SystemEnd - SystemStart)).find(u'#') != std::u16string_view::npos)
			{
				return Fail("a fragment (#) in the system identifier of an entity");
			}
			const bool bSpace = Space();
			if (At("NDATA"))
			{
				if (bParameter)
				{
					return Fail("NDATA in a parameter entity's declaration");
				}
				if (!bSpace)
				{
					return Fail("Space required before NDATA");
				}
				I += 5;
				if (!Space())
				{
					return Fail("Space required after NDATA");
				}
				if (!Name("a notation name expected after NDATA"))
				{
					return false;
				}
			}
			return EndOfDeclaration("entity");
		}

		// A quoted entity value: references are well-formed, and no '%' (a parameter entity
		// reference may stand only between the declarations of the internal subset).
		bool EntityValue()
		{
			const int64 Open = I;
			const TCHAR Quote = Text[I++];
			while (I < Length && Text[I] != Quote)
			{
				if (Text[I] == u'%')
				{
					++I;
					const int64 End = NameEnd();
					const bool bReference = End > I && End < Length && Text[End] == u';';
					--I;
					return Fail(bReference ? "a parameter entity reference inside a declaration of the internal subset"
										   : "a '%' in an entity value (written &#37; there)");
				}
				if (Text[I] == u'&')
				{
					if (!Reference())
					{
						return false;
					}
					continue;
				}
				++I;
			}
			if (I >= Length)
			{
				return FailAt(Open, "the entity value is not closed");
			}
			++I;
			return true;
		}

		// '<!NOTATION' S Name S (ExternalID | 'PUBLIC' S PubidLiteral) S? '>'
		bool NotationDeclaration()
		{
			I += 10;
			if (!Space())
			{
				return Fail("Space required after <!NOTATION");
			}
			if (!Name("a notation declaration without a name"))
			{
				return false;
			}
			if (!Space())
			{
				return Fail("Space required after the notation name");
			}
			if (!ExternalId(true))
			{
				return false;
			}
			return EndOfDeclaration("notation");
		}

		// '<!--' ... '-->' with no '--' inside.
		bool Comment()
		{
			const int64 Open = I;
			I += 4;
			while (I + 1 < Length && !(Text[I] == u'-' && Text[I + 1] == u'-'))
			{
				++I;
			}
			if (I + 1 >= Length)
			{
				return FailAt(Open, "a comment that does not end");
			}
			if (!(I + 2 < Length && Text[I + 2] == u'>'))
			{
				return Fail("-- inside a comment");
			}
			I += 3;
			return true;
		}

		// '<?' PITarget (S ...)? '?>', the target not "xml" in any letter case.
		bool Instruction(bool bInSubset = true)
		{
			I += 2;
			const int64 Target = I;
			std::u16string_view Name;
			if (!this->Name(bInSubset ? "a processing instruction without a target" : "it has no target", &Name))
			{
				return false;
			}
			if (Name.size() == 3 && (Name[0] | 0x20) == u'x' && (Name[1] | 0x20) == u'm' && (Name[2] | 0x20) == u'l')
			{
				I = Target;
				return Fail(bInSubset ? "an XML declaration (<?xml) inside the document type: it may stand only at the start of the file"
									  : "its target, xml in any letter case, is reserved for the XML declaration");
			}
			if (Skip("?>"))
			{
				return true;
			}
			if (!Space())
			{
				return Fail(bInSubset ? "Space required after the processing instruction's target" : "Space required after the target");
			}
			while (I + 1 < Length && !(Text[I] == u'?' && Text[I + 1] == u'>'))
			{
				++I;
			}
			if (I + 1 >= Length)
			{
				return FailAt(Target - 2, bInSubset ? "a processing instruction that does not end" : "it does not end (no ?>)");
			}
			I += 2;
			return true;
		}

		const TCHAR* Text;
		int64 Length;
		int64 I;
		// The general entities declared so far, and whether others may be (in an external subset or
		// what a parameter entity reference stands for).
		std::unordered_set<std::u16string> Entities;
		bool bEntitiesUnknown = false;
		// The text between the quotes of the last system identifier read.
		int64 SystemStart = 0;
		int64 SystemEnd = 0;
	};
}

FDocumentTypeFault CheckDocumentType(const TCHAR* Text, int64 Length, int64 Begin, int32 BeginLine)
{
	FDocumentTypeFault Result;
	FDocumentTypeChecker Checker(Text, Length, Begin);
	if (Checker.Run())
	{
		return Result;
	}
	// A character that XML forbids, at the fault or before it, has its own warning, and a fault
	// after it is most likely that of text in another encoding misread as UTF-8 (ISO-2022-JP's
	// escapes, say): it is not named again.
	const int64 To = std::min(Checker.FaultAt + 1, Length);
	for (int64 J = Begin; J < To; ++J)
	{
		const TCHAR C = Text[J];
		if ((C < 0x20 && C != u'\t' && C != u'\n' && C != u'\r') || C == 0xFFFE || C == 0xFFFF)
		{
			return Result;
		}
	}
	// Lines are counted only for a fault, as the scan counts them: "\r\n", "\n" and "\r".
	Result.Line = BeginLine;
	for (int64 J = Begin; J < Checker.FaultAt; ++J)
	{
		if (Text[J] == u'\n' || (Text[J] == u'\r' && !(J + 1 < Length && Text[J + 1] == u'\n')))
		{
			++Result.Line;
		}
	}
	Result.What = Checker.Fault;
	return Result;
}

std::string CheckInstruction(const TCHAR* Text, int64 Length, int64 Begin)
{
	FDocumentTypeChecker Checker(Text, Length, Begin);
	return Checker.RunInstruction() ? std::string() : Checker.Fault;
}
