#pragma once

#include "CoreString.h"

// The interface of a module that the host loads. Module objects live in host memory: they are made
// with FMemory::Malloc at alignment 16 and their memory returns through FMemory::Free.
class CORE_API IModuleInterface
{
public:
	virtual ~IModuleInterface();

	// Notifications from the module manager; the defaults do nothing.
	virtual void StartupModule() {}
	virtual void PreUnloadCallback() {}
	virtual void PostLoadCallback() {}
	virtual void ShutdownModule() {}

	// Queries; the defaults are the host's.
	virtual bool SupportsDynamicReloading() { return true; }
	virtual bool SupportsAutomaticShutdown() { return true; }
	virtual bool IsGameModule() const { return false; }

	static void* operator new(SIZE_T Size);
	static void* operator new(SIZE_T, void* Place) noexcept { return Place; }
	static void operator delete(void* Ptr) noexcept;
	static void operator delete(void* Ptr, void* Place) noexcept;
};

// The host's default module object: no state, no work of its own.
class CORE_API FDefaultModuleImpl : public IModuleInterface
{
public:
	~FDefaultModuleImpl() override;
};

// The entry every module exports with C linkage under the name "InitializeModule".
using FInitializeModuleFunctionPtr = IModuleInterface* (*)();

// Loads modules (shared objects) by path at run time and owns their module objects while loaded.
// Thread-safe; a missing file, a missing entry or a null module object is an error message, not a crash.
class CORE_API FModuleManager
{
public:
	static FModuleManager& Get();

	// Opens the shared object at LibraryPath, calls its InitializeModule, keeps the module object
	// under ModuleName and calls its StartupModule. Returns the module, or null with OutError set.
	// Loading a name that is already loaded returns the loaded module.
	IModuleInterface* LoadModule(const FString& ModuleName, const FString& LibraryPath, FString* OutError = nullptr);

	// Calls ShutdownModule, destroys the module object, then closes the shared object.
	bool UnloadModule(const FString& ModuleName, FString* OutError = nullptr);

	IModuleInterface* GetModule(const FString& ModuleName) const;
	bool IsModuleLoaded(const FString& ModuleName) const;

	// The address of an exported symbol of a loaded module, or null.
	void* FindExport(const FString& ModuleName, const char* SymbolName) const;

	// Unloads every module, newest first.
	void UnloadAll();

private:
	FModuleManager() = default;
	struct FImpl;
	FImpl* GetImpl() const;
};
