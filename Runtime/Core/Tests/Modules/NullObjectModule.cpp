// A module whose entry returns no module object.
#include "CoreModule.h"

extern "C" __attribute__((visibility("default"))) IModuleInterface* InitializeModule()
{
	return nullptr;
}
