#pragma once

#include "CoreCheck.h"
#include "CoreMemory.h"
#include "CoreTypes.h"

#include <initializer_list>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

// True for types whose objects may be moved to another address by copying their bytes, with the old bytes
// then abandoned (no destructor run). Containers of such types grow with a plain reallocation.
template <typename T>
struct TIsBitwiseRelocatable : std::is_trivially_copyable<T>
{
};

template <typename T>
class TArray;

template <typename T>
struct TIsBitwiseRelocatable<TArray<T>> : std::true_type
{
};

namespace CoreArrayPrivate
{
	// Grows capacity geometrically (by half) so that repeated Add is amortised constant time.
	// Stops the process when the count would not fit a signed 32-bit integer.
	CORE_API int32 CalculateGrowth(int32 NumNeeded, int32 CurrentMax, SIZE_T ElementSize);
	CORE_API void ReportIndexOutOfBounds(int32 Index, int32 Num);
}

// A dynamic array with a signed 32-bit count, backed by the host allocator.
// Indexing outside [0, Num()) is a failed check, never undefined behaviour.
//
// The storage may also be borrowed (FromBorrowed): elements in writable memory that someone else owns
// and keeps for as long as the array uses it, and that no other array uses. The array owns those
// elements (it destroys them) but never frees or reallocates the memory. A borrowed array has
// capacity 0 with data present, and its capacity is its count: any growth first moves the elements
// into a block of the array's own, leaving the borrowed memory as it is; Reset and Empty drop it.
template <typename InElementType>
class TArray
{
public:
	using ElementType = InElementType;
	using SizeType = int32;

	TArray() = default;

	TArray(std::initializer_list<ElementType> Init)
	{
		Append(Init.begin(), static_cast<int32>(Init.size()));
	}

	TArray(const ElementType* Ptr, int32 Count)
	{
		Append(Ptr, Count);
	}

	TArray(const TArray& Other)
	{
		Append(Other.Data, Other.ArrayNum);
	}

	TArray(TArray&& Other) noexcept
		: Data(Other.Data)
		, ArrayNum(Other.ArrayNum)
		, ArrayMax(Other.ArrayMax)
	{
		Other.Data = nullptr;
		Other.ArrayNum = 0;
		Other.ArrayMax = 0;
	}

	~TArray()
	{
		DestructItems(0, ArrayNum);
		FreeOwned();
	}

	// An array of the Count elements already constructed at Storage, which it borrows (see the class
	// comment). A Count of 0 gives an empty array that keeps no pointer.
	static TArray FromBorrowed(ElementType* Storage, int32 Count)
	{
		CORE_CHECK(Count >= 0 && (Count == 0 || Storage != nullptr));
		TArray Result;
		if (Count > 0)
		{
			Result.Data = Storage;
			Result.ArrayNum = Count;
		}
		return Result;
	}

	TArray& operator=(const TArray& Other)
	{
		if (this != &Other)
		{
			Reset(Other.ArrayNum);
			Append(Other.Data, Other.ArrayNum);
		}
		return *this;
	}

	TArray& operator=(TArray&& Other) noexcept
	{
		if (this != &Other)
		{
			DestructItems(0, ArrayNum);
			FreeOwned();
			Data = Other.Data;
			ArrayNum = Other.ArrayNum;
			ArrayMax = Other.ArrayMax;
			Other.Data = nullptr;
			Other.ArrayNum = 0;
			Other.ArrayMax = 0;
		}
		return *this;
	}

	TArray& operator=(std::initializer_list<ElementType> Init)
	{
		Reset(static_cast<int32>(Init.size()));
		Append(Init.begin(), static_cast<int32>(Init.size()));
		return *this;
	}

