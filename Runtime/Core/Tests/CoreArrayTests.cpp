/*
 * Checks TArray's growth, bounds checks, moves, self-insertion, release and borrowed storage
 * through what shows from outside: buffer addresses, a count of live elements and the recorded
 * allocator calls. The borrowed cases run each change on an ordinary array too and take its
 * contents as the expected result. Where destruction is part of the check, an inner scope ends the
 * arrays first, and the counts or calls are examined after it.
 */
#include "CoreTestUtil.h"

#include <functional>
#include <limits>
#include <string>

using CoreTest::FRecordingObserver;

namespace
{
	// An element with a real move constructor and a live-object count, to catch leaks and double frees.
	struct FTracked
	{
		// Counts objects, not values: a moved-from element still counts until its destructor runs.
		// It is shared by the tests here, so those that use it first assert that it is 0.
		static inline int Live = 0;
		std::string Value;

		explicit FTracked(std::string In = {}) : Value(std::move(In)) { ++Live; }
		FTracked(const FTracked& Other) : Value(Other.Value) { ++Live; }
		FTracked(FTracked&& Other) noexcept : Value(std::move(Other.Value)) { ++Live; }
		FTracked& operator=(const FTracked&) = default;
		FTracked& operator=(FTracked&&) = default;
		~FTracked() { --Live; }
		bool operator==(const FTracked& Other) const { return Value == Other.Value; }
	};
}

TEST(TArray, GrowsGeometricallySoAddIsAmortisedConstant)
{
	FRecordingObserver Observer;
	{
		TArray<int32> Values;
		// Adding one at a time without Reserve leaves the growth to the array; the formula below
		// gives about 25 steps, so the limit of 40 leaves slack for a different first capacity.
		for (int32 I = 0; I < 100000; ++I)
		{
			Values.Add(I);
		}
		ASSERT_EQ(Values.Num(), 100000);
		EXPECT_EQ(Values[99999], 99999);
		EXPECT_GE(Values.Max(), Values.Num());
	}
	// Growth by half: about log1.5(100000 / 4) reallocations, never one per Add.
	EXPECT_LT(Observer.Count('R') + Observer.Count('M'), 40);
}

TEST(TArray, CalculateGrowthStaysWithinCountAndByteLimits)
{
	using CoreArrayPrivate::CalculateGrowth;
	EXPECT_GE(CalculateGrowth(1, 0, 4), 4);
	// Growth by half applies when it exceeds the need: 100 + 50 = 150 for a request of 101. In the
	// next line half more than 10 is only 15, so the request of 1000 is taken as it is.
	EXPECT_GE(CalculateGrowth(101, 100, 4), 150);
	EXPECT_EQ(CalculateGrowth(1000, 10, 4), 1000);
	const int32 Max = std::numeric_limits<int32>::max();
	// Half more than the old capacity passes the int32 range here (2000000000 would become
	// 3000000000), so the result stops at the largest int32 instead of wrapping to a negative
	// count.
	EXPECT_EQ(CalculateGrowth(Max, Max - 1, 1), Max);
	EXPECT_EQ(CalculateGrowth(Max - 10, 2000000000, 1), Max);
}

TEST(TArrayDeathTest, GrowthBeyondAddressableBytesIsAFailedCheck)
{
	CoreTest::UseThreadsafeDeathTests();
	// 2^30 elements of about 2^62 bytes each pass the range of SIZE_T, so the byte size must be
	// checked as well as the count.
	EXPECT_DEATH(CoreArrayPrivate::CalculateGrowth(1 << 30, 0, SIZE_MAX / 4), "does not fit in memory");
	EXPECT_DEATH(CoreArrayPrivate::CalculateGrowth(-1, 0, 4), "TArray growth");
}

