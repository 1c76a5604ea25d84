#include "CoreTestUtil.h"

#include <limits>
#include <string>

using CoreTest::FRecordingObserver;

namespace
{
	// An element with a real move constructor and a live-object count, to catch leaks and double frees.
	struct FTracked
	{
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
	EXPECT_GE(CalculateGrowth(101, 100, 4), 150);
	EXPECT_EQ(CalculateGrowth(1000, 10, 4), 1000);
	const int32 Max = std::numeric_limits<int32>::max();
	EXPECT_EQ(CalculateGrowth(Max, Max - 1, 1), Max);
	EXPECT_EQ(CalculateGrowth(Max - 10, 2000000000, 1), Max);
}

TEST(TArrayDeathTest, GrowthBeyondAddressableBytesIsAFailedCheck)
{
	CoreTest::UseThreadsafeDeathTests();
	EXPECT_DEATH(CoreArrayPrivate::CalculateGrowth(1 << 30, 0, SIZE_MAX / 4), "does not fit in memory");
	EXPECT_DEATH(CoreArrayPrivate::CalculateGrowth(-1, 0, 4), "TArray growth");
}

TEST(TArrayDeathTest, OutOfRangeIndexIsCaughtByTheCheckReport)
{
	CoreTest::UseThreadsafeDeathTests();
	TArray<int32> Values{1, 2, 3};
	EXPECT_DEATH(Values[3] = 0, "Array index out of bounds: 3 from an array of size 3");
	EXPECT_DEATH(Values[-1] = 0, "Array index out of bounds: -1 from an array of size 3");
	TArray<int32> Empty;
	EXPECT_DEATH(Empty.Last(), "Array index out of bounds: -1 from an array of size 0");
	EXPECT_DEATH(Empty.Pop(), "out of bounds");
	TArrayView<int32> View(Values);
	EXPECT_DEATH(View[5], "Array index out of bounds: 5 from an array of size 3");
	EXPECT_DEATH(View.Slice(2, 2), "Slice|Index >= 0");
}

TEST(TArray, MoveTransfersTheBufferAndLeavesTheSourceEmpty)
{
	TArray<FString> Source;
	Source.Add(FString(u"one"));
	Source.Add(FString(u"two"));
	const FString* Buffer = Source.GetData();

	TArray<FString> Moved(std::move(Source));
	EXPECT_EQ(Moved.GetData(), Buffer);
	EXPECT_EQ(Moved.Num(), 2);
	EXPECT_EQ(Source.Num(), 0);
	EXPECT_EQ(Source.GetData(), nullptr);

	TArray<FString> Assigned;
	Assigned.Add(FString(u"old"));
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
			Items.Emplace(std::string(40, static_cast<char>('a' + I % 26)));
		}
		Items.Insert(FTracked("inserted"), 0);
		Items.RemoveAt(10, 5);
		ASSERT_EQ(Items.Num(), 46);
		EXPECT_EQ(Items[0].Value, "inserted");
		EXPECT_EQ(Items[1].Value, std::string(40, 'a'));
		EXPECT_EQ(Items[10].Value, std::string(40, static_cast<char>('a' + 14)));
		EXPECT_EQ(FTracked::Live, 46);

		TArray<FTracked> Copy(Items);
		EXPECT_TRUE(Copy == Items);
		Copy.Empty();
		EXPECT_EQ(FTracked::Live, 46);
		// Adding an element of the array itself while it must grow.
		Items.Shrink();
		Items.Add(Items[0]);
		EXPECT_EQ(Items.Last().Value, "inserted");
	}
	EXPECT_EQ(FTracked::Live, 0);
}

TEST(TArray, AppendFromItselfWhileGrowing)
{
	TArray<int32> Values{1, 2, 3};
	Values.Shrink();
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
		EXPECT_EQ(reinterpret_cast<uintptr_t>(Items.GetData()) % 64, 0u);
	}
	ASSERT_FALSE(Observer.Calls.empty());
	EXPECT_EQ(Observer.Calls.front().Alignment, 64u);
}
