#pragma once

#include "CoreMinimal.h"
#include "XmlParseScan.h"
#include "XmlParser.h"

#include <string>
#include <vector>

// The text that format writes: the document reader's tree in the form FXmlFile::Save gives it
// (tab-indented, one element a line), with the markup that the tree does not hold (comments,
// processing instructions, the document type declaration) put back where the file has it.
//
// The tree's elements are paired, in document order, with the start tags of the tool's input scan;
// the markup between them is then placed by where it stands: before the root, between two children
// or after the root on its own line, at the depth of where it stands, and inside an element's text
// within that text. Under xml:space="preserve" the whitespace between markup and the text of
// elements are copied from the file instead of being re-indented and collapsed.

// One piece of the output, written after a line break and its indentation, or after the blanks the
// file has there.
namespace EPiece
{
	enum Type : uint8
	{
		Open,    // "<tag attributes>" of an element written over several lines
		Close,   // "</tag>" of such an element
		Element, // a whole element on one line: "<tag attributes />" or "<tag attributes>text</tag>"
		Markup,  // a comment, processing instruction or document type declaration, copied as it is
	};
}

namespace EText
{
	enum Type : uint8
	{
		Content,   // the node's content, as Save writes it
		Collapsed, // the file's text, its blanks collapsed as the reader does, around the markup kept in it
		Raw,       // the file's text as it is (under xml:space="preserve")
	};
}

struct FPiece
{
	const FXmlNode* Node = nullptr; // Open, Close and Element
	int64 Begin = 0;                // Markup: the markup; Element with Collapsed or Raw text: the text between the tags
	int64 End = 0;
	int64 GapBegin = 0; // with bRawGap: the blanks before the piece are the file's [GapBegin, GapEnd), not a line break
	int64 GapEnd = 0;
	int32 Depth = 0;
	int32 FirstInline = 0; // Collapsed: the markup kept inside the text, in FLayout::Inline
	int32 InlineCount = 0;
	EPiece::Type Kind = EPiece::Markup;
	EText::Type Text = EText::Content;
	bool bRawGap = false;
};

struct FLayout
{
	std::vector<FPiece> Pieces;
	std::vector<FMarkupSpan> Inline;  // markup kept inside element texts
	std::vector<FMarkupSpan> Dropped; // comments left out of copied text, in document order
	bool bPaired = false;             // the tree and the file's markup paired up: comments and the rest are kept
	std::string Unpaired;             // when not: why
	// Comments, and other markup, inside an element's text that cannot be put back into the text
	// the document reader keeps (when they are to be kept); Detail: the element's name.
	FScanFinding LostComments;
	FScanFinding LostMarkup;
	// Comments to be left out that join two pieces of an element's text ("x<!-- c -->y"): the
	// document reader reads a blank there. Detail: the element's name.
	FScanFinding JoiningComments;
	// Texts under xml:space="preserve" that the document reader reads otherwise than by collapsing
	// their blanks; they are written as the file has them. Detail: the element's name.
	FScanFinding PreserveChanged;
};

// Lays out the tree with the markup of the file (Scan recorded with its markup). Without
// bKeepComments comments are left out; the rest is kept all the same. When the tree and the file do
// not pair up (the document reader kept fewer elements, say), bPaired is false and the layout is
// that of the tree alone.
FLayout LayOut(const FXmlNode& Root, const TCHAR* Text, int64 Length, const FScanResult& Scan, bool bKeepComments);

// The layout of the tree alone: what Save writes.
FLayout LayOutTree(const FXmlNode& Root);

// The number of UTF-8 bytes of the formatted text, declaration line included, counted without
// writing it (at least as many as its UTF-16 code units).
int64 FormattedUtf8Length(const FLayout& Layout, const TCHAR* Text);

// The formatted text, declaration line first, each line ended by a line feed (its size checked
// against FormattedUtf8Length first).
FString RenderLayout(const FLayout& Layout, const TCHAR* Text);
