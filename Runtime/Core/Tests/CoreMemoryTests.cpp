/*
 * Checks the FMemory allocator through its public calls: alignment, usable size, contents kept
 * across reallocation, and what an observer is told. A shared table pairs requested alignments
 * with the ones a block must really have, and both the allocation and the reallocation test walk
 * it. The observer test makes a fixed sequence of calls and then compares the recorded list by
 * index, so the order of those calls matters. The death tests expect a bad alignment or an
 * impossible size to end the process with a message.
 */
#include "CoreTestUtil.h"

#include <cstdint>
#include <cstring>

using CoreTest::FRecordingObserver;

#if defined(__SANITIZE_ADDRESS__)
// Let the sanitizer's allocator report failure as null, so FMemory's own out-of-memory report is tested.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
	return "allocator_may_return_null=1";
}
#endif

namespace
{
	bool IsAligned(const void* Ptr, uint32 Alignment)
	{
		// Alignment must be a nonzero power of two, so that subtracting one gives a mask of the
		// low bits: 64 gives 63, and an address ending in 0x40 passes while one ending in 0x50
		// fails.
		return (reinterpret_cast<uintptr_t>(Ptr) & (Alignment - 1)) == 0;
	}

	struct FAlignmentRow
	{
		uint32 Requested;
		uint32 Expected;
	};

	// Requests below 16, including 0 for the default, are raised to 16; larger ones are kept as
	// asked.
	const FAlignmentRow AlignmentRows[] = {
		{0, 16}, {1, 16}, {8, 16}, {16, 16}, {32, 32}, {64, 64}, {256, 256}, {4096, 4096}, {65536, 65536}, {1u << 21, 1u << 21},
	};
}

TEST(FMemoryMalloc, HonoursEveryPowerOfTwoAlignmentAndFreesThemAll)
{
	const SIZE_T Sizes[] = {0, 1, 15, 16, 17, 100, 4095, 4097, 1 << 20};
	for (const FAlignmentRow& Row : AlignmentRows)
	{
		for (SIZE_T Size : Sizes)
		{
			SCOPED_TRACE(testing::Message() << "alignment " << Row.Requested << " size " << Size);
			void* Block = FMemory::Malloc(Size, Row.Requested);
			ASSERT_NE(Block, nullptr);
			EXPECT_TRUE(IsAligned(Block, Row.Expected));
			EXPECT_GE(FMemory::GetAllocSize(Block), Size);
			// Writing all the requested bytes lets a sanitizer catch a block that is shorter than
			// it claims.
			FMemory::Memset(Block, 0xAB, Size);
			FMemory::Free(Block);
		}
	}
}

TEST(FMemoryMalloc, DefaultAlignmentHoldsForEverySmallSizeWhileManyBlocksLive)
{
	// Small blocks come from size classes; every size must still land on a 16-byte boundary, also when
	// grown or shrunk in place.
	TArray<void*> Blocks;
	for (SIZE_T Size = 1; Size <= 4096; ++Size)
	{
		void* Block = FMemory::Malloc(Size);
		ASSERT_TRUE(IsAligned(Block, 16)) << "size " << Size;
		ASSERT_GE(FMemory::GetAllocSize(Block), Size);
		Blocks.Add(Block);
	}
	for (int32 Index = 0; Index < Blocks.Num(); ++Index)
	{
		// Block Index starts with Index + 1 bytes. Odd indices grow and even ones shrink or stay:
		// index 5 goes from 6 bytes to 16, index 4 from 5 bytes to 3.
		const SIZE_T NewSize = static_cast<SIZE_T>(Index % 2 ? Index * 3 + 1 : Index / 2 + 1);
		// The block may move, so the new pointer must replace the old one before the final loop
		// frees it.
		Blocks[Index] = FMemory::Realloc(Blocks[Index], NewSize);
		ASSERT_TRUE(IsAligned(Blocks[Index], 16)) << "realloc to " << NewSize;
	}
	for (void* Block : Blocks)
	{
		FMemory::Free(Block);
	}
}

