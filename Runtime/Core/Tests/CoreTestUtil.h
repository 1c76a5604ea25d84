#pragma once

#include "CoreMinimal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Shared helpers for Core's tests.
namespace CoreTest
{
	// Records every allocator call while installed.
	class FRecordingObserver : public IMemoryObserver
	{
	public:
		struct FCall
		{
			char Kind;
			void* Original;
			void* Result;
			SIZE_T Size;
			uint32 Alignment;
		};

		FRecordingObserver() { FMemory::SetObserver(this); }
		~FRecordingObserver() override { FMemory::SetObserver(nullptr); }

		void OnMalloc(void* Result, SIZE_T Size, uint32 Alignment) override { Calls.push_back({'M', nullptr, Result, Size, Alignment}); }
		void OnRealloc(void* Original, void* Result, SIZE_T Size, uint32 Alignment) override { Calls.push_back({'R', Original, Result, Size, Alignment}); }
		void OnFree(void* Original) override { Calls.push_back({'F', Original, nullptr, 0, 0}); }

		int Count(char Kind) const
		{
			int Result = 0;
			for (const FCall& Call : Calls)
			{
				Result += Call.Kind == Kind;
			}
			return Result;
		}

		std::vector<FCall> Calls;
	};

	inline std::u16string Std(const FString& S)
	{
		return std::u16string(*S, static_cast<SIZE_T>(S.Len()));
	}

	inline std::vector<std::u16string> Std(const TArray<FString>& Lines)
	{
		std::vector<std::u16string> Result;
		for (const FString& Line : Lines)
		{
			Result.push_back(Std(Line));
		}
		return Result;
	}

	// Makes death tests safe in a process that may have started threads.
	inline void UseThreadsafeDeathTests()
	{
		GTEST_FLAG_SET(death_test_style, "threadsafe");
	}
}