	int32 Num() const { return ArrayNum; }
	// The capacity: for borrowed storage, the count.
	int32 Max() const { return IsBorrowed() ? ArrayNum : ArrayMax; }
	bool IsEmpty() const { return ArrayNum == 0; }
	bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < ArrayNum; }
	// The bytes of the block the array owns (0 for borrowed storage).
	SIZE_T GetAllocatedSize() const { return static_cast<SIZE_T>(ArrayMax) * sizeof(ElementType); }
	// Whether the elements lie in borrowed storage (see the class comment).
	bool IsBorrowed() const { return ArrayMax == 0 && Data != nullptr; }

	ElementType* GetData() { return Data; }
	const ElementType* GetData() const { return Data; }

	ElementType& operator[](int32 Index)
	{
		RangeCheck(Index);
		return Data[Index];
	}

	const ElementType& operator[](int32 Index) const
	{
		RangeCheck(Index);
		return Data[Index];
	}

	ElementType& Last(int32 IndexFromTheEnd = 0)
	{
		RangeCheck(ArrayNum - IndexFromTheEnd - 1);
		return Data[ArrayNum - IndexFromTheEnd - 1];
	}

	const ElementType& Last(int32 IndexFromTheEnd = 0) const
	{
		RangeCheck(ArrayNum - IndexFromTheEnd - 1);
		return Data[ArrayNum - IndexFromTheEnd - 1];
	}

	ElementType& Top() { return Last(); }

	template <typename... ArgsType>
	int32 Emplace(ArgsType&&... Args)
	{
		// At capacity, or in borrowed storage (capacity 0).
		if (ArrayNum >= ArrayMax) [[unlikely]]
		{
			CORE_CHECKF(ArrayNum < std::numeric_limits<int32>::max(), u"TArray count overflow");
			// Args may refer into this array: build the element before the buffer moves.
			ElementType Temp(std::forward<ArgsType>(Args)...);
			Grow(ArrayNum + 1);
			::new (static_cast<void*>(Data + ArrayNum)) ElementType(std::move(Temp));
		}
		else
		{
			::new (static_cast<void*>(Data + ArrayNum)) ElementType(std::forward<ArgsType>(Args)...);
		}
		return ArrayNum++;
	}

	template <typename... ArgsType>
	ElementType& Emplace_GetRef(ArgsType&&... Args)
	{
		// Emplace first: it may move the buffer, and Data[...] would read the old pointer before it.
		const int32 Index = Emplace(std::forward<ArgsType>(Args)...);
		return Data[Index];
	}

	int32 Add(const ElementType& Item) { return Emplace(Item); }
	int32 Add(ElementType&& Item) { return Emplace(std::move(Item)); }
	void Push(const ElementType& Item) { Emplace(Item); }
	void Push(ElementType&& Item) { Emplace(std::move(Item)); }

	int32 AddDefaulted(int32 Count = 1)
	{
		const int32 Index = AddUninitialized(Count);
		for (int32 I = 0; I < Count; ++I)
		{
			::new (static_cast<void*>(Data + Index + I)) ElementType();
		}
		return Index;
	}

	int32 AddZeroed(int32 Count = 1)
	{
		const int32 Index = AddUninitialized(Count);
		FMemory::Memzero(Data + Index, static_cast<SIZE_T>(Count) * sizeof(ElementType));
		return Index;
	}

	// Adds Count elements without constructing them; for trivially constructible element types.
	int32 AddUninitialized(int32 Count = 1)
	{
		CORE_CHECK(Count >= 0);
		const int32 OldNum = ArrayNum;
		const int64 NewNum = static_cast<int64>(OldNum) + Count;
		CORE_CHECKF(NewNum <= std::numeric_limits<int32>::max(), u"TArray count overflow");
		if (NewNum > ArrayMax)
		{
			Grow(static_cast<int32>(NewNum));
		}
		ArrayNum = static_cast<int32>(NewNum);
		return OldNum;
	}

	void Append(const ElementType* Ptr, int32 Count)
	{
		CORE_CHECK(Count >= 0);
		if (Count == 0)
		{
			return;
		}
		CORE_CHECK(Ptr != nullptr);
		const int64 NewNum = static_cast<int64>(ArrayNum) + Count;
		CORE_CHECKF(NewNum <= std::numeric_limits<int32>::max(), u"TArray count overflow");
		if (NewNum > ArrayMax)
		{
			// Ptr may point into this array.
			if (Ptr >= Data && Ptr < Data + ArrayNum)
			{
				TArray Copy(Ptr, Count);
				Append(std::move(Copy));
				return;
			}
			Grow(static_cast<int32>(NewNum));
		}
		if constexpr (std::is_trivially_copyable_v<ElementType>)
		{
			FMemory::Memcpy(Data + ArrayNum, Ptr, static_cast<SIZE_T>(Count) * sizeof(ElementType));
		}
		else
		{
			for (int32 I = 0; I < Count; ++I)
			{
				::new (static_cast<void*>(Data + ArrayNum + I)) ElementType(Ptr[I]);
			}
		}
		ArrayNum = static_cast<int32>(NewNum);
	}

	void Append(const TArray& Other) { Append(Other.Data, Other.ArrayNum); }

	void Append(TArray&& Other)
	{
		if (&Other == this)
		{
			TArray Copy(*this);
			Append(std::move(Copy));
			return;
		}
		if (ArrayNum == 0)
		{
			*this = std::move(Other);
			return;
		}
		Reserve(static_cast<int32>(ArrayNum + static_cast<int64>(Other.ArrayNum)));
		MoveConstructItems(Data + ArrayNum, Other.Data, Other.ArrayNum);
		ArrayNum += Other.ArrayNum;
		Other.ArrayNum = 0;
		Other.Empty();
	}

	void Insert(const ElementType& Item, int32 Index)
	{
		ElementType Temp(Item);
		Insert(std::move(Temp), Index);
	}

	void Insert(ElementType&& Item, int32 Index)
	{
		CORE_CHECK(Index >= 0 && Index <= ArrayNum);
		ElementType Temp(std::move(Item));
		Emplace(std::move(Temp));
		// Rotate the new last element down to Index.
		for (int32 I = ArrayNum - 1; I > Index; --I)
		{
			std::swap(Data[I], Data[I - 1]);
		}
	}

	// Removes Count elements from Index, keeping the order of the rest.
	void RemoveAt(int32 Index, int32 Count = 1, bool bAllowShrinking = true)
	{
		CORE_CHECK(Count >= 0 && Index >= 0 && static_cast<int64>(Index) + Count <= ArrayNum);
		if (Count == 0)
		{
			return;
		}
		DestructItems(Index, Count);
		const int32 NumToMove = ArrayNum - Index - Count;
		if (NumToMove > 0)
		{
			if constexpr (TIsBitwiseRelocatable<ElementType>::value)
			{
				FMemory::Memmove(Data + Index, Data + Index + Count, static_cast<SIZE_T>(NumToMove) * sizeof(ElementType));
			}
			else
			{
				for (int32 I = 0; I < NumToMove; ++I)
				{
					::new (static_cast<void*>(Data + Index + I)) ElementType(std::move(Data[Index + Count + I]));
					Data[Index + Count + I].~ElementType();
				}
			}
		}
		ArrayNum -= Count;
		if (bAllowShrinking)
		{
			Shrink();
		}
	}

	ElementType Pop(bool bAllowShrinking = true)
	{
		RangeCheck(ArrayNum - 1);
		ElementType Result(std::move(Data[ArrayNum - 1]));
		RemoveAt(ArrayNum - 1, 1, bAllowShrinking);
		return Result;
	}

	void Reserve(int32 Number)
	{
		CORE_CHECK(Number >= 0);
		if (Number > Max())
		{
			Reallocate(Number);
		}
	}

	// Destroys every element and keeps room for at least NewSize elements.
	void Reset(int32 NewSize = 0)
	{
		DestructItems(0, ArrayNum);
		ArrayNum = 0;
		DropBorrowed();
		if (NewSize > ArrayMax)
		{
			Reallocate(NewSize);
		}
	}

	// Destroys every element and releases the buffer, keeping room for Slack elements.
	void Empty(int32 Slack = 0)
	{
		DestructItems(0, ArrayNum);
		ArrayNum = 0;
		DropBorrowed();
		if (ArrayMax != Slack)
		{
			if (Slack == 0)
			{
				FMemory::Free(Data);
				Data = nullptr;
				ArrayMax = 0;
			}
			else
			{
				Reallocate(Slack);
			}
		}
	}

	void SetNum(int32 NewNum, bool bAllowShrinking = true)
	{
		CORE_CHECK(NewNum >= 0);
		if (NewNum > ArrayNum)
		{
			AddDefaulted(NewNum - ArrayNum);
		}
		else if (NewNum < ArrayNum)
		{
			RemoveAt(NewNum, ArrayNum - NewNum, bAllowShrinking);
		}
	}

	void SetNumUninitialized(int32 NewNum, bool bAllowShrinking = true)
	{
		CORE_CHECK(NewNum >= 0);
		if (NewNum > ArrayNum)
		{
			AddUninitialized(NewNum - ArrayNum);
		}
		else if (NewNum < ArrayNum)
		{
			RemoveAt(NewNum, ArrayNum - NewNum, bAllowShrinking);
		}
	}

	// Releases unused room when more than a quarter of the buffer is free. Borrowed storage has no room
	// of the array's own: only an empty array lets go of it.
	void Shrink()
	{
		if (ArrayNum == 0)
		{
			DropBorrowed();
		}
		if (ArrayMax != ArrayNum && (ArrayNum == 0 || ArrayMax - ArrayNum > ArrayMax / 4))
		{
			if (ArrayNum == 0)
			{
				FMemory::Free(Data);
				Data = nullptr;
				ArrayMax = 0;
			}
			else
			{
				Reallocate(ArrayNum);
			}
		}
	}

	int32 Find(const ElementType& Item) const
	{
		for (int32 I = 0; I < ArrayNum; ++I)
		{
			if (Data[I] == Item)
			{
				return I;
			}
		}
		return INDEX_NONE;
	}

	bool Contains(const ElementType& Item) const { return Find(Item) != INDEX_NONE; }

	bool operator==(const TArray& Other) const
	{
		if (ArrayNum != Other.ArrayNum)
		{
			return false;
		}
		for (int32 I = 0; I < ArrayNum; ++I)
		{
			if (!(Data[I] == Other.Data[I]))
			{
				return false;
			}
		}
		return true;
	}

	bool operator!=(const TArray& Other) const { return !(*this == Other); }

	ElementType* begin() { return Data; }
	ElementType* end() { return Data + ArrayNum; }
	const ElementType* begin() const { return Data; }
	const ElementType* end() const { return Data + ArrayNum; }

