#pragma once

#include "CoreMinimal.h"

#include <string>

// The tool's check of a document type declaration against XML's grammar: its name, its external
// identifier and the declarations of its internal subset (elements and their content models,
// attribute lists, entities, notations), with the comments, processing instructions and parameter
// entity references that may stand between them. Both readers skip the declaration, so this is
// the only look at it. One pass, left to right, with no recursion: nested content model groups are
// kept on a stack.

struct FDocumentTypeFault
{
	int32 Line = 0;
	std::string What; // e.g. "Space required after the public identifier"
	explicit operator bool() const { return Line > 0; }
};

// The first fault of the declaration whose "<!DOCTYPE" (in any letter case) begins at Begin, on
// line BeginLine; none (a false result) when it is well-formed.
FDocumentTypeFault CheckDocumentType(const TCHAR* Text, int64 Length, int64 Begin, int32 BeginLine);

// What is wrong with the processing instruction whose "<?" is at Begin, outside the document type:
// a target that is no XML name or is xml in another letter case, data without a blank after the
// target, no "?>". Empty when nothing.
std::string CheckInstruction(const TCHAR* Text, int64 Length, int64 Begin);
