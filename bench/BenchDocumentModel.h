#pragma once

// What the document model's benchmarks share: the generated documents as UTF-8 text, as a file and
// as UTF-16 text for FromBuffer, made on first use and kept; and an observer of the host allocator
// that tracks its live bytes and their high-water mark.

#include "BenchDocuments.h"

#include "CoreMinimal.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <unistd.h>

namespace BenchDocumentModel
{
	// One generated document: its UTF-8 text, a file holding it, and its UTF-16 text for FromBuffer.
	struct FDocument
	{
		std::string Utf8;
		std::string Path;
		FString Text;
	};

	// A folder of this process's own under the temporary folder, named after Program.
	inline std::filesystem::path ScratchFolder(const char* Program)
	{
		static const std::filesystem::path Folder = [Program] {
			std::filesystem::path Path = std::filesystem::temp_directory_path() / (std::string(Program) + "-" + std::to_string(getpid()));
			std::filesystem::create_directories(Path);
			return Path;
		}();
		return Folder;
	}

	// Documents are made on first use and kept, so a filtered run generates only what it measures.
	inline FDocument& GetDocument(const char* Program, const BenchDocuments::FDocumentShape& Shape)
	{
		static std::map<std::string, std::unique_ptr<FDocument>> Documents;
		std::unique_ptr<FDocument>& Slot = Documents[Shape.Name];
		if (!Slot)
		{
			Slot = std::make_unique<FDocument>();
			Slot->Utf8 = BenchDocuments::Generate(Shape.Kind, Shape.Bytes, 7);
			Slot->Path = (ScratchFolder(Program) / (std::string(Shape.Name) + ".xml")).string();
			std::ofstream(Slot->Path, std::ios::binary).write(Slot->Utf8.data(), static_cast<std::streamsize>(Slot->Utf8.size()));
			const std::u16string Utf16 = BenchDocuments::ToUtf16(Slot->Utf8);
			Slot->Text = FString(static_cast<int32>(Utf16.size()), Utf16.data());
		}
		return *Slot;
	}

	// The C allocator, for the observer's own table, so that observing never re-enters the host allocator.
	template <typename T>
	struct TSystemAllocator
	{
		using value_type = T;
		TSystemAllocator() = default;
		template <typename U>
		TSystemAllocator(const TSystemAllocator<U>&)
		{
		}
		T* allocate(size_t Count) { return static_cast<T*>(std::malloc(Count * sizeof(T))); }
		void deallocate(T* Pointer, size_t) { std::free(Pointer); }
		template <typename U>
		bool operator==(const TSystemAllocator<U>&) const
		{
			return true;
		}
	};

	// Live bytes of the host allocator while installed, their high-water mark and the allocator calls,
	// from every thread (locked). Blocks count with their usable size, what they really take from the
	// allocator.
	class FPeakMemoryObserver final : public IMemoryObserver
	{
	public:
		FPeakMemoryObserver() { FMemory::SetObserver(this); }
		~FPeakMemoryObserver() override { FMemory::SetObserver(nullptr); }

		int64_t PeakBytes() const { return Peak; }
		int64_t LiveBytes() const { return Live; }
		int64_t Calls() const { return CallCount; }

		void OnMalloc(void* Result, SIZE_T, uint32) override { Add(Result, true); }
		void OnRealloc(void* Original, void* Result, SIZE_T, uint32) override
		{
			Remove(Original);
			Add(Result, true);
		}
		void OnFree(void* Original) override { Remove(Original); }

	private:
		void Add(void* Block, bool bCall)
		{
			const std::lock_guard<std::mutex> Lock(Mutex);
			CallCount += bCall ? 1 : 0;
			if (Block == nullptr)
			{
				return;
			}
			const SIZE_T Size = FMemory::GetAllocSize(Block);
			Sizes[Block] = Size;
			Live += static_cast<int64_t>(Size);
			Peak = Live > Peak ? Live : Peak;
		}

		void Remove(void* Block)
		{
			if (Block == nullptr)
			{
				return;
			}
			const std::lock_guard<std::mutex> Lock(Mutex);
			const auto Found = Sizes.find(Block);
			if (Found != Sizes.end())
			{
				Live -= static_cast<int64_t>(Found->second);
				Sizes.erase(Found);
			}
		}

		std::mutex Mutex;
		std::unordered_map<void*, SIZE_T, std::hash<void*>, std::equal_to<void*>, TSystemAllocator<std::pair<void* const, SIZE_T>>> Sizes;
		int64_t Live = 0;
		int64_t Peak = 0;
		int64_t CallCount = 0;
	};
}
