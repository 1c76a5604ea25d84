// Plays the host application: this program links only Core. It brings libXmlParser up at run time
// through FModuleManager, then a plug-in that links XmlParser and uses both parsers, unloads both,
// and checks through the host allocator's observer that everything XmlParser allocated came from the
// host allocator and went back to it.
//
// Built twice: once defining the global operators itself (ModuleTestOperators.cpp), which then
// also counts any call that XmlParser's code makes to them, and once with the process's default
// definitions (libstdc++'s, or a sanitizer runtime's, which come first in a sanitizer build).

#include "CoreMinimal.h"
#include "CoreModule.h"
#if XMLPARSER_HOST_DEFINES_OPERATORS
#include "ModuleTestOperators.h"
#endif
#include "ModuleTestPlugin.h"
#include "ModuleTestSupport.h"
#include "XmlNode.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <string>
#include <unistd.h>
#include <unordered_map>

namespace
{
	constexpr const char* XmlParserFileName = "libXmlParser.so";
	constexpr const char* PluginFileName = "libModuleTestPlugin.so";

	enum class EOrigin
	{
		XmlParser,
		Plugin,
	};

	struct FBlock
	{
		EOrigin Origin;
		SIZE_T Size;
		uint32 Alignment;
	};

	// Keeps every host block whose allocation ran through code of XmlParser or of the plug-in, by the
	// innermost such frame on the call stack. Its own bookkeeping uses this program's operators (the
	// C library), never FMemory.
	class FModuleBlockWatch : public IMemoryObserver
	{
	public:
		void OnMalloc(void* Result, SIZE_T Size, uint32 Alignment) override { Track(Result, Size, Alignment); }

		void OnRealloc(void* Original, void* Result, SIZE_T Size, uint32 Alignment) override
		{
			if (Original)
			{
				Blocks.erase(Original);
			}
			if (Result)
			{
				Track(Result, Size, Alignment);
			}
		}

		void OnFree(void* Original) override { Blocks.erase(Original); }

		std::unordered_map<void*, FBlock> Blocks;
		int32 XmlParserAllocations = 0;
		int32 XmlParserNodeAllocations = 0;

	private:
		void Track(void* Result, SIZE_T Size, uint32 Alignment)
		{
			void* Frames[32];
			const int NumFrames = backtrace(Frames, 32);
			for (int Index = 0; Index < NumFrames; ++Index)
			{
				if (IsCodeOfObject(Frames[Index], XmlParserFileName))
				{
					Blocks[Result] = {EOrigin::XmlParser, Size, Alignment};
					++XmlParserAllocations;
					XmlParserNodeAllocations += Size == sizeof(FXmlNode) && Alignment == 16;
					return;
				}
				if (IsCodeOfObject(Frames[Index], PluginFileName))
				{
					Blocks[Result] = {EOrigin::Plugin, Size, Alignment};
					return;
				}
			}
		}
	};

	class FScopedObserver
	{
	public:
		explicit FScopedObserver(IMemoryObserver& Observer) { FMemory::SetObserver(&Observer); }
		~FScopedObserver() { FMemory::SetObserver(nullptr); }
		FScopedObserver(const FScopedObserver&) = delete;
		FScopedObserver& operator=(const FScopedObserver&) = delete;
	};

	FString Widen(const std::string& Text)
	{
		FString Result;
		for (const char Char : Text)
		{
			Result.AppendChar(char16_t(static_cast<unsigned char>(Char)));
		}
		return Result;
	}

	int32 CountLoadedCopiesOfXmlParser()
	{
		int32 Count = 0;
		dl_iterate_phdr(
			[](dl_phdr_info* Info, size_t, void* Data) -> int {
				const char* Slash = Info->dlpi_name ? std::strrchr(Info->dlpi_name, '/') : nullptr;
				const char* FileName = Slash ? Slash + 1 : (Info->dlpi_name ? Info->dlpi_name : "");
				*static_cast<int32*>(Data) += std::strncmp(FileName, XmlParserFileName, std::strlen(XmlParserFileName)) == 0;
				return 0;
			},
			&Count);
		return Count;
	}

