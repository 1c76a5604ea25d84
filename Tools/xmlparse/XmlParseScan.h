#pragma once

#include "CoreMinimal.h"

#include <string>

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

struct FScanResult
{
	int64 Elements = 0; // start tags outside comments, CDATA, declarations and processing instructions
	bool bNonBlank = false;
	FScanFinding Comments;
	FScanFinding DocumentTypes;
	FScanFinding Cdata;
	FScanFinding Instructions;    // processing instructions other than <?xml ...?>; Detail: the target
	FScanFinding DeclarationLine; // something after <?xml ...?> or <!DOCTYPE ...> on its line; Detail: the element name, or empty
	FScanFinding TextAfterChild;  // text after a child element
	FScanFinding MixedText;       // elements with both text and child elements; Detail: the name
	FScanFinding References;      // attribute values that the document reader decodes otherwise than XML; Detail: "RAW -> SAVED"
	FScanFinding Replacements;    // U+FFFD in the decoded text
	FScanFinding Nuls;            // U+0000 in the decoded text
};

FScanResult ScanText(const TCHAR* Text, int64 Length);

// What the first bytes of a file say that the loader cannot tell: UTF-16 or UTF-32 without a
// byte-order mark, or UTF-32 with one (which the loader takes for UTF-16). Empty when nothing.
std::string DescribeUndetectedEncoding(const uint8* Bytes, int64 Count);

// The attribute value as the document reader decodes it (the five named references, in its order,
// one pass each) and as Save writes it back (the five characters escaped again).
std::u16string DecodeLikeDocumentReader(std::u16string Value);
std::u16string EscapeLikeSave(const std::u16string& Value);
