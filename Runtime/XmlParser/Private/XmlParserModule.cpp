#include "XmlParserModule.h"

#include "CoreMemory.h"

#include <new>

// The library keeps no state and does no start-up or shut-down work, so the host's default module
// object is all it needs. The object lives in host memory: IModuleInterface's class operator delete
// returns it through FMemory::Free when the module loader destroys it.
extern "C" XMLPARSER_API IModuleInterface* InitializeModule()
{
	void* Memory = FMemory::Malloc(sizeof(FDefaultModuleImpl), 16);
	return ::new (Memory) FDefaultModuleImpl();
}
