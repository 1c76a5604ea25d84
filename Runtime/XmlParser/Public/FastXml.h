#pragma once

#include "CoreMinimal.h"
#include "XmlParserApi.h"

// Implemented by callers of FFastXml::ParseXmlFile. Each operation returns true to let the parse go
// on, false to stop it with failure. Strings passed point into the parsed text and are NUL-terminated
// there: into the caller's buffer, or into the loaded file's text, which lives only until ParseXmlFile
// returns, or into the window of ParseXmlFileStreamed, which lives only during the call. Copy a string
// to keep it.
class IFastXmlCallback
{
public:
	// The XML declaration (<?xml ...?>). ElementData is always null; its attributes are not passed on.
	virtual bool OnXmlDeclaration(const char16_t* ElementData, int32 XmlFileLineNumber) = 0;

	// A start tag, an empty-element tag or a processing instruction. ElementData is the element's text,
	// or null when it has none. Its attributes follow through OnAttribute.
	virtual bool OnElement(const char16_t* ElementName, const char16_t* ElementData, int32 XmlFileLineNumber) = 0;

	// One attribute of the element reported last, in document order.
	virtual bool OnAttribute(const char16_t* AttributeName, const char16_t* AttributeValue) = 0;

	// The end of an element reported by OnElement.
	virtual bool OnElementClose(const char16_t* Element) = 0;

	// A complete comment.
	virtual bool OnComment(const char16_t* Comment) = 0;

	// Declared after the five operations so that they keep the first five slots of the dispatch table.
	virtual ~IFastXmlCallback() {}
};

// How FFastXml::ParseXmlFileStreamed reads a file.
struct FFastXmlStreamOptions
{
	// The decoded text kept at once, in bytes (two per UTF-16 code unit; taken from 16 bytes up). The
	// parse holds two blocks of this size, the text as read and the copy that the scan rewrites.
	int64 WindowBytes = int64(1) << 20;
	// An item (a start tag with its attributes, an element's text, a comment, a closing tag, a run of
	// whitespace) that does not fit in the window grows it, by doubling, up to this size; a larger one
	// fails the parse with the message "An item of the XML file is larger than the streaming window
	// allows". An unterminated comment counts as one item up to the end of the file.
	int64 MaxWindowBytes = int64(256) << 20;
	bool bShowSlowTaskDialog = false;
	bool bShowCancelButton = false;
};

// The streaming parser: one forward pass over a UTF-16 text, in place, with no tree and no allocation
// beyond one block for its scan state.
class XMLPARSER_API FFastXml
{
public:
	FFastXml() = delete;

	// Parses the file at XmlFilePath or, when that is null or empty, the writable NUL-terminated text
	// XmlFileContents, which the scan rewrites (it writes terminators into it and compacts element
	// texts). Feedback, when given, receives the slow tasks "Loading XML file..." and
	// "Processing XML file...", progress after each start tag, and is asked after each start tag
	// whether the user wants to cancel. OutErrorMessage and OutErrorLineNumber are always assigned:
	// the failure message or an empty text, and the line where the scan ended (1 for failures found
	// before it began). Nesting is limited to 2048 open elements and a start tag to 1024 attributes.
	// One document type declaration (<!DOCTYPE ...>) before the root element is passed over without
	// an event and left as written; one without end fails at the line where it begins.
	// Callback is required: a null one is a failed check.
	static bool ParseXmlFile(IFastXmlCallback* Callback, const char16_t* XmlFilePath, char16_t* XmlFileContents, FFeedbackContext* FeedbackContext,
		bool bShowSlowTaskDialog, bool bShowCancelButton, FText& OutErrorMessage, int32& OutErrorLineNumber);

	// Parses the file at XmlFilePath, of any size, through a window of decoded text of bounded size
	// (Options), with the same events, result, message and final line as ParseXmlFile by path on any
	// file that both can read. The strings passed to Callback point into the window and are valid
	// only during the call that receives them: the window moves on after it. Copy a string to keep it.
	// The file is decoded as ParseXmlFile decodes it (UTF-8 with or without its byte-order mark,
	// UTF-16 with one) and read up to its first NUL code unit. Feedback, when given, receives the
	// slow tasks "Loading XML file..." (the first window) and "Processing XML file...", progress by
	// the bytes read of the file's size after each start tag, and cancel queries as ParseXmlFile. Line
	// numbers count on in 64 bits; the handler's 32-bit lines saturate as ParseXmlFile's do. A read
	// error after the first window fails the parse with "Unable to load the XML file" after the
	// events read so far. Callback is required: a null one is a failed check.
	static bool ParseXmlFileStreamed(IFastXmlCallback* Callback, const TCHAR* XmlFilePath, FFeedbackContext* FeedbackContext, FText& OutErrorMessage,
		int64& OutErrorLineNumber, const FFastXmlStreamOptions& Options = FFastXmlStreamOptions());
};
