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
};

// With bRecordMarkup the result lists every piece of markup it met, with its place (format lays
// its output out by it).
FScanResult ScanText(const TCHAR* Text, int64 Length, bool bRecordMarkup = false);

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