	const char* OriginName(EOrigin Origin) { return Origin == EOrigin::XmlParser ? "XmlParser" : "plug-in"; }
}

TEST(FModuleManagerHost, LoadsUsesAndUnloadsXmlParserWithEveryBlockInHostMemory)
{
	// backtrace loads its unwinder on first use; do that before anything is watched.
	void* WarmUp[4];
	backtrace(WarmUp, 4);

	const std::string SavePath = testing::TempDir() + "xmlparser-module-host-" + std::to_string(getpid()) + ".xml";
	FModuleManager& Manager = FModuleManager::Get();

	// Twice: the library comes up again in the same state after a full unload.
	for (int32 Cycle = 1; Cycle <= 2; ++Cycle)
	{
		SCOPED_TRACE(testing::Message() << "cycle " << Cycle);
		FModuleBlockWatch Watch;
		{
			FScopedObserver Observing(Watch);
#if XMLPARSER_HOST_DEFINES_OPERATORS
			ModuleTestOperators::Watch(XmlParserFileName);
#endif

			FString Error;
			IModuleInterface* Module = Manager.LoadModule(FString(u"XmlParser"), Widen(XMLPARSER_LIBRARY_FILE), &Error);
			ASSERT_NE(Module, nullptr) << Narrow(Error);
			EXPECT_NE(Manager.FindExport(FString(u"XmlParser"), "InitializeModule"), nullptr);
			const auto ModuleBlock = Watch.Blocks.find(Module);
			ASSERT_NE(ModuleBlock, Watch.Blocks.end()) << "the module object is not a host block made by XmlParser";
			EXPECT_EQ(ModuleBlock->second.Size, sizeof(FDefaultModuleImpl));
			EXPECT_EQ(ModuleBlock->second.Alignment, 16u);

			IModuleInterface* Plugin = Manager.LoadModule(FString(u"ModuleTestPlugin"), Widen(MODULE_TEST_PLUGIN_FILE), &Error);
			ASSERT_NE(Plugin, nullptr) << Narrow(Error);
			EXPECT_NE(Plugin, Module);
			EXPECT_EQ(CountLoadedCopiesOfXmlParser(), 1) << "the plug-in did not share the loaded XmlParser";

			const auto Run = reinterpret_cast<FRunXmlParserScenario>(Manager.FindExport(FString(u"ModuleTestPlugin"), RunXmlParserScenarioSymbol));
			ASSERT_NE(Run, nullptr);
			char Message[512] = {};
			EXPECT_TRUE(Run(*Widen(SavePath), Message, sizeof(Message))) << Message;

			EXPECT_TRUE(Manager.UnloadModule(FString(u"ModuleTestPlugin"), &Error)) << Narrow(Error);
			EXPECT_TRUE(Manager.UnloadModule(FString(u"XmlParser"), &Error)) << Narrow(Error);
#if XMLPARSER_HOST_DEFINES_OPERATORS
			ModuleTestOperators::StopWatching();
#endif
		}

#if XMLPARSER_HOST_DEFINES_OPERATORS
		EXPECT_EQ(ModuleTestOperators::CallsFromWatchedCode(), 0) << "XmlParser called the host's own operators";
#endif
		EXPECT_GT(Watch.XmlParserNodeAllocations, 0) << "no node came from XmlParser's operators through FMemory";
		EXPECT_GT(Watch.XmlParserAllocations, Watch.XmlParserNodeAllocations);
		for (const auto& [Block, Info] : Watch.Blocks)
		{
			ADD_FAILURE() << "leaked: " << Info.Size << " bytes at alignment " << Info.Alignment << " allocated by " << OriginName(Info.Origin);
		}
		if (void* StillLoaded = dlopen(XMLPARSER_LIBRARY_FILE, RTLD_NOW | RTLD_NOLOAD))
		{
			ADD_FAILURE() << "libXmlParser stayed mapped after unload";
			dlclose(StillLoaded);
		}
		EXPECT_EQ(CountLoadedCopiesOfXmlParser(), 0);
	}
	std::remove(SavePath.c_str());
}
