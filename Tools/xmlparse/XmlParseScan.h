#pragma once

#include "CoreMinimal.h"

#include <string>
#include <vector>

// A quick look at the input text, independent of both readers, for what either reader drops,
// misreads or does not read at all: where each construct first stands and how often it occurs.
// It follows plain XML markup rules; it is a hint for the tool's messages, not a third parser.

// One kind of construct: how many were seen, and the line and a short description of the first
// (callers make the description only for the first).
struct FScanFinding
{
	int64 Count = 0;
	int32 Line = 0;
	std::string Detail;

	void Add(int32 AtLine, const std::string& What = std::string())
	{
		if (Count++ == 0)
		{
			Line = AtLine;
			Detail = What;
		}
	}
	explicit operator bool() const { return Count > 0; }
};

// The kinds of markup the scan tells apart.
namespace EMarkup
{
	enum Type
	{
		StartTag,     // <a ...>
		EmptyTag,     // <a .../>
		EndTag,       // </a>
		Comment,      // <!-- ... -->
		Instruction,  // <?target ...?>, other than the declaration
		Declaration,  // <?xml ...?>
		DocumentType, // <!DOCTYPE ...>
		Cdata,        // <![CDATA[...]]>
		Other,        // any other <!...>
	};
}

// One piece of markup: its kind and where it stands, from its '<' to just after its '>' (or the
// end of the text when it is not closed).
struct FMarkupSpan
{
	EMarkup::Type Kind = EMarkup::Other;
	int64 Begin = 0;
	int64 End = 0;
};

struct FScanResult
{
	int64 Elements = 0; // start tags outside comments, CDATA, declarations and processing instructions
	bool bNonBlank = false;
	FScanFinding Comments;
	FScanFinding DocumentTypes;
	FScanFinding LongDocumentTypes; // document type declarations that go on over a line break
	FScanFinding Cdata;
	FScanFinding Instructions;    // processing instructions other than <?xml ...?>; Detail: the target
	FScanFinding DeclarationLine; // something after <?xml ...?> or <!DOCTYPE ...> on its line; Detail: the element name, or empty
	FScanFinding TextAfterChild;  // text after a child element
	FScanFinding TextAfterRoot;   // text after the first top-level element has ended
	FScanFinding MixedText;       // elements with both text and child elements; Detail: the name
	FScanFinding References;      // attribute values that the document reader decodes otherwise than XML; Detail: "RAW -> SAVED"
	FScanFinding Replacements;    // U+FFFD in the decoded text
	FScanFinding Nuls;            // U+0000 in the decoded text
	std::vector<int64> StartTags; // where each counted start tag begins ('<'), in document order
	std::vector<int32> StartTagLines;
	std::vector<FMarkupSpan> Markup; // every piece of markup in document order, when asked for

	// Well-formedness faults that both readers let through (check warns of each).
	FScanFinding StrayAmpersands;        // an '&' that begins no reference
	FScanFinding UndeclaredEntities;     // a reference to an entity neither predefined nor declared; Detail: the name
	FScanFinding DocumentTypeEntities;   // a reference to an entity that the document type declares (or may); Detail: the name
	FScanFinding AttributeDefaults;      // an attribute list declaration of the internal subset that gives a default value
	FScanFinding StreamingElementDocumentTypes; // document type declarations that the streaming reader reads as an element
	FScanFinding BadCharacterReferences; // a numeric reference to no XML character; Detail: the reference
	FScanFinding RepeatedAttributes;     // Detail: "NAME of <TAG>"
	FScanFinding BadNames;               // element or attribute names that are no XML names; Detail: "element NAME" or "attribute NAME"
	FScanFinding ExtraRoots;             // top-level elements after the first; Detail: the name
	FScanFinding TextBeforeRoot;
	FScanFinding CommentHyphens;         // "--" inside a comment
	FScanFinding StrayLessThans;         // a '<' in text that begins no markup
	FScanFinding LessThanInValues;       // a '<' inside a quoted attribute value
	FScanFinding LateDeclarations;       // <?xml ...?> anywhere but at the start
	FScanFinding BadDeclarations;        // <?xml ...?> with other pseudo-attributes or values than XML allows; Detail: what
	FScanFinding ForbiddenCharacters;    // control characters other than tab and line ends, U+FFFE, U+FFFF (NUL is counted apart)
	FScanFinding BadInstructions;        // processing instructions outside the document type against XML's grammar; Detail: the first fault
	FScanFinding BadDocumentTypes;       // document type declarations against XML's grammar, or misplaced; Detail: the first fault

	// What explains a reader's failure (the tool's notes).
	FScanFinding MultiLineValues; // quoted attribute values that go on over a line break; Line: where the value begins; Detail: the name
	FScanFinding NameLineBreaks;  // start tags (not empty ones) whose element name is followed by a line break; Detail: the name
	FScanFinding GreaterInText;   // a literal '>' in text
	FScanFinding BlanksAroundEquals; // an attribute with blanks around its '='; Detail: the name
	FScanFinding SingleQuotedBlanks; // the first single-quoted value that holds a blank; Detail: the attribute's name

	// The streaming reader counts line feeds only where it skips blanks (in text and between
	// attributes), not inside comments, values, names or closing tags: for each line as it counts
	// them (from 1), the last line of the text that it stands for.
	std::vector<int32> StreamLineEnds{0, 1};

	// The first closing tag whose name is not that of the innermost open element.
	struct FMismatch
	{
		int32 Line = 0;     // the closing tag's
		int32 OpenLine = 0; // where the open element's start tag begins
		std::string Open;
		std::string Close;
		bool bSameIgnoringCase = false;
		explicit operator bool() const { return Line > 0; }
	} Mismatch;
};

// With bRecordMarkup the result lists every piece of markup it met, with its place (format lays
// its output out by it).
FScanResult ScanText(const TCHAR* Text, int64 Length, bool bRecordMarkup = false);

// True when the code units are one XML name (Unicode's name characters included).
bool IsXmlNameText(const TCHAR* Chars, int64 Count);

// One attribute as the file has it: its name and its value between the quotes, undecoded.
struct FFileAttribute
{
	std::u16string Name;
	std::u16string Value;
	TCHAR Quote = 0; // the quote around the value, or 0 for an unquoted value (or none)
	bool bHasValue = false;
};

// The name and attributes of the start tag that begins at Offset (a '<'), read by plain XML rules:
// either quote, blanks around '=', an unquoted value up to a blank or '>', a name without a value.
// RawEnd is where the tag's attributes end (its '>' or "/>", or the end of the text). False when
// the tag holds a quoted text that is no attribute's value (as in d='d'sTest'): how such a tag was
// meant cannot be told.
bool ReadStartTag(const TCHAR* Text, int64 Length, int64 Offset, std::u16string& Name, std::vector<FFileAttribute>& Attributes, int64& RawEnd);

// What the first bytes of a file say that the loader cannot tell: UTF-16 or UTF-32 without a
// byte-order mark, or UTF-32 with one (which the loader takes for UTF-16). Empty when nothing.
std::string DescribeUndetectedEncoding(const uint8* Bytes, int64 Count);

// The attribute value as the document reader decodes it (the five named references, in its order,
// one pass each) and as Save writes it back (the five characters escaped again).
std::u16string DecodeLikeDocumentReader(std::u16string Value);
std::u16string EscapeLikeSave(const std::u16string& Value);