private:
	void RangeCheck(int32 Index) const
	{
		if (static_cast<uint32>(Index) >= static_cast<uint32>(ArrayNum)) [[unlikely]]
		{
			CoreArrayPrivate::ReportIndexOutOfBounds(Index, ArrayNum);
		}
	}

	void Grow(int32 NumNeeded)
	{
		if (NumNeeded <= Max())
		{
			// Borrowed storage that already holds that many (an addition of nothing).
			return;
		}
		Reallocate(CoreArrayPrivate::CalculateGrowth(NumNeeded, Max(), sizeof(ElementType)));
	}

	static constexpr uint32 Alignment()
	{
		return alignof(ElementType) > FMemory::MIN_ALIGNMENT ? static_cast<uint32>(alignof(ElementType)) : FMemory::DEFAULT_ALIGNMENT;
	}

	void Reallocate(int32 NewMax)
	{
		CORE_CHECK(NewMax >= ArrayNum);
		const SIZE_T Bytes = static_cast<SIZE_T>(NewMax) * sizeof(ElementType);
		if (ArrayMax == 0)
		{
			// No block of the array's own yet: the elements (of borrowed storage, or none) move into a new one,
			// and borrowed memory stays as it is.
			ElementType* NewData = NewMax ? static_cast<ElementType*>(FMemory::Malloc(Bytes, Alignment())) : nullptr;
			if (Data != nullptr && NewData != nullptr)
			{
				MoveConstructItems(NewData, Data, ArrayNum);
			}
			Data = NewData;
		}
		else if (NewMax == 0)
		{
			FMemory::Free(Data);
			Data = nullptr;
		}
		else if constexpr (TIsBitwiseRelocatable<ElementType>::value)
		{
			Data = static_cast<ElementType*>(FMemory::Realloc(Data, Bytes, Alignment()));
		}
		else
		{
			ElementType* NewData = NewMax ? static_cast<ElementType*>(FMemory::Malloc(Bytes, Alignment())) : nullptr;
			MoveConstructItems(NewData, Data, ArrayNum);
			FMemory::Free(Data);
			Data = NewData;
		}
		ArrayMax = NewMax;
	}

	// Frees the block the array owns (nothing for borrowed storage).
	void FreeOwned()
	{
		if (ArrayMax != 0)
		{
			FMemory::Free(Data);
		}
	}

	// Forgets borrowed storage once no element is left in it (its capacity is then 0).
	void DropBorrowed()
	{
		if (ArrayMax == 0)
		{
			Data = nullptr;
		}
	}

	// Move-constructs Count items into Dest and destroys the sources.
	static void MoveConstructItems(ElementType* Dest, ElementType* Src, int32 Count)
	{
		if constexpr (TIsBitwiseRelocatable<ElementType>::value)
		{
			if (Count > 0)
			{
				FMemory::Memcpy(Dest, Src, static_cast<SIZE_T>(Count) * sizeof(ElementType));
			}
		}
		else
		{
			for (int32 I = 0; I < Count; ++I)
			{
				::new (static_cast<void*>(Dest + I)) ElementType(std::move(Src[I]));
				Src[I].~ElementType();
			}
		}
	}

	void DestructItems(int32 Index, int32 Count)
	{
		if constexpr (!std::is_trivially_destructible_v<ElementType>)
		{
			for (int32 I = 0; I < Count; ++I)
			{
				Data[Index + I].~ElementType();
			}
		}
	}

	ElementType* Data = nullptr;
	int32 ArrayNum = 0;
	int32 ArrayMax = 0;
};
