#pragma once

// Shared helpers of the document model tests: access to FXmlFile's load stages, a live-block
// counter on the host allocator, readable FString printing, a thread with a chosen stack size, and a
// node-by-node comparison of two trees.

#include "XmlFile.h"
#include "XmlNode.h"
#include "XmlNodeFactory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include <pthread.h>

inline void PrintTo(const FString& Text, std::ostream* Stream)
{
	*Stream << '"' << Text.ToUtf8() << '"';
}

// The private stages of FXmlFile, for tests that drive one stage at a time.
struct FXmlFileTestAccess
{
	static void PreProcessInput(FXmlFile& File, TArray<FString>& Lines) { File.PreProcessInput(Lines); }
	static void WhiteOut(FXmlFile& File, TArray<FString>& Lines, int FirstLine, int LastLine, int FirstIndex, int LastIndex)
	{
		File.WhiteOut(Lines, FirstLine, LastLine, FirstIndex, LastIndex);
	}
	static TArray<FString> Tokenize(FXmlFile& File, const TArray<FString>& Lines) { return File.Tokenize(Lines); }
	static void TokenizeLine(FXmlFile& File, TStringView<char16_t> Line, TArray<FString>& Tokens) { File.Tokenize(Line, Tokens); }
	static void CreateNodes(FXmlFile& File, const TArray<FString>& Tokens) { File.CreateNodes(Tokens); }
	static FXmlNode* CreateRootNode(FXmlFile& File, TArrayView<const FString> Tokens) { return File.CreateRootNode(Tokens); }
	static void HookUpNextPtrs(FXmlFile& File, FXmlNode* Node) { File.HookUpNextPtrs(Node); }
	static bool IsMalformed(const FXmlFile& File) { return File.bMalformed; }
	static bool LoadInChunks(FXmlFile& File, const FString& Path, int64 ChunkBytes) { return File.LoadInChunks(Path, EConstructMethod::FromFile, ChunkBytes); }
	// The parallel load with ranges of RangeSize characters (a text) or bytes (a file), cut at any line
	// end whatever the document's size, on up to Threads threads.
	static bool LoadInRanges(FXmlFile& File, const FString& Source, EConstructMethod::Type Method, int32 Threads, int64 RangeSize)
	{
		return File.LoadInChunks(Source, Method, 64 * 1024, Threads, RangeSize);
	}
	static const FString& LoadedFilePath(const FXmlFile& File) { return File.LoadedFilePath; }
	// The pool of the loaded tree's nodes (null without a loaded tree), for FXmlNodeFactory::DeleteChildren.
	static const FXmlNodePool* NodePool(const FXmlFile& File) { return File.NodePool; }

	// Hands a tree from CreateRootNode to a document, which destroys it with the library's own
	// release operator (a delete compiled here could pair the library's allocation with another one).
	static void AdoptTree(FXmlFile& Holder, FXmlNode* Root)
	{
		if (!Holder.IsValid())
		{
			Holder.LoadFile(u"<holder/>", EConstructMethod::FromBuffer);
		}
		FXmlNodeFactory::Children(*Holder.GetRootNode()).Add(Root);
	}
};

// An allocator that bypasses operator new, so that the counter below never allocates through the
// allocator it observes (the library's operators route new to FMemory process-wide).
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

// Counts the blocks of the host allocator that are live while it is installed. Blocks made before
// are not counted, and releases of them are ignored, so the count is what the observed code leaked.
// The parallel load allocates on several threads at once: the set is locked.
class FLiveBlockCounter final : public IMemoryObserver
{
public:
	FLiveBlockCounter()
		: Previous(FMemory::GetObserver())
	{
		FMemory::SetObserver(this);
	}

	~FLiveBlockCounter() override { FMemory::SetObserver(Previous); }

	int64 LiveBlocks() const
	{
		const std::lock_guard<std::mutex> Lock(Mutex);
		return static_cast<int64>(Blocks.size());
	}

