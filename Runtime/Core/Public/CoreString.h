#pragma once

#include "CoreArray.h"
#include "CoreStringView.h"
#include "CoreTypes.h"

#include <string>
#include <type_traits>
#include <string_view>

// A UTF-16 string. Its character array holds the characters and a terminating zero, so the count
// of the array is Len() + 1; an empty string owns no buffer at all.
class CORE_API FString
{
public:
	FString() = default;
	FString(const FString&) = default;
	FString(FString&&) noexcept = default;
	FString& operator=(const FString&) = default;
	FString& operator=(FString&&) noexcept = default;
	~FString() = default;

	// From a zero-terminated text; null or "" gives the empty string.
	FString(const TCHAR* Text);
	// From Count characters of Text (which need not be terminated); zeros inside are kept as characters.
	FString(int32 Count, const TCHAR* Text);
	explicit FString(TStringView<TCHAR> View);

	// Assigns a zero-terminated text; "" or null empties the string (and releases its buffer).
	FString& operator=(const TCHAR* Text);

	// The characters, zero-terminated; an empty string gives "" (never null).
	const TCHAR* operator*() const { return Data.Num() ? Data.GetData() : u""; }

	int32 Len() const { return Data.Num() ? Data.Num() - 1 : 0; }
	bool IsEmpty() const { return Data.Num() <= 1; }

	// Character access; an index outside [0, Len()) is a failed check.
	TCHAR& operator[](int32 Index);
	const TCHAR& operator[](int32 Index) const;

	// The character array, terminator included when not empty.
	TArray<TCHAR>& GetCharArray() { return Data; }
	const TArray<TCHAR>& GetCharArray() const { return Data; }

	TStringView<TCHAR> View() const { return TStringView<TCHAR>(Data.GetData(), Len()); }

	// Keeps room for CharCount characters plus the terminator.
	void Reserve(int32 CharCount);
	// Empties the string; Slack characters of room stay reserved (0 releases the buffer).
	void Empty(int32 Slack = 0);
	// Empties the string but keeps its buffer.
	void Reset(int32 NewReservedSize = 0);

	void AppendChar(TCHAR Char)
	{
		// Fast path: room for one more character keeps the terminator in place.
		const int32 Num = Data.Num();
		if (Num != 0 && Num < Data.Max())
		{
			TCHAR* Chars = Data.GetData();
			Data.AddUninitialized(1);
			Chars[Num - 1] = Char;
			Chars[Num] = 0;
			return;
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
		AppendChars(Other.Data.GetData(), Other.Len());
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
	void AppendCharSlow(TCHAR Char);

	TArray<TCHAR> Data;
};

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
