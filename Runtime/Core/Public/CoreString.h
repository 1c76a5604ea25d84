#pragma once

#include "CoreArray.h"
#include "CoreStringView.h"
#include "CoreTypes.h"

#include <string>
#include <bit>
#include <new>
#include <type_traits>
#include <string_view>

// A UTF-16 string, in one of two forms within the same 16 bytes.
// - Heap: a TArray<TCHAR> holding the characters and a terminating zero (its count is Len() + 1); an
//   empty string owns no buffer at all (all 16 bytes zero).
// - Inline: up to 6 characters with no zero among them, kept in the object itself as 8 units: the
//   characters, a terminating zero, zeros up to unit 7, and unit 7 = 0x8000 | length. The heap form's
//   unit 7 is the high half of its capacity, which is below 2^31, so that bit tells the forms apart.
// Strings made from a text (the constructors, assignment of a text, copies, Left/Mid/RightChop,
// FromUtf8) are inline when they fit; strings built by appending are heap strings. Every change to an
// inline string (GetCharArray(), Append..., Reserve, Reset, RemoveAt, trims, the non-const operator[],
// ...) first turns it into a heap string of exactly Len() + 1 units, then works as on any heap string.
// The bytes may be moved to another address with memcpy (no pointer into the object is kept in it).
// A heap string's array may be borrowed (FromBorrowed, TArray::FromBorrowed): characters in memory that
// someone else owns, such as a loaded document's slabs. It reads as any heap string; a change that
// needs more room first copies the characters into a buffer of the string's own, and a copy of the
// string is always a string of its own.
static_assert(std::endian::native == std::endian::little, "The inline tag is read from the last byte");

class CORE_API FString
{
public:
	FString() { ZeroStorage(); }
	FString(const FString& Other);
	FString(FString&& Other) noexcept
	{
		FMemory::Memcpy(Storage, Other.Storage, sizeof(Storage));
		Other.ZeroStorage();
	}
	FString& operator=(const FString& Other);
	FString& operator=(FString&& Other) noexcept
	{
		if (this != &Other)
		{
			DestroyHeap();
			FMemory::Memcpy(Storage, Other.Storage, sizeof(Storage));
			Other.ZeroStorage();
		}
		return *this;
	}
	~FString() { DestroyHeap(); }

	// From a zero-terminated text; null or "" gives the empty string.
	FString(const TCHAR* Text);
	// From Count characters of Text (which need not be terminated); zeros inside are kept as characters.
	FString(int32 Count, const TCHAR* Text);
	explicit FString(TStringView<TCHAR> View);

	// A string of the Count characters at Chars, which are followed by a zero: inline when they fit (Chars
	// is then not kept), else a heap string that borrows Chars[0, Count] (see TArray::FromBorrowed).
	static FString FromBorrowed(TCHAR* Chars, int32 Count);

	// Assigns a zero-terminated text; "" or null empties the string (and releases its buffer).
	FString& operator=(const TCHAR* Text);

	// The characters, zero-terminated; an empty string gives "" (never null). For an inline string the
	// pointer is into the string object itself: like a view, it is valid only while the object stays
	// where it is and unchanged, so it does not survive a move of the string (an array of strings or of
	// attributes that grows, a temporary that ends, an assignment, any change to the string).
	const TCHAR* operator*() const
	{
		if (IsInline())
		{
			return InlineChars();
		}
		return HeapArray().Num() ? HeapArray().GetData() : u"";
	}

	int32 Len() const { return IsInline() ? static_cast<int32>(Storage[14]) : (HeapArray().Num() ? HeapArray().Num() - 1 : 0); }
	bool IsEmpty() const { return !IsInline() && HeapArray().Num() <= 1; }

	// Whether the characters are kept inside the object (see the class comment).
	bool IsInline() const { return (Storage[15] & 0x80) != 0; }
	// The heap buffer of a heap string, or null (an inline string, or a heap string without a buffer);
	// for a borrowed string, the borrowed characters.
	const TCHAR* GetAllocation() const { return IsInline() ? nullptr : HeapArray().GetData(); }
	// Whether this is a heap string whose characters are borrowed.
	bool IsBorrowed() const { return !IsInline() && HeapArray().IsBorrowed(); }

	// Character access; an index outside [0, Len()) is a failed check.
	TCHAR& operator[](int32 Index);
	const TCHAR& operator[](int32 Index) const;

