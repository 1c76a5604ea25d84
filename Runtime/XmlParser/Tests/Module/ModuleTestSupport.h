#pragma once

#include "CoreMemory.h"
#include "CoreString.h"

#include <cstring>
#include <dlfcn.h>
#include <string>

// ASCII of a host string for test messages; other characters become '?'.
inline std::string Narrow(const FString& Text)
{
	std::string Result;
	for (const char16_t* Char = *Text; *Char; ++Char)
	{
		Result += *Char < 0x80 ? char(*Char) : '?';
	}
	return Result;
}

// Whether Address is code of the loaded object whose file name (without its directory) begins with
// FileNamePrefix. Allocates nothing, so allocator hooks may call it.
inline bool IsCodeOfObject(const void* Address, const char* FileNamePrefix)
{
	Dl_info Info{};
	if (dladdr(Address, &Info) == 0 || Info.dli_fname == nullptr)
	{
		return false;
	}
	const char* Slash = std::strrchr(Info.dli_fname, '/');
	const char* FileName = Slash ? Slash + 1 : Info.dli_fname;
	return std::strncmp(FileName, FileNamePrefix, std::strlen(FileNamePrefix)) == 0;
}

// Records allocator calls into a fixed table, so that recording allocates nothing itself. Install it
// with FScopedMemoryRecording around the calls under test only, and check the events afterwards.
class FRecordingMemoryObserver : public IMemoryObserver
{
public:
	enum class EKind
	{
		Malloc,
		Realloc,
		Free,
	};

	struct FEvent
	{
		EKind Kind;
		void* Original;
		void* Result;
		SIZE_T Size;
		uint32 Alignment;
	};

	static constexpr int32 Capacity = 1 << 14;

	void OnMalloc(void* Result, SIZE_T Size, uint32 Alignment) override { Add({EKind::Malloc, nullptr, Result, Size, Alignment}); }
	void OnRealloc(void* Original, void* Result, SIZE_T Size, uint32 Alignment) override { Add({EKind::Realloc, Original, Result, Size, Alignment}); }
	void OnFree(void* Original) override { Add({EKind::Free, Original, nullptr, 0, 0}); }

	int32 Num() const { return NumEvents; }
	const FEvent& operator[](int32 Index) const { return Events[Index]; }
	bool Overflowed() const { return bOverflowed; }
	void Reset()
	{
		NumEvents = 0;
		bOverflowed = false;
	}

private:
	void Add(const FEvent& Event)
	{
		if (NumEvents < Capacity)
		{
			Events[NumEvents++] = Event;
		}
		else
		{
			bOverflowed = true;
		}
	}

	FEvent Events[Capacity];
	int32 NumEvents = 0;
	bool bOverflowed = false;
};

class FScopedMemoryRecording
{
public:
	explicit FScopedMemoryRecording(FRecordingMemoryObserver& Observer)
	{
		Observer.Reset();
		FMemory::SetObserver(&Observer);
	}
	~FScopedMemoryRecording() { FMemory::SetObserver(nullptr); }
	FScopedMemoryRecording(const FScopedMemoryRecording&) = delete;
	FScopedMemoryRecording& operator=(const FScopedMemoryRecording&) = delete;
};
