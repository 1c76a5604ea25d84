#include "CoreTestThreads.h"
#include "CoreTestUtil.h"
#include "CoreFileRanges.h"
#include "CoreWorkers.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

TEST(FWorkerGroup, OneWorkerRunsOnTheCallingThreadAndStartsNone)
{
	const std::thread::id Caller = std::this_thread::get_id();
	int Runs = 0;
	FWorkerGroup::Run(1, [&](int32 Index) {
		EXPECT_EQ(Index, 0);
		EXPECT_EQ(std::this_thread::get_id(), Caller);
		++Runs;
	});
	EXPECT_EQ(Runs, 1);
	EXPECT_EQ(FWorkerGroup::LastStartedThreads(), 0);
	// Counts below 1 are taken as 1.
	FWorkerGroup::Run(0, [&](int32) { ++Runs; });
	EXPECT_EQ(Runs, 2);
	EXPECT_EQ(FWorkerGroup::LastStartedThreads(), 0);
}

// Every index runs once, all of them at the same time (each waits until all have arrived), and no
// thread is left once Run returns.
TEST(FWorkerGroup, EveryIndexRunsOnceAtTheSameTimeAndNoThreadOutlivesTheRun)
{
	// A sanitizer's runtime may start a thread of its own with the first thread: that one stays.
	FWorkerGroup::Run(2, [](int32) {});
	for (const int32 Count : {2, 4, 15})
	{
		SCOPED_TRACE(Count);
		const int Before = CoreTest::CountThreads();
		std::vector<std::atomic<int>> Runs(static_cast<size_t>(Count));
		std::atomic<int32> Arrived{0};
		std::atomic<bool> bAllMet{true};
		FWorkerGroup::Run(Count, [&](int32 Index) {
			Runs[static_cast<size_t>(Index)].fetch_add(1);
			Arrived.fetch_add(1);
			const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
			while (Arrived.load() < Count)
			{
				if (std::chrono::steady_clock::now() > Deadline)
				{
					bAllMet = false;
					return;
				}
				std::this_thread::yield();
			}
		});
		EXPECT_TRUE(bAllMet.load());
		for (const std::atomic<int>& Run : Runs)
		{
			EXPECT_EQ(Run.load(), 1);
		}
		EXPECT_EQ(FWorkerGroup::LastStartedThreads(), Count - 1);
		EXPECT_EQ(CoreTest::CountThreadsSettled(Before), Before);
	}
}

TEST(FWorkerGroup, AvailableProcessorsIsAtLeastOne)
{
	const int32 Processors = FWorkerGroup::AvailableProcessors();
	EXPECT_GE(Processors, 1);
	EXPECT_LE(Processors, static_cast<int32>(std::thread::hardware_concurrency() > 0 ? std::thread::hardware_concurrency() : 1024));
}

namespace
{
	class FFileTextRangesTest : public CoreTest::FTempFolderTest
	{
	protected:
		FString Write(const std::string& Bytes)
		{
			WriteBytes("text", Bytes);
			return FPathOf("text");
		}
	};
}

