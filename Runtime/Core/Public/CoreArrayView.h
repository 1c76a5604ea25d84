/*
 * Passes around a pointer and a count for elements owned elsewhere, so copying or slicing a view
 * copies no element. A view of a TArray keeps the address and count of that moment; once the array
 * reallocates, it dangles. A const view still gives writable elements unless ElementType is const.
 */
#pragma once

#include "CoreArray.h"

#include <type_traits>

// A non-owning view of contiguous elements. Indexing outside the view is a failed check.
template <typename InElementType>
class TArrayView
{
public:
	using ElementType = InElementType;

	TArrayView() = default;

	TArrayView(ElementType* InData, int32 InNum)
		: DataPtr(InData)
		, ArrayNum(InNum)
	{
		CORE_CHECK(InNum >= 0);
	}

	// Comparing array pointers lets const be added but refuses derived-to-base, where the element
	// stride could differ.
	template <typename OtherType, typename = std::enable_if_t<std::is_convertible_v<OtherType (*)[], ElementType (*)[]>>>
	TArrayView(TArray<OtherType>& Array)
		: DataPtr(Array.GetData())
		, ArrayNum(Array.Num())
	{
	}

	template <typename OtherType, typename = std::enable_if_t<std::is_convertible_v<const OtherType (*)[], ElementType (*)[]>>>
	TArrayView(const TArray<OtherType>& Array)
		: DataPtr(Array.GetData())
		, ArrayNum(Array.Num())
	{
	}

	int32 Num() const { return ArrayNum; }
	bool IsEmpty() const { return ArrayNum == 0; }
	bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < ArrayNum; }
	ElementType* GetData() const { return DataPtr; }

	ElementType& operator[](int32 Index) const
	{
		// As unsigned, -1 becomes 4294967295, so one comparison rejects both ends.
		if (static_cast<uint32>(Index) >= static_cast<uint32>(ArrayNum)) [[unlikely]]
		{
			CoreArrayPrivate::ReportIndexOutOfBounds(Index, ArrayNum);
		}
		return DataPtr[Index];
	}

	// The elements from Index, Count of them; both must lie inside the view.
	TArrayView Slice(int32 Index, int32 Count) const
	{
		// Widened so that Index + Count cannot overflow.
		CORE_CHECK(Index >= 0 && Count >= 0 && static_cast<int64>(Index) + Count <= ArrayNum);
		return TArrayView(DataPtr + Index, Count);
	}

	ElementType* begin() const { return DataPtr; }
	ElementType* end() const { return DataPtr + ArrayNum; }

private:
	ElementType* DataPtr = nullptr;
	int32 ArrayNum = 0;
};