	// The character array, terminator included when not empty; an inline string becomes a heap string
	// first. There is no const form: read through operator*, Len() or View().
	TArray<TCHAR>& GetCharArray() { return MutableArray(); }

	TStringView<TCHAR> View() const { return TStringView<TCHAR>(IsInline() ? InlineChars() : HeapArray().GetData(), Len()); }

	// Keeps room for CharCount characters plus the terminator.
	void Reserve(int32 CharCount);
	// Empties the string; Slack characters of room stay reserved (0 releases the buffer).
	void Empty(int32 Slack = 0);
	// Empties the string but keeps its buffer.
	void Reset(int32 NewReservedSize = 0);

	void AppendChar(TCHAR Char)
	{
		// Fast path: room for one more character keeps the terminator in place.
		if (!IsInline())
		{
			TArray<TCHAR>& Data = HeapArray();
			const int32 Num = Data.Num();
			if (Num != 0 && Num < Data.Max())
			{
				TCHAR* Chars = Data.GetData();
				Data.AddUninitialized(1);
				Chars[Num - 1] = Char;
				Chars[Num] = 0;
				return;
			}
		}
		AppendCharSlow(Char);
	}

	// Appends Count characters of Text (zeros inside are kept).
	void AppendChars(const TCHAR* Text, int32 Count);

	FString& Append(const TCHAR* Text, int32 Count)
	{
		AppendChars(Text, Count);
		return *this;
	}
	FString& Append(const FString& Other)
	{
		AppendChars(*Other, Other.Len());
		return *this;
	}
	FString& operator+=(const FString& Other) { return Append(Other); }
	FString& operator+=(const TCHAR* Text);
	FString& operator+=(TCHAR Char)
	{
		AppendChar(Char);
		return *this;
	}

	// Left then right.
	static FString ConcatFF(const FString& Lhs, const FString& Rhs);
	static FString ConcatFC(const FString& Lhs, const TCHAR* Rhs);
	static FString ConcatCF(const TCHAR* Lhs, const FString& Rhs);

	// Formats like printf: %s takes a zero-terminated UTF-16 text (null prints "(null)"), %d and %i an int,
	// %u an unsigned int, %lld and %llu 64-bit integers, %c a character (int), %% a percent sign.
	// Flags and widths are accepted for the integer forms ("%5d", "%-3d", "%03d").
	static FString PrintfImpl(const TCHAR* Format, ...);

	template <typename... ArgsType>
	static FString Printf(const TCHAR* Format, ArgsType... Args)
	{
		static_assert((std::is_trivially_copyable_v<ArgsType> && ...), "Printf takes plain values: pass *Text for %s, not an FString");
		return PrintfImpl(Format, Args...);
	}

	// Replaces every occurrence of From by To, left to right; inserted text is not searched again.
	// Returns the number of replacements. An empty From replaces nothing.
	int32 ReplaceInline(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase);

