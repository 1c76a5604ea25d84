#pragma once

#include "CoreMinimal.h"
#include "XmlParseInput.h"
#include "XmlParseScan.h"

#include <string>
#include <vector>

// What the readers miss of a file, as check warns of it and format refuses to lose it.

// One finding: where, and what.
struct FFinding
{
	int32 Line = 0;
	std::string Text;
};

// The bytes of the input that did not decode as UTF-8 (each became U+FFFD).
int64 UndecodedCount(const FInput& Input, const FScanResult& Scan);

// The elements whose attributes the document reader did not keep as the file has them (a
// single-quoted value with blanks, a value over several lines, an unquoted value, a comment
// inside a value); the first such attribute is described. References that the reader decodes
// its own way are not counted here (the scan reports them). Compared only when the reader kept
// every element, so that the tree's elements and the file's start tags pair up in document order.
struct FAttributeChanges
{
	int64 Elements = 0;
	int32 Line = 0;
	std::string Tag;
	std::string Name;
	bool bDropped = false;
	std::string Written; // the value that the reader keeps, in double quotes
	std::string Raw;     // the value as the file has it, with its quotes
};

FAttributeChanges CompareAttributes(const FXmlNode& Root, const FInput& Input, const FScanResult& Scan, const FTreeCounts& Tree);

// " (and N more elements)" after the first of Elements, or nothing for one.
std::string MoreElements(int64 Elements);

// Appends each finding to Err as a diagnostic of the given kind.
void AppendFindings(std::string& Err, const std::string& File, const std::vector<FFinding>& Findings, const char* Kind);