TEST(TArrayDeathTest, OutOfRangeIndexIsCaughtByTheCheckReport)
{
	CoreTest::UseThreadsafeDeathTests();
	TArray<int32> Values{1, 2, 3};
	// The statement runs in a child process, so the array here stays whole for the checks that
	// follow. Index 3 is the first one past the end.
	EXPECT_DEATH(Values[3] = 0, "Array index out of bounds: 3 from an array of size 3");
	EXPECT_DEATH(Values[-1] = 0, "Array index out of bounds: -1 from an array of size 3");
	TArray<int32> Empty;
	// Last() on an empty array asks for index Num() - 1, which is why the report names -1.
	EXPECT_DEATH(Empty.Last(), "Array index out of bounds: -1 from an array of size 0");
	EXPECT_DEATH(Empty.Pop(), "out of bounds");
	TArrayView<int32> View(Values);
	EXPECT_DEATH(View[5], "Array index out of bounds: 5 from an array of size 3");
	// Elements 2 and 3 are asked for, but a view of 3 ends at index 2. The pattern accepts either
	// of two message texts.
	EXPECT_DEATH(View.Slice(2, 2), "Slice|Index >= 0");
}

TEST(TArray, MoveTransfersTheBufferAndLeavesTheSourceEmpty)
{
	TArray<FString> Source;
	Source.Add(FString(u"one"));
	Source.Add(FString(u"two"));
	// Kept to compare addresses: the same pointer after a move shows that the block changed hands
	// and no element was copied.
	const FString* Buffer = Source.GetData();

	TArray<FString> Moved(std::move(Source));
	EXPECT_EQ(Moved.GetData(), Buffer);
	EXPECT_EQ(Moved.Num(), 2);
	EXPECT_EQ(Source.Num(), 0);
	EXPECT_EQ(Source.GetData(), nullptr);

	TArray<FString> Assigned;
	Assigned.Add(FString(u"old"));
	// The target already owns a block holding "old", so this covers assignment over existing
	// contents, not just into an empty array.
	Assigned = std::move(Moved);
	EXPECT_EQ(Assigned.GetData(), Buffer);
	EXPECT_TRUE(Assigned[1] == u"two");
	EXPECT_TRUE(Moved.IsEmpty());
}

TEST(TArray, NonTrivialElementsSurviveGrowthInsertAndRemove)
{
	ASSERT_EQ(FTracked::Live, 0);
	{
		TArray<FTracked> Items;
		for (int I = 0; I < 50; ++I)
		{
			// Forty characters are more than the usual std::string implementations keep inside the
			// object, so each element owns heap memory that a bitwise copy or a missed destructor
			// would mishandle.
			Items.Emplace(std::string(40, static_cast<char>('a' + I % 26)));
		}
		Items.Insert(FTracked("inserted"), 0);
		// After the insertion, index k holds original k - 1, so indices 10 to 14 are originals 9
		// to 13. Removing them leaves 51 - 5 = 46 elements, with original 14 at index 10.
		Items.RemoveAt(10, 5);
		ASSERT_EQ(Items.Num(), 46);
		EXPECT_EQ(Items[0].Value, "inserted");
		EXPECT_EQ(Items[1].Value, std::string(40, 'a'));
		EXPECT_EQ(Items[10].Value, std::string(40, static_cast<char>('a' + 14)));
		EXPECT_EQ(FTracked::Live, 46);

		TArray<FTracked> Copy(Items);
		EXPECT_TRUE(Copy == Items);
		// Live was 92 with both arrays filled; back at 46, the copies are gone and the originals
		// untouched.
		Copy.Empty();
		EXPECT_EQ(FTracked::Live, 46);
		// Adding an element of the array itself while it must grow.
		Items.Shrink();
		// With the spare room dropped by Shrink, the argument refers into the very block that this
		// Add has to replace, so its value must be secured before that block goes.
		Items.Add(Items[0]);
		EXPECT_EQ(Items.Last().Value, "inserted");
	}
	EXPECT_EQ(FTracked::Live, 0);
}

