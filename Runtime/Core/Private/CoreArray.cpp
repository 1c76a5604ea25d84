/*
 * Chooses the capacity an array grows to, and ends the process with a report when an index is out
 * of range. Both work from plain counts and touch no array storage.
 */
#include "CoreArray.h"

#include <cstdint>

namespace CoreArrayPrivate
{
	int32 CalculateGrowth(int32 NumNeeded, int32 CurrentMax, SIZE_T ElementSize)
	{
		CORE_CHECKF(NumNeeded >= 0 && CurrentMax >= 0, u"TArray growth from %d to %d elements", CurrentMax, NumNeeded);
		CORE_CHECK(ElementSize > 0);
		constexpr int64 MaxCount = std::numeric_limits<int32>::max();
		const SIZE_T MaxCountByBytes = SIZE_MAX / ElementSize;
		const int64 MaxCountForBytes = MaxCountByBytes < static_cast<SIZE_T>(MaxCount) ? static_cast<int64>(MaxCountByBytes) : MaxCount;
		CORE_CHECKF(NumNeeded <= MaxCountForBytes, u"TArray of %d elements of %zu bytes does not fit in memory", NumNeeded, ElementSize);

		// At least 16 bytes worth of elements (and 4 of them) for a first allocation, then by half again.
		int64 Result = static_cast<int64>(CurrentMax) + static_cast<int64>(CurrentMax) / 2;
		if (CurrentMax == 0)
		{
			// Elements of 2 bytes start at 16 / 2 = 8; elements of 8 bytes would give only 2, so
			// they start at 4.
			const int64 SmallCount = static_cast<int64>(16 / ElementSize);
			Result = SmallCount > 4 ? SmallCount : 4;
		}
		// From a capacity of 1, the half rounds down to 0, so only this step reaches 2.
		if (Result < NumNeeded)
		{
			Result = NumNeeded;
		}
		// Cannot fall below NumNeeded, which was checked against the same limit.
		if (Result > MaxCountForBytes)
		{
			Result = MaxCountForBytes;
		}
		return static_cast<int32>(Result);
	}

	void ReportIndexOutOfBounds(int32 Index, int32 Num)
	{
		FDebug::CheckVerifyFailedImpl("Index >= 0 && Index < Num", __FILE__, __LINE__, __builtin_return_address(0),
			u"Array index out of bounds: %d from an array of size %d", Index, Num);
		FDebug::ProcessFatalCheck();
	}
}