	// Whether the string begins with the first PrefixLen characters of Prefix (always, for PrefixLen 0).
	bool StartsWith(const TCHAR* Prefix, int32 PrefixLen, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	bool StartsWith(const FString& Prefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	bool EndsWith(const FString& Suffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;

	// Index of the first occurrence of SubStr at or after StartIndex, or INDEX_NONE. An empty or null
	// SubStr is never found.
	int32 Find(const TCHAR* SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase, int32 StartIndex = 0) const;
	bool FindChar(TCHAR Char, int32& OutIndex) const;
	bool Contains(const TCHAR* SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const
	{
		return Find(SubStr, SearchCase) != INDEX_NONE;
	}

	// Removes Count characters from Index; with bAllowShrinking false the buffer is kept.
	void RemoveAt(int32 Index, int32 Count = 1, bool bAllowShrinking = true);

	// The first Count characters / all but the first Count / Count from Start (clamped to the string).
	FString Left(int32 Count) const;
	FString RightChop(int32 Count) const;
	FString Mid(int32 Start, int32 Count) const;

	// Removes one double quote from the start and one from the end, each where present.
	// bOutQuotesRemoved tells whether anything was removed. A lone quote becomes the empty string.
	void TrimQuotesInline(bool* bOutQuotesRemoved = nullptr);
	// The same with any character.
	void TrimCharInline(TCHAR CharacterToTrimQuotes, bool* bOutCharRemoved = nullptr);

	// Removes characters up to U+0020 at the start / end.
	void TrimStartInline();
	void TrimEndInline();

	// Splits into lines: "\r\n", "\n" and "\r" each end one line; a line end at the very end of the
	// text starts no further line. With bCullEmpty false empty lines are kept. Appends to Lines and
	// returns its new count.
	int32 ParseIntoArrayLines(TArray<FString>& Lines, bool bCullEmpty = true) const;

	bool Equals(const FString& Other, ESearchCase::Type SearchCase = ESearchCase::CaseSensitive) const;
	int32 Compare(const FString& Other, ESearchCase::Type SearchCase = ESearchCase::CaseSensitive) const;

	friend bool operator==(const FString& Lhs, const FString& Rhs) { return Lhs.Equals(Rhs); }
	friend bool operator!=(const FString& Lhs, const FString& Rhs) { return !Lhs.Equals(Rhs); }
	friend bool operator==(const FString& Lhs, const TCHAR* Rhs);
	friend bool operator!=(const FString& Lhs, const TCHAR* Rhs) { return !(Lhs == Rhs); }
	friend bool operator<(const FString& Lhs, const FString& Rhs) { return Lhs.Compare(Rhs) < 0; }

	friend FString operator+(const FString& Lhs, const FString& Rhs) { return ConcatFF(Lhs, Rhs); }
	friend FString operator+(const FString& Lhs, const TCHAR* Rhs) { return ConcatFC(Lhs, Rhs); }
	friend FString operator+(const TCHAR* Lhs, const FString& Rhs) { return ConcatCF(Lhs, Rhs); }
	friend FString operator+(FString&& Lhs, const FString& Rhs)
	{
		Lhs.Append(Rhs);
		return std::move(Lhs);
	}
	friend FString operator+(FString&& Lhs, const TCHAR* Rhs)
	{
		Lhs += Rhs;
		return std::move(Lhs);
	}

	// UTF-8 conversions for callers and tools. Malformed UTF-8 becomes U+FFFD; a lone surrogate
	// becomes U+FFFD in UTF-8. UTF-8 whose text would not fit a string is a failed check.
	static FString FromUtf8(std::string_view Utf8);
	std::string ToUtf8() const;

private:
	static constexpr int32 MaxInlineLen = 6;

	void AppendCharSlow(TCHAR Char);

	void ZeroStorage() { FMemory::Memzero(Storage, sizeof(Storage)); }
	const TCHAR* InlineChars() const { return reinterpret_cast<const TCHAR*>(Storage); }
	TArray<TCHAR>& HeapArray() { return *std::launder(reinterpret_cast<TArray<TCHAR>*>(Storage)); }
	const TArray<TCHAR>& HeapArray() const { return *std::launder(reinterpret_cast<const TArray<TCHAR>*>(Storage)); }
	// Releases a heap string's buffer (the bytes are left as they are).
	void DestroyHeap()
	{
		if (!IsInline())
		{
			HeapArray().~TArray();
		}
	}
	// Makes this (a string whose buffer is released or was never there) hold Count characters of Text:
	// inline when they fit, else a heap string of exactly Count + 1 units.
	void InitFrom(int32 Count, const TCHAR* Text);
	// Whether Count characters of Text may be kept inline.
	static bool FitsInline(int32 Count, const TCHAR* Text);
	// Turns an inline string into a heap string of exactly Len() + 1 units; returns the array.
	TArray<TCHAR>& MutableArray()
	{
		if (IsInline())
		{
			MakeHeap();
		}
		return HeapArray();
	}
	void MakeHeap();
	// Whether Text points into this string's characters (terminator included).
	bool PointsInside(const TCHAR* Text) const
	{
		if (IsInline())
		{
			return Text >= InlineChars() && Text <= InlineChars() + Len();
		}
		const TArray<TCHAR>& Data = HeapArray();
		return Data.Num() != 0 && Text >= Data.GetData() && Text < Data.GetData() + Data.Num();
	}

	alignas(8) unsigned char Storage[16];
};

static_assert(sizeof(FString) == 16, "FString is 16 bytes: a TArray<TCHAR> or 8 inline units");
static_assert(sizeof(TArray<TCHAR>) == 16, "The heap form is one TArray<TCHAR>");

template <>
struct TIsBitwiseRelocatable<FString> : std::true_type
{
};

// Usable as a key in standard hashed containers (tools, tests).
struct FStringHash
{
	SIZE_T operator()(const FString& S) const
	{
		return std::hash<std::u16string_view>()(std::u16string_view(*S, static_cast<SIZE_T>(S.Len())));
	}
};