TEST(TArray, AppendFromItselfWhileGrowing)
{
	TArray<int32> Values{1, 2, 3};
	Values.Shrink();
	// The source range lies in the block that must be replaced, as Shrink left no room. The result
	// is 1 2 3 1 2 3, and the next call adds the two elements from index 1, 2 and 3.
	Values.Append(Values.GetData(), Values.Num());
	Values.Append(Values.GetData() + 1, 2);
	const TArray<int32> Expected{1, 2, 3, 1, 2, 3, 2, 3};
	EXPECT_TRUE(Values == Expected);
}

TEST(TArray, ResetKeepsTheBufferEmptyReleasesIt)
{
	TArray<int32> Values{1, 2, 3, 4};
	const int32* Buffer = Values.GetData();
	Values.Reset();
	EXPECT_EQ(Values.Num(), 0);
	// This holds for a block the array owns; a borrowed array lets go of its storage on Reset, as
	// the case table below expects.
	EXPECT_EQ(Values.GetData(), Buffer);
	Values.Empty();
	EXPECT_EQ(Values.GetData(), nullptr);
	EXPECT_EQ(Values.Max(), 0);
}

TEST(TArray, OverAlignedElementsUseTheirAlignment)
{
	struct alignas(64) FWide
	{
		uint8 Bytes[64];
	};
	FRecordingObserver Observer;
	TArray<FWide> Items;
	for (int I = 0; I < 20; ++I)
	{
		Items.AddZeroed();
		// Checked after every addition because any growth may move the block, and each new one
		// must meet the 64-byte alignment, which is above the allocator's default of 16.
		EXPECT_EQ(reinterpret_cast<uintptr_t>(Items.GetData()) % 64, 0u);
	}
	ASSERT_FALSE(Observer.Calls.empty());
	EXPECT_EQ(Observer.Calls.front().Alignment, 64u);
}

namespace
{
	// Five ints 1..5 in a block of the test's own, for an array to borrow: the test frees it at the end,
	// so an array that had freed or reallocated it makes a double free (the sanitizer build reports it),
	// and one that wrote past it an overflow.
	struct FBorrowedInts
	{
		static constexpr int32 Count = 5;
		int32* const Storage = static_cast<int32*>(FMemory::Malloc(Count * sizeof(int32)));

		FBorrowedInts()
		{
			for (int32 I = 0; I < Count; ++I)
			{
				// The values must match the list that Expected starts from in the case table's
				// test.
				Storage[I] = I + 1;
			}
		}
		~FBorrowedInts() { FMemory::Free(Storage); }
	};
}