TEST(FMemoryMalloc, ZeroBytesGivesDistinctUsableBlocks)
{
	void* A = FMemory::Malloc(0);
	void* B = FMemory::Malloc(0);
	ASSERT_NE(A, nullptr);
	ASSERT_NE(B, nullptr);
	EXPECT_NE(A, B);
	EXPECT_GE(FMemory::GetAllocSize(A), 1u);
	FMemory::Free(A);
	FMemory::Free(B);
	FMemory::Free(nullptr);
}

TEST(FMemoryRealloc, KeepsContentsAcrossAlignmentsAndSizes)
{
	for (const FAlignmentRow& Row : AlignmentRows)
	{
		SCOPED_TRACE(testing::Message() << "alignment " << Row.Requested);
		uint8* Block = static_cast<uint8*>(FMemory::Realloc(nullptr, 10, Row.Requested));
		for (int I = 0; I < 10; ++I)
		{
			Block[I] = static_cast<uint8>(I + 1);
		}
		// Grow far enough that the block must move, then shrink again.
		const SIZE_T Steps[] = {100, 5000, 1 << 20, 64, 10};
		// No step is below 10 bytes, so the ten bytes written above must survive them all.
		for (SIZE_T Size : Steps)
		{
			Block = static_cast<uint8*>(FMemory::Realloc(Block, Size, Row.Requested));
			ASSERT_NE(Block, nullptr);
			EXPECT_TRUE(IsAligned(Block, Row.Expected)) << "size " << Size;
			for (int I = 0; I < 10; ++I)
			{
				ASSERT_EQ(Block[I], I + 1) << "size " << Size;
			}
		}
		// Size zero must return null. No Free follows, so the test relies on Realloc to release
		// the block.
		EXPECT_EQ(FMemory::Realloc(Block, 0, Row.Requested), nullptr);
	}
}

TEST(FMemoryObserver, SeesEveryCallWithItsRequestedAlignment)
{
	FRecordingObserver Observer;
	void* A = FMemory::Malloc(24, 64);
	void* B = FMemory::Malloc(8);
	void* C = FMemory::Realloc(B, 400, 0);
	FMemory::Free(A);
	FMemory::Free(C);
	FMemory::Free(nullptr);
	// Recording ends here, so the next Malloc and Free must not add to the six calls counted
	// below.
	FMemory::SetObserver(nullptr);
	void* Unseen = FMemory::Malloc(8);
	FMemory::Free(Unseen);

	ASSERT_EQ(Observer.Calls.size(), 6u);
	EXPECT_EQ(Observer.Calls[0].Kind, 'M');
	EXPECT_EQ(Observer.Calls[0].Result, A);
	EXPECT_EQ(Observer.Calls[0].Size, 24u);
	EXPECT_EQ(Observer.Calls[0].Alignment, 64u);
	// The observer gets the alignment as requested, so a default request shows 0 and not the
	// effective 16.
	EXPECT_EQ(Observer.Calls[1].Alignment, 0u);
	EXPECT_EQ(Observer.Calls[2].Kind, 'R');
	EXPECT_EQ(Observer.Calls[2].Original, B);
	EXPECT_EQ(Observer.Calls[2].Result, C);
	EXPECT_EQ(Observer.Calls[3].Kind, 'F');
	EXPECT_EQ(Observer.Calls[3].Original, A);
	// Freeing null is reported too, which makes three 'F' entries.
	EXPECT_EQ(Observer.Calls[5].Original, nullptr);
	EXPECT_EQ(Observer.Count('F'), 3);
}

TEST(FMemoryDeathTest, NonPowerOfTwoAlignmentIsAFailedCheck)
{
	CoreTest::UseThreadsafeDeathTests();
	// 48 has two bits set, so 48 & 47 leaves 32 rather than zero.
	EXPECT_DEATH(FMemory::Malloc(16, 48), "not a power of two");
}

TEST(FMemoryDeathTest, OutOfMemoryIsAFailedCheck)
{
	CoreTest::UseThreadsafeDeathTests();
	EXPECT_DEATH(FMemory::Malloc(SIZE_MAX / 2), "Out of memory");
	EXPECT_DEATH(FMemory::Malloc(SIZE_MAX / 2, 4096), "Out of memory");
}
