#pragma once

#include "CoreMinimal.h"
#include "XmlParserApi.h"

// Implemented by callers of FFastXml::ParseXmlFile. Each operation returns true to let the parse go
// on, false to stop it with failure. Strings passed point into the parsed text and are NUL-terminated
// there: into the caller's buffer, or into the loaded file's text, which lives only until ParseXmlFile
// returns. Copy a string to keep it.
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
};