TEST(TArrayBorrowed, EveryChangeGivesWhatItGivesOnAnOwnedArrayAndNeverFreesTheStorage)
{
	enum class EAfter
	{
		Borrowed, // still in the borrowed storage
		Owned,    // moved into a block of its own
		Empty,    // no storage at all
	};
	struct FCase
	{
		const char* Name;
		// Called twice per case, first on an owned array and then on a borrowed one, so it must
		// not depend on an earlier call.
		std::function<void(TArray<int32>&)> Change;
		EAfter After;
	};
	// A borrowed array counts as full, so what needs more than 5 elements moves it to its own
	// block: Reserve(5) stays, Reserve(6) moves. Removing some elements stays in place, and
	// removing all of them drops the storage. Reset and Empty with room asked for take a new
	// block, even though 3 or 4 elements would fit in the old one.
	const FCase Cases[] = {
		{"Add", [](TArray<int32>& A) { A.Add(6); }, EAfter::Owned},
		{"Add of one of its elements", [](TArray<int32>& A) { A.Add(A[4]); }, EAfter::Owned},
		{"Emplace_GetRef", [](TArray<int32>& A) { A.Emplace_GetRef(7) += 1; }, EAfter::Owned},
		{"AddZeroed", [](TArray<int32>& A) { A.AddZeroed(2); }, EAfter::Owned},
		{"AddUninitialized of nothing", [](TArray<int32>& A) { A.AddUninitialized(0); }, EAfter::Borrowed},
		{"Append", [](TArray<int32>& A) { A.Append({8, 9}); }, EAfter::Owned},
		{"Append of its own elements", [](TArray<int32>& A) { A.Append(A.GetData() + 1, 3); }, EAfter::Owned},
		{"Append of an array", [](TArray<int32>& A) { A.Append(TArray<int32>{10, 11}); }, EAfter::Owned},
		{"Insert", [](TArray<int32>& A) { A.Insert(0, 2); }, EAfter::Owned},
		{"RemoveAt", [](TArray<int32>& A) { A.RemoveAt(1, 2); }, EAfter::Borrowed},
		{"RemoveAt without shrinking", [](TArray<int32>& A) { A.RemoveAt(0, 1, false); }, EAfter::Borrowed},
		{"RemoveAt of everything", [](TArray<int32>& A) { A.RemoveAt(0, 5); }, EAfter::Empty},
		{"Pop", [](TArray<int32>& A) { EXPECT_EQ(A.Pop(), 5); }, EAfter::Borrowed},
		{"SetNum down", [](TArray<int32>& A) { A.SetNum(2); }, EAfter::Borrowed},
		{"SetNum up", [](TArray<int32>& A) { A.SetNum(8); }, EAfter::Owned},
		{"Reserve within the count", [](TArray<int32>& A) { A.Reserve(5); }, EAfter::Borrowed},
		{"Reserve beyond it", [](TArray<int32>& A) { A.Reserve(6); }, EAfter::Owned},
		{"Shrink", [](TArray<int32>& A) { A.Shrink(); }, EAfter::Borrowed},
		{"Reset", [](TArray<int32>& A) { A.Reset(); }, EAfter::Empty},
		{"Reset with room", [](TArray<int32>& A) { A.Reset(3); }, EAfter::Owned},
		{"Empty", [](TArray<int32>& A) { A.Empty(); }, EAfter::Empty},
		{"Empty with slack", [](TArray<int32>& A) { A.Empty(4); }, EAfter::Owned},
		{"element written", [](TArray<int32>& A) { A[0] = 42; }, EAfter::Borrowed},
		{"copy-assigned", [](TArray<int32>& A) { A = TArray<int32>{3, 2}; }, EAfter::Owned},
		{"move-assigned", [](TArray<int32>& A) { A = TArray<int32>({4, 5, 6}); }, EAfter::Owned},
		{"assigned a list", [](TArray<int32>& A) { A = {7}; }, EAfter::Owned},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		TArray<int32> Expected{1, 2, 3, 4, 5};
		// Run before the observer exists, so the owned array's allocations stay out of the
		// recorded calls.
		Case.Change(Expected);
		// A fresh block for each case, since changes made in place, such as writing 42 to element
		// 0, alter it. Declared before the observer and the array, it outlives both.
		FBorrowedInts Borrowed;
		FRecordingObserver Observer;
		{
			TArray<int32> Values = TArray<int32>::FromBorrowed(Borrowed.Storage, FBorrowedInts::Count);
			ASSERT_TRUE(Values.IsBorrowed());
			EXPECT_EQ(Values.Max(), 5);
			// The borrowed bytes are not counted as the array's own, which lets this size tell an
			// owned block from the other two outcomes further down.
			EXPECT_EQ(Values.GetAllocatedSize(), 0u);
			Case.Change(Values);
			EXPECT_TRUE(Values == Expected);
			EXPECT_GE(Values.Max(), Values.Num());
			EXPECT_EQ(Values.IsBorrowed(), Case.After == EAfter::Borrowed);
			EXPECT_EQ(Values.GetData() == Borrowed.Storage, Case.After == EAfter::Borrowed);
			EXPECT_EQ(Values.GetAllocatedSize() != 0, Case.After == EAfter::Owned);
			if (Case.After == EAfter::Empty)
			{
				EXPECT_EQ(Values.GetData(), nullptr);
				EXPECT_EQ(Values.Max(), 0);
			}
		}
		// The array has ended by now, so its destructor's calls are among these. Original is the
		// block handed to a resize or a release, and the borrowed one must never be there.
		for (const FRecordingObserver::FCall& Call : Observer.Calls)
		{
			EXPECT_NE(Call.Original, Borrowed.Storage) << Call.Kind;
		}
	}
}

