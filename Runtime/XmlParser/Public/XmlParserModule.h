#pragma once

#include "CoreModule.h"
#include "XmlParserApi.h"

// The module entry the host's module loader calls after opening the shared object. Returns a new
// default module object (made with FMemory::Malloc at alignment 16); the caller owns it and destroys
// it through its virtual destructor.
extern "C" XMLPARSER_API IModuleInterface* InitializeModule();
