// The replacement allocation operators and the module entry of libXmlParser, observed at the host
// allocator.
//
// This executable defines the global operators itself (ModuleTestOperators.cpp), and a sanitizer
// runtime would define them too, so a plain new in test code does not reach the library's. The
// tests call the library's own definitions, looked up in its handle.

#include "ModuleTestOperators.h"
#include "ModuleTestSupport.h"
#include "XmlParser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <new>
#include <set>

namespace
{
	constexpr const char* XmlParserFileName = "libXmlParser.so";

	// The address of a symbol as libXmlParser itself defines it, or null.
	void* FindLibrarySymbol(const char* Symbol)
	{
		Dl_info Info{};
		if (dladdr(reinterpret_cast<void*>(&InitializeModule), &Info) == 0 || Info.dli_fname == nullptr)
		{
			return nullptr;
		}
		void* Handle = dlopen(Info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
		if (Handle == nullptr)
		{
			return nullptr;
		}
		void* Address = dlsym(Handle, Symbol);
		dlclose(Handle);
		return Address != nullptr && IsCodeOfObject(Address, XmlParserFileName) ? Address : nullptr;
	}

	enum class ENewSignature
	{
		Plain,
		NoThrow,
		Aligned,
		AlignedNoThrow,
	};

	struct FNewForm
	{
		const char* Name;
		const char* Symbol;
		ENewSignature Signature;
	};

	const FNewForm NewForms[] = {
		{"new", "_Znwm", ENewSignature::Plain},
		{"new[]", "_Znam", ENewSignature::Plain},
		{"new nothrow", "_ZnwmRKSt9nothrow_t", ENewSignature::NoThrow},
		{"new[] nothrow", "_ZnamRKSt9nothrow_t", ENewSignature::NoThrow},
		{"new aligned", "_ZnwmSt11align_val_t", ENewSignature::Aligned},
		{"new[] aligned", "_ZnamSt11align_val_t", ENewSignature::Aligned},
		{"new aligned nothrow", "_ZnwmSt11align_val_tRKSt9nothrow_t", ENewSignature::AlignedNoThrow},
		{"new[] aligned nothrow", "_ZnamSt11align_val_tRKSt9nothrow_t", ENewSignature::AlignedNoThrow},
	};

	bool IsAligned(const FNewForm& Form)
	{
		return Form.Signature == ENewSignature::Aligned || Form.Signature == ENewSignature::AlignedNoThrow;
	}

	// Calls the library's definition of Form; Alignment is used by the aligned forms only.
	void* CallNew(const FNewForm& Form, std::size_t Size, std::size_t Alignment)
	{
		void* Function = FindLibrarySymbol(Form.Symbol);
		if (Function == nullptr)
		{
			ADD_FAILURE() << "libXmlParser does not define " << Form.Name << " (" << Form.Symbol << ")";
			return nullptr;
		}
		const std::align_val_t AlignVal{Alignment};
		switch (Form.Signature)
		{
		case ENewSignature::Plain:
			return reinterpret_cast<void* (*)(std::size_t)>(Function)(Size);
		case ENewSignature::NoThrow:
			return reinterpret_cast<void* (*)(std::size_t, const std::nothrow_t&)>(Function)(Size, std::nothrow);
		case ENewSignature::Aligned:
			return reinterpret_cast<void* (*)(std::size_t, std::align_val_t)>(Function)(Size, AlignVal);
		case ENewSignature::AlignedNoThrow:
			return reinterpret_cast<void* (*)(std::size_t, std::align_val_t, const std::nothrow_t&)>(Function)(Size, AlignVal, std::nothrow);
		}
		return nullptr;
	}

	enum class EDeleteSignature
	{
		Plain,
		NoThrow,
		Sized,
		Aligned,
		AlignedNoThrow,
		SizedAligned,
	};

	struct FDeleteForm
	{
		const char* Name;
		const char* Symbol;
		EDeleteSignature Signature;
	};

	const FDeleteForm DeleteForms[] = {
		{"delete", "_ZdlPv", EDeleteSignature::Plain},
		{"delete[]", "_ZdaPv", EDeleteSignature::Plain},
		{"delete nothrow", "_ZdlPvRKSt9nothrow_t", EDeleteSignature::NoThrow},
		{"delete[] nothrow", "_ZdaPvRKSt9nothrow_t", EDeleteSignature::NoThrow},
		{"delete sized", "_ZdlPvm", EDeleteSignature::Sized},
		{"delete[] sized", "_ZdaPvm", EDeleteSignature::Sized},
		{"delete aligned", "_ZdlPvSt11align_val_t", EDeleteSignature::Aligned},
		{"delete[] aligned", "_ZdaPvSt11align_val_t", EDeleteSignature::Aligned},
		{"delete aligned nothrow", "_ZdlPvSt11align_val_tRKSt9nothrow_t", EDeleteSignature::AlignedNoThrow},
		{"delete[] aligned nothrow", "_ZdaPvSt11align_val_tRKSt9nothrow_t", EDeleteSignature::AlignedNoThrow},
		{"delete sized aligned", "_ZdlPvmSt11align_val_t", EDeleteSignature::SizedAligned},
		{"delete[] sized aligned", "_ZdaPvmSt11align_val_t", EDeleteSignature::SizedAligned},
	};

	// Calls the library's definition of Form with a size and an alignment that do not describe the
	// block: release must ignore both.
	void CallDelete(const FDeleteForm& Form, void* Block)
	{
		void* Function = FindLibrarySymbol(Form.Symbol);
		if (Function == nullptr)
		{
			ADD_FAILURE() << "libXmlParser does not define " << Form.Name << " (" << Form.Symbol << ")";
			return;
		}
		constexpr std::size_t WrongSize = 3;
		constexpr std::align_val_t WrongAlignment{4096};
		switch (Form.Signature)
		{
		case EDeleteSignature::Plain:
			return reinterpret_cast<void (*)(void*)>(Function)(Block);
		case EDeleteSignature::NoThrow:
			return reinterpret_cast<void (*)(void*, const std::nothrow_t&)>(Function)(Block, std::nothrow);
		case EDeleteSignature::Sized:
			return reinterpret_cast<void (*)(void*, std::size_t)>(Function)(Block, WrongSize);
		case EDeleteSignature::Aligned:
			return reinterpret_cast<void (*)(void*, std::align_val_t)>(Function)(Block, WrongAlignment);
		case EDeleteSignature::AlignedNoThrow:
			return reinterpret_cast<void (*)(void*, std::align_val_t, const std::nothrow_t&)>(Function)(Block, WrongAlignment, std::nothrow);
		case EDeleteSignature::SizedAligned:
			return reinterpret_cast<void (*)(void*, std::size_t, std::align_val_t)>(Function)(Block, WrongSize, WrongAlignment);
		}
	}

	class XmlParserOperators : public testing::Test
	{
	protected:
		// Large: kept off the stack.
		std::unique_ptr<FRecordingMemoryObserver> Observer = std::make_unique<FRecordingMemoryObserver>();
	};
}

TEST_F(XmlParserOperators, AllocationFormsRequestSizeAndAlignmentFromHostAllocator)
{
	for (const FNewForm& Form : NewForms)
	{
		const std::size_t Alignments[] = {16, 64, 4096};
		for (const std::size_t RequestedAlignment : Alignments)
		{
			if (!IsAligned(Form) && RequestedAlignment != Alignments[0])
			{
				continue;
			}
			for (const std::size_t Size : {std::size_t(0), std::size_t(1), std::size_t(100)})
			{
				SCOPED_TRACE(testing::Message() << Form.Name << ", size " << Size << ", alignment " << RequestedAlignment);
				void* Block = nullptr;
				{
					FScopedMemoryRecording Recording(*Observer);
					Block = CallNew(Form, Size, RequestedAlignment);
				}
				ASSERT_NE(Block, nullptr);
				const uint32 ExpectedAlignment = IsAligned(Form) ? uint32(RequestedAlignment) : 16u;
				const SIZE_T ExpectedSize = Size == 0 ? 1 : Size;
				ASSERT_EQ(Observer->Num(), 1);
				EXPECT_EQ((*Observer)[0].Kind, FRecordingMemoryObserver::EKind::Malloc);
				EXPECT_EQ((*Observer)[0].Result, Block);
				EXPECT_EQ((*Observer)[0].Size, ExpectedSize);
				EXPECT_EQ((*Observer)[0].Alignment, ExpectedAlignment);
				EXPECT_EQ(reinterpret_cast<uintptr_t>(Block) % ExpectedAlignment, 0u);

				// The whole block is usable, and the host allocator takes it back directly.
				std::memset(Block, 0xA5, ExpectedSize);
				FMemory::Free(Block);
			}
		}
	}
}

TEST_F(XmlParserOperators, ZeroSizedAllocationsAreDistinctValidBlocks)
{
	for (const FNewForm& Form : NewForms)
	{
		SCOPED_TRACE(Form.Name);
		char* First = static_cast<char*>(CallNew(Form, 0, 64));
		char* Second = static_cast<char*>(CallNew(Form, 0, 64));
		ASSERT_NE(First, nullptr);
		ASSERT_NE(Second, nullptr);
		EXPECT_NE(First, Second);
		*First = 'a';
		*Second = 'b';
		EXPECT_EQ(*First, 'a');
		FMemory::Free(First);
		FMemory::Free(Second);
	}
}

TEST_F(XmlParserOperators, ReleaseFormsReturnHostBlocksThroughFMemoryFree)
{
	for (const FDeleteForm& Form : DeleteForms)
	{
		SCOPED_TRACE(Form.Name);
		// A block straight from the host allocator, over-aligned, released by the library.
		void* Block = FMemory::Malloc(48, 64);
		{
			FScopedMemoryRecording Recording(*Observer);
			CallDelete(Form, Block);
		}
		ASSERT_EQ(Observer->Num(), 1);
		EXPECT_EQ((*Observer)[0].Kind, FRecordingMemoryObserver::EKind::Free);
		EXPECT_EQ((*Observer)[0].Original, Block);
	}
}

TEST_F(XmlParserOperators, ReleaseFormsPassNullToFMemoryFree)
{
	for (const FDeleteForm& Form : DeleteForms)
	{
		SCOPED_TRACE(Form.Name);
		{
			FScopedMemoryRecording Recording(*Observer);
			CallDelete(Form, nullptr);
		}
		ASSERT_EQ(Observer->Num(), 1);
		EXPECT_EQ((*Observer)[0].Kind, FRecordingMemoryObserver::EKind::Free);
		EXPECT_EQ((*Observer)[0].Original, nullptr);
	}
}

TEST_F(XmlParserOperators, LibraryCodeAllocatesThroughItsOwnOperators)
{
	// The document model creates the nodes that editing adds with new (a load places its nodes in
	// slabs from the host allocator); if the library's calls bound to this executable's operators,
	// those nodes would bypass the host allocator.
	{
		FScopedMemoryRecording Recording(*Observer);
		ModuleTestOperators::Watch(XmlParserFileName);
		{
			FXmlFile Document(FString(u"<root><a></a><b>text</b><c></c></root>"), EConstructMethod::FromBuffer);
			EXPECT_TRUE(Document.IsValid()) << Narrow(Document.GetLastError());
			for (const char16_t* Tag : {u"d", u"e", u"f", u"g"})
			{
				Document.GetRootNode()->AppendChildNode(Tag, FString());
			}
		}
		ModuleTestOperators::StopWatching();
	}
	EXPECT_EQ(ModuleTestOperators::CallsFromWatchedCode(), 0) << "libXmlParser called this executable's operators";
	ASSERT_FALSE(Observer->Overflowed());

	int32 NodeBlocks = 0;
	std::set<void*> Live;
	for (int32 Index = 0; Index < Observer->Num(); ++Index)
	{
		const FRecordingMemoryObserver::FEvent& Event = (*Observer)[Index];
		switch (Event.Kind)
		{
		case FRecordingMemoryObserver::EKind::Malloc:
			NodeBlocks += Event.Size == sizeof(FXmlNode) && Event.Alignment == 16;
			Live.insert(Event.Result);
			break;
		case FRecordingMemoryObserver::EKind::Realloc:
			Live.erase(Event.Original);
			if (Event.Result)
			{
				Live.insert(Event.Result);
			}
			break;
		case FRecordingMemoryObserver::EKind::Free:
			Live.erase(Event.Original);
			break;
		}
	}
	EXPECT_GE(NodeBlocks, 4) << "the four added nodes did not come from the host allocator at alignment 16";
	EXPECT_TRUE(Live.empty()) << Live.size() << " blocks still allocated after the document was destroyed";
}

TEST_F(XmlParserOperators, ModuleEntryReturnsDefaultModuleInHostMemory)
{
	IModuleInterface* Module = nullptr;
	{
		FScopedMemoryRecording Recording(*Observer);
		Module = InitializeModule();
	}
	ASSERT_NE(Module, nullptr);
	ASSERT_EQ(Observer->Num(), 1);
	EXPECT_EQ((*Observer)[0].Kind, FRecordingMemoryObserver::EKind::Malloc);
	EXPECT_EQ((*Observer)[0].Result, Module);
	EXPECT_EQ((*Observer)[0].Size, sizeof(FDefaultModuleImpl));
	EXPECT_EQ((*Observer)[0].Alignment, 16u);
	EXPECT_NE(dynamic_cast<FDefaultModuleImpl*>(Module), nullptr);

	// What a module loader does with it: notify, then destroy through the virtual destructor.
	{
		FScopedMemoryRecording Recording(*Observer);
		Module->StartupModule();
		Module->PostLoadCallback();
		Module->PreUnloadCallback();
		Module->ShutdownModule();
		delete Module;
	}
	ASSERT_EQ(Observer->Num(), 1) << "the notifications must do no work";
	EXPECT_EQ((*Observer)[0].Kind, FRecordingMemoryObserver::EKind::Free);
	EXPECT_EQ((*Observer)[0].Original, static_cast<void*>(Module));
}

#if defined(__SANITIZE_ADDRESS__)
// The operators end in FMemory, which takes its blocks from the C library's allocator, so the address
// sanitizer still guards every block the library makes (it no longer tells new from malloc).
TEST_F(XmlParserOperators, AddressSanitizerStillGuardsLibraryBlocks)
{
	const FNewForm& Plain = NewForms[0];
	EXPECT_DEATH(
		{
			volatile char* Block = static_cast<char*>(CallNew(Plain, 8, 0));
			Block[8] = 'x';
			FMemory::Free(const_cast<char*>(Block));
		},
		"heap-buffer-overflow");
}
#endif
