/*
 * Gives the tests a recorder of allocator calls, conversions from FString to standard strings, and
 * a fixture with a temporary folder. The recorder works through its lifetime: calls are collected
 * in order between its construction and destruction. The fixture makes its folder before each
 * test, and the path helpers build on that folder's name.
 */
#pragma once

#include "CoreMinimal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

		// The destructor sets the observer to null and does not put an earlier one back, so two
		// recorders must not overlap.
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
		// Passes the length, so characters after an embedded zero are kept.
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

	// A fresh temporary folder per test, removed afterwards (with its permissions restored first, for
	// tests that take them away).
	class FTempFolderTest : public testing::Test
	{
	protected:
		void SetUp() override
		{
			// mkdtemp writes the final name over the X characters, so this has to be a writable
			// array.
			char Template[] = "/tmp/CoreTest.XXXXXX";
			ASSERT_NE(::mkdtemp(Template), nullptr);
			Folder = Template;
		}

		void TearDown() override
		{
			std::error_code Error;
			// Comes before the removal, which needs access to the folder. Errors go into Error and
			// do not throw.
			std::filesystem::permissions(Folder, std::filesystem::perms::owner_all, Error);
			std::filesystem::remove_all(Folder, Error);
		}

		std::string PathOf(const std::string& Name) const { return Folder + "/" + Name; }
		FString FPathOf(const std::string& Name) const { return FString::FromUtf8(PathOf(Name)); }

		void WriteBytes(const std::string& Name, const std::string& Bytes) const
		{
			std::ofstream Out(PathOf(Name), std::ios::binary);
			Out << Bytes;
		}

		std::string Folder;
	};
}