// Parts cut after every byte below 0x80 decode, one after the other, to the whole file's text, with
// ill-formed sequences and a byte-order mark; parts are read on several threads at once.
TEST_F(FFileTextRangesTest, PartsCutAfterAsciiBytesDecodeToTheWholeText)
{
	const std::string Cases[] = {
		"",
		"plain\nlines\r\nof text\n",
		"\xEF\xBB\xBF<r>caf\xC3\xA9\n\xF0\x9F\x98\x80</r>\n",
		"bad \xC3\n\xE4\xB8 \xF0\x9F\x98\n\x80\x80 \xFF\xFE\nend\xE4",
	};
	for (const std::string& Bytes : Cases)
	{
		SCOPED_TRACE(Bytes);
		const FString Path = Write(Bytes);
		FString Whole;
		ASSERT_TRUE(FFileHelper::LoadFileToString(Whole, *Path));
		FFileTextRanges Ranges;
		ASSERT_TRUE(Ranges.Open(*Path));
		ASSERT_TRUE(Ranges.IsUtf8());
		const int64 Mark = Bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
		ASSERT_EQ(Ranges.TextBytes(), static_cast<int64>(Bytes.size()) - Mark);
		std::vector<int64> Cuts{0};
		for (int64 Index = 0; Index < Ranges.TextBytes(); ++Index)
		{
			if (static_cast<uint8>(Bytes[static_cast<size_t>(Mark + Index)]) < 0x80)
			{
				Cuts.push_back(Index + 1);
			}
		}
		if (Cuts.back() != Ranges.TextBytes())
		{
			Cuts.push_back(Ranges.TextBytes());
		}
		std::vector<TArray<TCHAR>> Parts(Cuts.size() - 1);
		std::atomic<size_t> Next{0};
		std::atomic<bool> bRead{true};
		FWorkerGroup::Run(4, [&](int32) {
			TArray<uint8> Scratch;
			for (size_t Part = Next++; Part < Parts.size(); Part = Next++)
			{
				bRead = Ranges.DecodeRange(Cuts[Part], Cuts[Part + 1], Scratch, Parts[Part]) && bRead;
			}
		});
		ASSERT_TRUE(bRead.load());
		FString Joined;
		for (const TArray<TCHAR>& Part : Parts)
		{
			Joined.AppendChars(Part.GetData(), Part.Num());
		}
		EXPECT_EQ(Joined, Whole);
	}
}

TEST_F(FFileTextRangesTest, UnreadableFilesAndUtf16TextsAreNotReadInParts)
{
	FFileTextRanges Ranges;
	EXPECT_FALSE(Ranges.Open(u""));
	EXPECT_FALSE(Ranges.Open(*FString::FromUtf8(Folder + "/missing")));
	EXPECT_FALSE(Ranges.Open(*FString::FromUtf8(Folder)));
	ASSERT_TRUE(Ranges.Open(*Write(std::string("\xFF\xFE<\0r\0", 6))));
	EXPECT_FALSE(Ranges.IsUtf8());
	TArray<uint8> Scratch;
	TArray<TCHAR> Out;
	EXPECT_FALSE(Ranges.DecodeRange(0, 2, Scratch, Out));
	// Bytes past the end are refused.
	ASSERT_TRUE(Ranges.Open(*Write("abc")));
	EXPECT_FALSE(Ranges.DecodeRange(1, 4, Scratch, Out));
	ASSERT_TRUE(Ranges.DecodeRange(1, 3, Scratch, Out));
	EXPECT_EQ(Out.Num(), 2);
}

namespace
{
	struct FCollectingSink final : IFileTextSink
	{
		TArray<TCHAR> Room;
		FString Text;
		int32 Pieces = 0;
		TCHAR* GetRoom(int32 Units) override
		{
			Room.SetNumUninitialized(Units);
			return Room.GetData();
		}
		bool Take(int32 Units) override
		{
			Text.AppendChars(Room.GetData(), Units);
			++Pieces;
			return true;
		}
	};
}

// A file larger than the bound is left unread (nothing handed over); one within it loads as
// LoadFileInChunks loads it; one that cannot be read fails either way.
TEST_F(FFileTextRangesTest, ChunkedLoadUpToASizeLeavesLargerFilesUnread)
{
	const FString Path = Write("\xEF\xBB\xBF<r>caf\xC3\xA9</r>\n");
	struct FRow
	{
		int64 MostBytes;
		bool bLarger;
	};
	for (const FRow& Row : {FRow{0, true}, FRow{15, true}, FRow{16, false}, FRow{1 << 20, false}})
	{
		SCOPED_TRACE(Row.MostBytes);
		FCollectingSink Sink;
		bool bLarger = !Row.bLarger;
		ASSERT_TRUE(FFileHelper::LoadFileInChunksUpTo(*Path, Sink, 4, Row.MostBytes, bLarger));
		EXPECT_EQ(bLarger, Row.bLarger);
		EXPECT_EQ(Sink.Text, Row.bLarger ? FString() : FString(u"<r>caf\u00E9</r>\n"));
		EXPECT_EQ(Sink.Pieces == 0, Row.bLarger);
	}
	FCollectingSink Sink;
	bool bLarger = true;
	EXPECT_FALSE(FFileHelper::LoadFileInChunksUpTo(*FString::FromUtf8(Folder + "/missing"), Sink, 4, 100, bLarger));
	EXPECT_FALSE(bLarger);
}
