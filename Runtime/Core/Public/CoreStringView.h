/*
 * Carries a pointer and a length over characters that something else owns, so cutting and
 * comparing copy no text and the storage must outlive the view. The zero-terminated constructor
 * measures the length once; the other operations rely on it and look for no terminator.
 */
#pragma once

#include "CoreCheck.h"
#include "CoreTypes.h"

// A non-owning view of characters, not necessarily zero-terminated.
template <typename CharType>
class TStringView
{
public:
	using ElementType = CharType;

	constexpr TStringView() = default;

	constexpr TStringView(const CharType* InData, int32 InLen)
		: DataPtr(InData)
		, ViewLen(InLen)
	{
	}

	// A view of a zero-terminated text (null gives an empty view).
	TStringView(const CharType* ZeroTerminated)
		: DataPtr(ZeroTerminated)
		, ViewLen(0)
	{
		// Null keeps length 0, so no later loop reads through the pointer.
		if (ZeroTerminated)
		{
			const CharType* End = ZeroTerminated;
			while (*End)
			{
				++End;
			}
			ViewLen = static_cast<int32>(End - ZeroTerminated);
		}
	}

	constexpr const CharType* GetData() const { return DataPtr; }
	constexpr int32 Len() const { return ViewLen; }
	constexpr bool IsEmpty() const { return ViewLen == 0; }

	const CharType& operator[](int32 Index) const
	{
		CORE_CHECKF(Index >= 0 && Index < ViewLen, u"String view index out of bounds");
		return DataPtr[Index];
	}

	// Count is clamped: on a view of 5, Left(-1) is empty and Left(9) gives all 5.
	TStringView Left(int32 Count) const { return TStringView(DataPtr, Count < 0 ? 0 : (Count > ViewLen ? ViewLen : Count)); }
	TStringView RightChop(int32 Count) const
	{
		const int32 Skip = Count < 0 ? 0 : (Count > ViewLen ? ViewLen : Count);
		return TStringView(DataPtr + Skip, ViewLen - Skip);
	}

	bool Equals(TStringView Other) const
	{
		// With lengths equal, one index is in range for both views.
		if (ViewLen != Other.ViewLen)
		{
			return false;
		}
		for (int32 I = 0; I < ViewLen; ++I)
		{
			if (DataPtr[I] != Other.DataPtr[I])
			{
				return false;
			}
		}
		return true;
	}

	constexpr const CharType* begin() const { return DataPtr; }
	constexpr const CharType* end() const { return DataPtr + ViewLen; }

private:
	const CharType* DataPtr = nullptr;
	int32 ViewLen = 0;
};

using FStringView = TStringView<TCHAR>;