	void OnMalloc(void* Result, SIZE_T, uint32) override
	{
		if (Result != nullptr)
		{
			const std::lock_guard<std::mutex> Lock(Mutex);
			Blocks.insert(Result);
		}
	}

	void OnRealloc(void* Original, void* Result, SIZE_T, uint32) override
	{
		const std::lock_guard<std::mutex> Lock(Mutex);
		// Only a block made while observed is tracked; a resized one stays tracked.
		if (Original != nullptr && Blocks.erase(Original) == 0)
		{
			return;
		}
		if (Result != nullptr)
		{
			Blocks.insert(Result);
		}
	}

	void OnFree(void* Original) override
	{
		if (Original != nullptr)
		{
			const std::lock_guard<std::mutex> Lock(Mutex);
			Blocks.erase(Original);
		}
	}

private:
	IMemoryObserver* Previous;
	mutable std::mutex Mutex;
	std::unordered_set<void*, std::hash<void*>, std::equal_to<void*>, TSystemAllocator<void*>> Blocks;
};

// Runs Body on a new thread with the given stack size and waits for it.
inline void RunWithStackSize(size_t StackBytes, const std::function<void()>& Body)
{
	pthread_attr_t Attributes;
	pthread_attr_init(&Attributes);
	pthread_attr_setstacksize(&Attributes, StackBytes);
	pthread_t Thread;
	auto Trampoline = [](void* Argument) -> void* {
		(*static_cast<const std::function<void()>*>(Argument))();
		return nullptr;
	};
	const int Result = pthread_create(&Thread, &Attributes, Trampoline, const_cast<std::function<void()>*>(&Body));
	pthread_attr_destroy(&Attributes);
	ASSERT_EQ(Result, 0);
	pthread_join(Thread, nullptr);
}

inline FString Utf16(const char16_t* Text)
{
	return FString(Text);
}

// The tokens as one readable line: each token in brackets.
inline std::string JoinTokens(const TArray<FString>& Tokens)
{
	std::string Result;
	for (const FString& Token : Tokens)
	{
		Result += '[';
		Result += Token.ToUtf8();
		Result += ']';
	}
	return Result;
}

inline TArray<FString> MakeLines(std::initializer_list<const char16_t*> Lines)
{
	TArray<FString> Result;
	for (const char16_t* Line : Lines)
	{
		Result.Add(FString(Line));
	}
	return Result;
}

// Compares two trees node by node, without recursion; the first difference fails the test.
inline void ExpectSameTree(const FXmlNode& Actual, const FXmlNode& Expected)
{
	std::vector<std::pair<const FXmlNode*, const FXmlNode*>> Work{{&Actual, &Expected}};
	while (!Work.empty())
	{
		const auto [A, E] = Work.back();
		Work.pop_back();
		ASSERT_EQ(A->GetTag(), E->GetTag());
		ASSERT_EQ(A->GetContent(), E->GetContent());
		const TArray<FXmlAttribute>& AAttributes = A->GetAttributes();
		const TArray<FXmlAttribute>& EAttributes = E->GetAttributes();
		ASSERT_EQ(AAttributes.Num(), EAttributes.Num()) << E->GetTag().ToUtf8();
		for (int32 I = 0; I < AAttributes.Num(); ++I)
		{
			ASSERT_EQ(AAttributes[I].GetTag(), EAttributes[I].GetTag());
			ASSERT_EQ(AAttributes[I].GetValue(), EAttributes[I].GetValue());
		}
		const TArray<FXmlNode*>& AChildren = A->GetChildrenNodes();
		const TArray<FXmlNode*>& EChildren = E->GetChildrenNodes();
		ASSERT_EQ(AChildren.Num(), EChildren.Num()) << E->GetTag().ToUtf8();
		for (int32 I = 0; I < AChildren.Num(); ++I)
		{
			ASSERT_EQ(AChildren[I]->GetNextNode(), I + 1 < AChildren.Num() ? AChildren[I + 1] : nullptr);
			Work.emplace_back(AChildren[I], EChildren[I]);
		}
	}
}
