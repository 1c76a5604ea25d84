#pragma once

#include "CoreTypes.h"

// This test executable defines the global allocation operators itself, as a host application may:
// they take memory from the C library and count the calls that come from code of one watched shared
// object. XmlParser's code must never reach them: it binds to its own operators.
namespace ModuleTestOperators
{
	// Starts counting the calls made from code of the loaded object whose file name begins with
	// FileNamePrefix (a string literal, such as "libXmlParser.so"); clears the count.
	void Watch(const char* FileNamePrefix);
	void StopWatching();
	int32 CallsFromWatchedCode();
}
