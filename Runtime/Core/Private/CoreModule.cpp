/*
 * Loads shared libraries as named modules and keeps one process-wide list of them. LoadModule
 * opens the library, calls its InitializeModule function to get the module object, records both
 * and then starts the module; UnloadModule undoes this in reverse. All access to the list goes
 * through the mutex in FImpl, which the loading thread may take again while a module starts or
 * shuts down. Error text is written only when the caller passes OutError.
 */
#include "CoreModule.h"

#include "CoreMemory.h"

#include <dlfcn.h>
#include <mutex>
#include <string>
#include <vector>

IModuleInterface::~IModuleInterface() = default;

void* IModuleInterface::operator new(SIZE_T Size)
{
	return FMemory::Malloc(Size, 16);
}

void IModuleInterface::operator delete(void* Ptr) noexcept
{
	FMemory::Free(Ptr);
}

// Matches placement new, where the caller owns the memory, so nothing is freed here.
void IModuleInterface::operator delete(void* Ptr, void* Place) noexcept
{
	(void)Ptr;
	(void)Place;
}

FDefaultModuleImpl::~FDefaultModuleImpl() = default;

struct FModuleManager::FImpl
{
	struct FEntry
	{
		FString Name;
		void* Handle = nullptr;
		IModuleInterface* Module = nullptr;
	};

	// Recursive: a module's StartupModule or ShutdownModule may itself load or unload modules.
	mutable std::recursive_mutex Mutex;
	std::vector<FEntry> Entries;

	const FEntry* Find(const FString& Name) const
	{
		for (const FEntry& Entry : Entries)
		{
			if (Entry.Name == Name)
			{
				return &Entry;
			}
		}
		return nullptr;
	}
};

namespace
{
	void SetError(FString* OutError, const FString& Message)
	{
		if (OutError)
		{
			*OutError = Message;
		}
	}

	// dlerror returns the pending message and clears it, so it must be read before another loader
	// call replaces it.
	FString LastLoaderError()
	{
		const char* Text = ::dlerror();
		return FString::FromUtf8(Text ? Text : "unknown error");
	}
}

FModuleManager& FModuleManager::Get()
{
	// Never destroyed: modules may still be unloaded from exit handlers and other static destructors.
	alignas(FModuleManager) static unsigned char Storage[sizeof(FModuleManager)];
	static FModuleManager* const Instance = ::new (static_cast<void*>(Storage)) FModuleManager();
	return *Instance;
}

FModuleManager::FImpl* FModuleManager::GetImpl() const
{
	alignas(FImpl) static unsigned char Storage[sizeof(FImpl)];
	static FImpl* const Instance = ::new (static_cast<void*>(Storage)) FImpl();
	return Instance;
}

IModuleInterface* FModuleManager::LoadModule(const FString& ModuleName, const FString& LibraryPath, FString* OutError)
{
	FImpl& Impl = *GetImpl();
	std::lock_guard<std::recursive_mutex> Lock(Impl.Mutex);
	// A name that is already loaded wins: LibraryPath is not compared or opened again.
	if (const FImpl::FEntry* Loaded = Impl.Find(ModuleName))
	{
		return Loaded->Module;
	}
	if (LibraryPath.IsEmpty())
	{
		SetError(OutError, FString::Printf(u"Could not load module '%s': no library path given", *ModuleName));
		return nullptr;
	}
	const std::string OsPath = LibraryPath.ToUtf8();
	::dlerror();
	// RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
	// the library's symbols out of the lookup for libraries loaded afterwards.
	void* Handle = ::dlopen(OsPath.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (!Handle)
	{
		const FString Reason = LastLoaderError();
		SetError(OutError, FString::Printf(u"Could not load module '%s' from '%s': %s", *ModuleName, *LibraryPath, *Reason));
		return nullptr;
	}
	::dlerror();
	void* Entry = ::dlsym(Handle, "InitializeModule");
	if (!Entry)
	{
		// Read the reason before dlclose, which can replace it.
		const FString Reason = LastLoaderError();
		SetError(OutError, FString::Printf(u"Module '%s' ('%s') has no InitializeModule entry: %s", *ModuleName, *LibraryPath, *Reason));
		::dlclose(Handle);
		return nullptr;
	}
	FInitializeModuleFunctionPtr Initialize = reinterpret_cast<FInitializeModuleFunctionPtr>(Entry);
	IModuleInterface* Module = Initialize();
	if (!Module)
	{
		SetError(OutError, FString::Printf(u"Module '%s' ('%s'): InitializeModule returned no module object", *ModuleName, *LibraryPath));
		::dlclose(Handle);
		return nullptr;
	}
	// Recorded before StartupModule runs, so a nested load or lookup of the same name finds this
	// entry instead of initializing the library again.
	Impl.Entries.push_back(FImpl::FEntry{ModuleName, Handle, Module});
	Module->StartupModule();
	return Module;
}

bool FModuleManager::UnloadModule(const FString& ModuleName, FString* OutError)
{
	FImpl& Impl = *GetImpl();
	std::lock_guard<std::recursive_mutex> Lock(Impl.Mutex);
	for (auto It = Impl.Entries.begin(); It != Impl.Entries.end(); ++It)
	{
		if (It->Name != ModuleName)
		{
			continue;
		}
		// Copied because erase invalidates the iterator and ShutdownModule may change the list.
		// With the entry already gone, a nested unload of this name reports "not loaded" instead
		// of shutting it down twice.
		const FImpl::FEntry Entry = *It;
		Impl.Entries.erase(It);
		Entry.Module->ShutdownModule();
		// Delete before dlclose: the destructor's code may live in the library.
		delete Entry.Module;
		if (::dlclose(Entry.Handle) != 0)
		{
			const FString Reason = LastLoaderError();
			SetError(OutError, FString::Printf(u"Module '%s' was shut down but its library could not be closed: %s", *ModuleName, *Reason));
			return false;
		}
		return true;
	}
	SetError(OutError, FString::Printf(u"Module '%s' is not loaded", *ModuleName));
	return false;
}

IModuleInterface* FModuleManager::GetModule(const FString& ModuleName) const
{
	FImpl& Impl = *GetImpl();
	std::lock_guard<std::recursive_mutex> Lock(Impl.Mutex);
	const FImpl::FEntry* Entry = Impl.Find(ModuleName);
	return Entry ? Entry->Module : nullptr;
}

bool FModuleManager::IsModuleLoaded(const FString& ModuleName) const
{
	return GetModule(ModuleName) != nullptr;
}

void* FModuleManager::FindExport(const FString& ModuleName, const char* SymbolName) const
{
	FImpl& Impl = *GetImpl();
	std::lock_guard<std::recursive_mutex> Lock(Impl.Mutex);
	const FImpl::FEntry* Entry = Impl.Find(ModuleName);
	if (!Entry || !SymbolName)
	{
		return nullptr;
	}
	return ::dlsym(Entry->Handle, SymbolName);
}

void FModuleManager::UnloadAll()
{
	FImpl& Impl = *GetImpl();
	std::lock_guard<std::recursive_mutex> Lock(Impl.Mutex);
	while (!Impl.Entries.empty())
	{
		// Newest first. The name is copied because UnloadModule erases its entry, and back() is
		// read afresh each round since a shutdown may unload other modules. A failed dlclose still
		// leaves the list shorter, so the loop ends.
		const FString Name = Impl.Entries.back().Name;
		UnloadModule(Name);
	}
}