TEST(TArrayBorrowed, CopiesOwnTheirElementsMovesTakeTheBorrowedStorage)
{
	FBorrowedInts Borrowed;
	FRecordingObserver Observer;
	{
		TArray<int32> Values = TArray<int32>::FromBorrowed(Borrowed.Storage, FBorrowedInts::Count);
		const TArray<int32> Copy(Values);
		EXPECT_FALSE(Copy.IsBorrowed());
		EXPECT_NE(Copy.GetData(), Borrowed.Storage);
		EXPECT_TRUE(Copy == Values);

		TArray<int32> Moved(std::move(Values));
		EXPECT_TRUE(Moved.IsBorrowed());
		EXPECT_EQ(Moved.GetData(), Borrowed.Storage);
		// The source must let go of the storage, or two arrays would each destroy the same
		// elements.
		EXPECT_EQ(Values.GetData(), nullptr);

		// An owned array that takes the borrowed storage frees its own block; a borrowed one that is
		// assigned over frees nothing.
		TArray<int32> Target{9, 9};
		Target = std::move(Moved);
		EXPECT_EQ(Target.GetData(), Borrowed.Storage);
		// The temporary has its own block, so the target turns from borrowed to owned while the
		// test's storage is left alone.
		Target = TArray<int32>(Copy);
		EXPECT_FALSE(Target.IsBorrowed());

		// With a count of 0 the pointer is not kept, so the result is an ordinary empty array.
		TArray<int32> Empty = TArray<int32>::FromBorrowed(Borrowed.Storage, 0);
		EXPECT_EQ(Empty.GetData(), nullptr);
		EXPECT_FALSE(Empty.IsBorrowed());
	}
	for (const FRecordingObserver::FCall& Call : Observer.Calls)
	{
		EXPECT_NE(Call.Original, Borrowed.Storage) << Call.Kind;
	}
}

TEST(TArrayBorrowed, ElementsAreDestroyedOnceAndMovedOutOnGrowth)
{
	ASSERT_EQ(FTracked::Live, 0);
	FTracked* const Storage = static_cast<FTracked*>(FMemory::Malloc(3 * sizeof(FTracked)));
	for (int32 I = 0; I < 3; ++I)
	{
		::new (static_cast<void*>(Storage + I)) FTracked(std::string(30, static_cast<char>('a' + I)));
	}
	{
		// The array takes over the lifetime of the first two elements but not their memory. The
		// third stays outside for the last part of the test.
		TArray<FTracked> Items = TArray<FTracked>::FromBorrowed(Storage, 2);
		EXPECT_EQ(FTracked::Live, 3);
		// Growing from 2 to 3 leaves the borrowed storage. Afterwards 3 elements live in the new
		// block and 1 in Storage[2], while the temporary argument is already gone.
		Items.Add(FTracked("added"));
		EXPECT_FALSE(Items.IsBorrowed());
		// The two borrowed elements moved into the new block; their sources were destroyed in place.
		EXPECT_EQ(FTracked::Live, 4);
		EXPECT_EQ(Items[1].Value, std::string(30, 'b'));
		EXPECT_EQ(Items[2].Value, "added");
	}
	EXPECT_EQ(FTracked::Live, 1);
	{
		// Destroyed where it lies when the array ends without growing.
		const TArray<FTracked> Last = TArray<FTracked>::FromBorrowed(Storage + 2, 1);
	}
	EXPECT_EQ(FTracked::Live, 0);
	// Only raw memory is left here: the arrays destroyed the elements, and the block remains the
	// test's to release.
	FMemory::Free(Storage);
}
