/*
 * Drives FModuleManager with real test libraries, from loading through symbol lookup to unloading,
 * and checks the defaults of FDefaultModuleImpl. An allocation observer and an event array filled
 * in by the module show that the module object is created, started, shut down and destroyed. The
 * manager is one shared instance, so a test that loads a module also unloads it.
 */
#include "CoreTestUtil.h"

#include "CoreModule.h"

using CoreTest::FRecordingObserver;

namespace
{
	using FSetEventLog = void (*)(int*);
}

TEST(FModuleManager, LoadsAModuleKeepsItsObjectAndDestroysItOnUnload)
{
	FModuleManager& Manager = FModuleManager::Get();
	const FString Name(u"CoreTestModule");
	FString Error;
	// The observer has to exist before LoadModule, or the allocation of the module object would be
	// missed.
	FRecordingObserver Observer;
	IModuleInterface* Module = Manager.LoadModule(Name, FString::FromUtf8(CORE_TEST_MODULE_PATH), &Error);
	ASSERT_NE(Module, nullptr) << Error.ToUtf8();
	EXPECT_TRUE(Manager.IsModuleLoaded(Name));
	EXPECT_EQ(Manager.GetModule(Name), Module);
	// Loading a name that is already loaded returns the existing object.
	EXPECT_EQ(Manager.LoadModule(Name, FString::FromUtf8(CORE_TEST_MODULE_PATH)), Module);

	// The module object lives in host memory at alignment 16.
	bool bSeenObject = false;
	for (const auto& Call : Observer.Calls)
	{
		bSeenObject |= Call.Kind == 'M' && Call.Result == Module && Call.Alignment == 16;
	}
	EXPECT_TRUE(bSeenObject);

	// The cast is unchecked, so FSetEventLog must match the signature of the exported function.
	// The pointer leads into the library and must not be called after unloading.
	auto SetEventLog = reinterpret_cast<FSetEventLog>(Manager.FindExport(Name, "SetEventLog"));
	ASSERT_NE(SetEventLog, nullptr);
	EXPECT_EQ(Manager.FindExport(Name, "NoSuchSymbol"), nullptr);
	int Events[3] = {0, 0, 0};
	// The module gets the array only after it has started, so it must report the earlier startup
	// during this call. The array must outlive the unload, which fills slots 1 and 2.
	SetEventLog(Events);
	EXPECT_EQ(Events[0], 1) << "StartupModule was not called";

	EXPECT_TRUE(Manager.UnloadModule(Name, &Error)) << Error.ToUtf8();
	EXPECT_EQ(Events[1], 1) << "ShutdownModule was not called";
	EXPECT_EQ(Events[2], 1) << "the module object was not destroyed";
	EXPECT_FALSE(Manager.IsModuleLoaded(Name));
	bool bFreedObject = false;
	for (const auto& Call : Observer.Calls)
	{
		// Module is dangling by now; only its address is compared, never what it points to.
		bFreedObject |= Call.Kind == 'F' && Call.Original == Module;
	}
	EXPECT_TRUE(bFreedObject);

	EXPECT_FALSE(Manager.UnloadModule(Name, &Error));
	EXPECT_NE(Error.ToUtf8().find("is not loaded"), std::string::npos);
}

TEST(FModuleManager, ReportsMissingFileEntryAndObject)
{
	struct FRow
	{
		const char* Path;
		const char* Expected;
	};
	// Expected is a part of the message, not the whole. Texts ending in a colon and space stop
	// where the variable reason begins.
	const FRow Rows[] = {
		{"/no/such/dir/libMissing.so", "Could not load module 'Broken' from '/no/such/dir/libMissing.so': "},
		{CORE_TEST_MODULE_NO_ENTRY_PATH, "has no InitializeModule entry: "},
		{CORE_TEST_MODULE_NULL_OBJECT_PATH, "InitializeModule returned no module object"},
		{"", "no library path given"},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Path);
		FString Error;
		EXPECT_EQ(FModuleManager::Get().LoadModule(FString(u"Broken"), FString::FromUtf8(Row.Path), &Error), nullptr);
		const std::string Message = Error.ToUtf8();
		EXPECT_NE(Message.find(Row.Expected), std::string::npos) << Message;
		EXPECT_FALSE(FModuleManager::Get().IsModuleLoaded(FString(u"Broken")));
		// The same failure without an error string must also just return null, since that argument
		// is optional.
		EXPECT_EQ(FModuleManager::Get().LoadModule(FString(u"Broken"), FString::FromUtf8(Row.Path)), nullptr);
	}
	// The loader's own reason is part of the message.
	FString Error;
	FModuleManager::Get().LoadModule(FString(u"Broken"), FString(u"/no/such/dir/libMissing.so"), &Error);
	EXPECT_NE(Error.ToUtf8().find("No such file"), std::string::npos) << Error.ToUtf8();
}

TEST(FModuleManager, UnloadAllUnloadsEveryModule)
{
	FModuleManager& Manager = FModuleManager::Get();
	ASSERT_NE(Manager.LoadModule(FString(u"First"), FString::FromUtf8(CORE_TEST_MODULE_PATH)), nullptr);
	Manager.UnloadAll();
	EXPECT_FALSE(Manager.IsModuleLoaded(FString(u"First")));
}

TEST(FDefaultModuleImpl, HasTheHostDefaults)
{
	IModuleInterface* Module = new FDefaultModuleImpl();
	Module->StartupModule();
	EXPECT_TRUE(Module->SupportsDynamicReloading());
	EXPECT_TRUE(Module->SupportsAutomaticShutdown());
	EXPECT_FALSE(Module->IsGameModule());
	Module->ShutdownModule();
	// Deleting through the interface pointer relies on IModuleInterface having a virtual
	// destructor.
	delete Module;
}
