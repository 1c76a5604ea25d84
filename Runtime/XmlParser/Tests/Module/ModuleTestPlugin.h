#pragma once

#include "CoreTypes.h"

// The test plug-in: a module that links XmlParser and uses both of its parsers from an entry of its
// own. The host finds the entry by name after loading the plug-in.
//
// Loads a document from memory, edits it, saves it to SavePath, loads it back from the file, runs a
// streaming parse of that file and runs both parsers over malformed input. Returns true when every
// step gave the expected result; otherwise writes what went wrong into OutError.
using FRunXmlParserScenario = bool (*)(const char16_t* SavePath, char* OutError, SIZE_T ErrorCapacity);

inline constexpr const char* RunXmlParserScenarioSymbol = "RunXmlParserScenario";
