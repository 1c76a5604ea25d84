/*
 * Implements string building, editing, searching, line splitting and UTF-8 conversion over one
 * Storage block used in two ways. Short text without embedded zeros sits in the block itself, with
 * its length in a tag; other text lives in a TArray constructed over the same bytes, whose
 * elements include the terminating zero. InitFrom picks the form for new contents, while edits
 * work on the array that MutableArray returns and must leave a zero as its last element.
 * Assigning, appending and replacing accept text that points into the string itself, so they copy
 * it before changing anything.
 */
#include "CoreString.h"

#include "CoreFormat.h"
#include "CorePlatformString.h"
#include "CoreStringPrivate.h"
#include "CoreUtf.h"
#include "CoreUtfPrivate.h"

#include <cstdarg>
#include <emmintrin.h>

namespace
{
	int64 TextLength(const TCHAR* Text)
	{
		if (!Text)
		{
			return 0;
		}
		const TCHAR* End = Text;
		while (*End)
		{
			++End;
		}
		return End - Text;
	}

	// Stays strictly below the int32 maximum so that adding one for the terminator cannot
	// overflow.
	int32 CheckedTextLength(const TCHAR* Text)
	{
		const int64 Len = TextLength(Text);
		CORE_CHECKF(Len < std::numeric_limits<int32>::max(), u"Text too long for a string");
		return static_cast<int32>(Len);
	}

	// Reads Count units from both texts without stopping at a zero, so callers compare lengths
	// first. A Count of 0 is equal.
	bool CharsEqual(const TCHAR* A, const TCHAR* B, int32 Count, ESearchCase::Type SearchCase)
	{
		if (SearchCase == ESearchCase::CaseSensitive)
		{
			for (int32 I = 0; I < Count; ++I)
			{
				if (A[I] != B[I])
				{
					return false;
				}
			}
			return true;
		}
		for (int32 I = 0; I < Count; ++I)
		{
			if (CoreToLowerAscii(A[I]) != CoreToLowerAscii(B[I]))
			{
				return false;
			}
		}
		return true;
	}

	bool IsBlank(TCHAR Char)
	{
		// Control characters and an embedded zero count as blank too; spaces above U+0020, such as
		// U+00A0, do not.
		return Char <= u' ';
	}

	using CoreStringPrivate::FindLineEnd;

	struct FStringSink
	{
		FString& Out;
		void Put(TCHAR Char) { Out.AppendChar(Char); }
	};
}

// Tells whether text can use the inline form. An embedded zero rules it out however short the text
// is: the three units 'a', 0, 'b' go to the heap.
bool FString::FitsInline(int32 Count, const TCHAR* Text)
{
	if (Count > MaxInlineLen)
	{
		return false;
	}
	for (int32 I = 0; I < Count; ++I)
	{
		if (Text[I] == 0)
		{
			return false;
		}
	}
	return true;
}

// Treats Storage as raw bytes and releases nothing, so a string that owns an array must go through
// DestroyHeap first. A Count of 0 or less leaves the zeroed block, which is the empty string and
// has no tag.
void FString::InitFrom(int32 Count, const TCHAR* Text)
{
	ZeroStorage();
	if (Count <= 0)
	{
		return;
	}
	CORE_CHECK(Text != nullptr);
	CORE_CHECKF(Count < std::numeric_limits<int32>::max(), u"Text too long for a string");
	if (FitsInline(Count, Text))
	{
		FMemory::Memcpy(Storage, Text, static_cast<SIZE_T>(Count) * sizeof(TCHAR));
		// The top bit marks the inline form and the low bits hold the length. For "abc" the
		// characters fill bytes 0 to 5, the zeros after them end the text, and bytes 14 and 15
		// hold 0x8003.
		const uint16 Tag = static_cast<uint16>(0x8000u | static_cast<uint32>(Count));
		FMemory::Memcpy(Storage + 14, &Tag, sizeof(Tag));
		return;
	}
	// Exactly the room for the characters and the terminator, filled in one copy.
	TArray<TCHAR>& Data = *::new (static_cast<void*>(Storage)) TArray<TCHAR>();
	Data.Reserve(Count + 1);
	Data.AddUninitialized(Count + 1);
	TCHAR* const Chars = Data.GetData();
	FMemory::Memcpy(Chars, Text, static_cast<SIZE_T>(Count) * sizeof(TCHAR));
	Chars[Count] = 0;
}

// Turns an inline string into the array form. The characters and the length must be read before
// the array is constructed, because it overwrites the same bytes. For "abc" four units are
// appended, the last being the terminator.
void FString::MakeHeap()
{
	TCHAR Chars[8];
	FMemory::Memcpy(Chars, Storage, sizeof(Chars));
	const int32 Count = Len();
	TArray<TCHAR>& Data = *::new (static_cast<void*>(Storage)) TArray<TCHAR>();
	Data.Reserve(Count + 1);
	Data.Append(Chars, Count + 1);
}

// Text that fits inline is copied; longer text is passed to the array's FromBorrowed without
// copying here. The array spans Count + 1 units, so the caller's buffer must already hold a zero
// at Chars[Count].
FString FString::FromBorrowed(TCHAR* Chars, int32 Count)
{
	FString Result;
	if (Count <= 0 || FitsInline(Count, Chars))
	{
		Result.InitFrom(Count, Chars);
		return Result;
	}
	CORE_CHECKF(Count < std::numeric_limits<int32>::max() && Chars[Count] == 0, u"A borrowed string's characters end with a zero");
	::new (static_cast<void*>(Result.Storage)) TArray<TCHAR>(TArray<TCHAR>::FromBorrowed(Chars, Count + 1));
	return Result;
}

FString::FString(const FString& Other)
{
	// Copying the whole block brings the tag along. A heap string goes through InitFrom instead,
	// so one that has since become short is copied into the inline form.
	if (Other.IsInline())
	{
		FMemory::Memcpy(Storage, Other.Storage, sizeof(Storage));
		return;
	}
	InitFrom(Other.Len(), *Other);
}

FString& FString::operator=(const FString& Other)
{
	// Without this test DestroyHeap would free the very characters about to be copied.
	if (this == &Other)
	{
		return *this;
	}
	if (Other.IsInline() || FitsInline(Other.Len(), *Other))
	{
		DestroyHeap();
		InitFrom(Other.Len(), *Other);
		return *this;
	}
	// A heap string keeps its buffer where it has room, as an array assignment does.
	if (IsInline())
	{
		::new (static_cast<void*>(Storage)) TArray<TCHAR>();
	}
	// The terminator is an array element, so it is copied with the rest.
	HeapArray() = Other.HeapArray();
	return *this;
}

FString::FString(const TCHAR* Text)
{
	InitFrom(CheckedTextLength(Text), Text);
}

FString::FString(int32 Count, const TCHAR* Text)
{
	InitFrom(Count, Text);
}

FString::FString(TStringView<TCHAR> View)
	: FString(View.Len(), View.GetData())
{
}

FString& FString::operator=(const TCHAR* Text)
{
	// Null gives a length of 0 and so empties the string.
	const int32 Len = CheckedTextLength(Text);
	if (Len == 0)
	{
		DestroyHeap();
		ZeroStorage();
		return *this;
	}
	if (PointsInside(Text))
	{
		// The text lies inside this string: copy it out first.
		FString Copy(Len, Text);
		*this = std::move(Copy);
		return *this;
	}
	// The length alone decides here: text measured up to its first zero has no embedded one, so
	// FitsInline would agree.
	if (Len <= MaxInlineLen)
	{
		DestroyHeap();
		InitFrom(Len, Text);
		return *this;
	}
	// A heap string keeps its buffer where it has room.
	if (IsInline())
	{
		::new (static_cast<void*>(Storage)) TArray<TCHAR>();
	}
	TArray<TCHAR>& Data = HeapArray();
	Data.Reset(Len + 1);
	Data.Append(Text, Len + 1);
	return *this;
}

// Returns a reference into the array form. Index must be below Len(), which keeps the terminator
// out of reach.
TCHAR& FString::operator[](int32 Index)
{
	CORE_CHECKF(Index >= 0 && Index < Len(), u"String index out of bounds: %d from a string of length %d", Index, Len());
	return MutableArray().GetData()[Index];
}

const TCHAR& FString::operator[](int32 Index) const
{
	CORE_CHECKF(Index >= 0 && Index < Len(), u"String index out of bounds: %d from a string of length %d", Index, Len());
	return (**this)[Index];
}

void FString::Reserve(int32 CharCount)
{
	CORE_CHECK(CharCount >= 0 && CharCount < std::numeric_limits<int32>::max());
	if (CharCount > 0)
	{
		// CharCount leaves out the terminator, hence one unit more; the check above keeps that sum
		// from overflowing.
		MutableArray().Reserve(CharCount + 1);
	}
}

void FString::Empty(int32 Slack)
{
	CORE_CHECK(Slack >= 0 && Slack < std::numeric_limits<int32>::max());
	if (IsInline())
	{
		// Emptying drops the characters: an empty heap string does the same as a converted one.
		::new (static_cast<void*>(Storage)) TArray<TCHAR>();
	}
	// Slack counts characters: 10 asks for 11 units, but 0 asks for none, not even a terminator.
	HeapArray().Empty(Slack ? Slack + 1 : 0);
}

void FString::Reset(int32 NewReservedSize)
{
	CORE_CHECK(NewReservedSize >= 0 && NewReservedSize < std::numeric_limits<int32>::max());
	MutableArray().Reset(NewReservedSize ? NewReservedSize + 1 : 0);
}

// An array is either empty or ends with a zero. In the second case the new character replaces that
// zero and a new one follows: {a, 0} plus b becomes {a, b, 0}.
void FString::AppendCharSlow(TCHAR Char)
{
	TArray<TCHAR>& Data = MutableArray();
	if (Data.Num() == 0)
	{
		Data.Add(Char);
		Data.Add(0);
		return;
	}
	Data.GetData()[Data.Num() - 1] = Char;
	Data.Add(0);
}

// Text needs no terminator, and may be null when Count is 0.
void FString::AppendChars(const TCHAR* Text, int32 Count)
{
	if (Count <= 0)
	{
		CORE_CHECK(Count == 0);
		return;
	}
	CORE_CHECK(Text != nullptr);
	if (PointsInside(Text))
	{
		// The text lies inside this string, whose characters may move: copy it out first.
		FString Copy(Count, Text);
		AppendChars(*Copy, Count);
		return;
	}
	TArray<TCHAR>& Data = MutableArray();
	const int32 OldNum = Data.Num();
	const int32 OldLen = Len();
	// For "ab" plus three characters, OldNum is 3 and NewNum is 6, so three units are added and
	// the copy starts on the old terminator. An empty string has no terminator yet, so it gains
	// four. The sum is 64-bit so that the check sees the true size.
	const int64 NewNum = static_cast<int64>(OldLen) + Count + 1;
	CORE_CHECKF(NewNum <= std::numeric_limits<int32>::max(), u"String too long");
	// The first append asks for the exact room; later ones leave growth to the array.
	if (OldNum == 0)
	{
		Data.Reserve(static_cast<int32>(NewNum));
	}
	Data.AddUninitialized(static_cast<int32>(NewNum) - OldNum);
	TCHAR* Chars = Data.GetData();
	FMemory::Memcpy(Chars + OldLen, Text, static_cast<SIZE_T>(Count) * sizeof(TCHAR));
	Chars[NewNum - 1] = 0;
}

FString& FString::operator+=(const TCHAR* Text)
{
	AppendChars(Text, CheckedTextLength(Text));
	return *this;
}

FString FString::ConcatFF(const FString& Lhs, const FString& Rhs)
{
	FString Result;
	// Reserving the joint length first lets both appends fill one buffer. Two empty strings
	// reserve nothing.
	Result.Reserve(static_cast<int32>(IntCastChecked<int32>(static_cast<int64>(Lhs.Len()) + Rhs.Len())));
	Result.AppendChars(*Lhs, Lhs.Len());
	Result.AppendChars(*Rhs, Rhs.Len());
	return Result;
}

FString FString::ConcatFC(const FString& Lhs, const TCHAR* Rhs)
{
	const int32 RhsLen = CheckedTextLength(Rhs);
	FString Result;
	Result.Reserve(IntCastChecked<int32>(static_cast<int64>(Lhs.Len()) + RhsLen));
	Result.AppendChars(*Lhs, Lhs.Len());
	Result.AppendChars(Rhs, RhsLen);
	return Result;
}

FString FString::ConcatCF(const TCHAR* Lhs, const FString& Rhs)
{
	const int32 LhsLen = CheckedTextLength(Lhs);
	FString Result;
	Result.Reserve(IntCastChecked<int32>(static_cast<int64>(LhsLen) + Rhs.Len()));
	Result.AppendChars(Lhs, LhsLen);
	Result.AppendChars(*Rhs, Rhs.Len());
	return Result;
}

FString FString::PrintfImpl(const TCHAR* Format, ...)
{
	FString Result;
	// Formatted characters arrive one by one through Put, so no length has to be known beforehand.
	FStringSink Sink{Result};
	va_list Args;
	va_start(Args, Format);
	CoreFormatPrivate::FormatV(Sink, Format, Args);
	va_end(Args);
	return Result;
}

// Replaces matches from left to right and returns their number. The search runs on the unchanged
// string and resumes after each match, so inserted text is not searched: replacing "aa" with "b"
// in "aaa" gives "ba" and 1. A null or empty To deletes the matches.
int32 FString::ReplaceInline(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase)
{
	const int32 FromLen = CheckedTextLength(From);
	if (FromLen == 0 || Len() < FromLen)
	{
		return 0;
	}
	const int32 ToLen = CheckedTextLength(To);
	int32 Index = Find(From, SearchCase, 0);
	if (Index == INDEX_NONE)
	{
		return 0;
	}
	// From and To may point into this string: the result is built in a new buffer.
	FString Result;
	Result.Reserve(Len());
	int32 Copied = 0;
	int32 Count = 0;
	while (Index != INDEX_NONE)
	{
		Result.AppendChars(**this + Copied, Index - Copied);
		Result.AppendChars(To, ToLen);
		Copied = Index + FromLen;
		++Count;
		Index = Find(From, SearchCase, Copied);
	}
	Result.AppendChars(**this + Copied, Len() - Copied);
	*this = std::move(Result);
	return Count;
}

bool FString::StartsWith(const TCHAR* Prefix, int32 PrefixLen, ESearchCase::Type SearchCase) const
{
	// An empty prefix matches any string, even when Prefix is null.
	if (PrefixLen < 0 || PrefixLen > Len() || (PrefixLen > 0 && !Prefix))
	{
		return false;
	}
	return CharsEqual(**this, Prefix, PrefixLen, SearchCase);
}

bool FString::StartsWith(const FString& Prefix, ESearchCase::Type SearchCase) const
{
	return StartsWith(*Prefix, Prefix.Len(), SearchCase);
}

bool FString::EndsWith(const FString& Suffix, ESearchCase::Type SearchCase) const
{
	const int32 SuffixLen = Suffix.Len();
	if (SuffixLen > Len())
	{
		return false;
	}
	return CharsEqual(**this + Len() - SuffixLen, *Suffix, SuffixLen, SearchCase);
}

// Empty search text is found nowhere, unlike an empty prefix or suffix, which matches. A negative
// StartIndex searches from the beginning.
int32 FString::Find(const TCHAR* SubStr, ESearchCase::Type SearchCase, int32 StartIndex) const
{
	const int32 SubLen = CheckedTextLength(SubStr);
	if (SubLen == 0)
	{
		return INDEX_NONE;
	}
	if (StartIndex < 0)
	{
		StartIndex = 0;
	}
	const int32 Length = Len();
	// Length - SubLen is the last possible start: 2 for three units in five. It is negative when
	// SubStr is the longer one, which ends the search here too.
	if (StartIndex > Length - SubLen)
	{
		return INDEX_NONE;
	}
	const TCHAR* Chars = **this;
	const TCHAR First = SearchCase == ESearchCase::CaseSensitive ? SubStr[0] : CoreToLowerAscii(SubStr[0]);
	for (int32 I = StartIndex; I <= Length - SubLen; ++I)
	{
		const TCHAR C = SearchCase == ESearchCase::CaseSensitive ? Chars[I] : CoreToLowerAscii(Chars[I]);
		if (C == First && CharsEqual(Chars + I + 1, SubStr + 1, SubLen - 1, SearchCase))
		{
			return I;
		}
	}
	return INDEX_NONE;
}

// Matches exact units only. The loop stops before the terminator, so looking for 0 finds just an
// embedded one.
bool FString::FindChar(TCHAR Char, int32& OutIndex) const
{
	const TCHAR* Chars = **this;
	const int32 Length = Len();
	for (int32 I = 0; I < Length; ++I)
	{
		if (Chars[I] == Char)
		{
			OutIndex = I;
			return true;
		}
	}
	OutIndex = INDEX_NONE;
	return false;
}

void FString::RemoveAt(int32 Index, int32 Count, bool bAllowShrinking)
{
	CORE_CHECKF(Index >= 0 && Count >= 0 && static_cast<int64>(Index) + Count <= Len(),
		u"Removing %d characters at %d from a string of length %d", Count, Index, Len());
	if (Count == 0)
	{
		return;
	}
	TArray<TCHAR>& Data = MutableArray();
	Data.RemoveAt(Index, Count, bAllowShrinking);
	// Only the terminator is left, so the buffer is given up. Without shrinking it stays, holding
	// that single zero.
	if (Data.Num() == 1 && bAllowShrinking)
	{
		Data.Empty();
	}
}

FString FString::Left(int32 Count) const
{
	const int32 Length = Len();
	const int32 Take = Count < 0 ? 0 : (Count > Length ? Length : Count);
	return FString(Take, **this);
}

FString FString::RightChop(int32 Count) const
{
	const int32 Length = Len();
	const int32 Skip = Count < 0 ? 0 : (Count > Length ? Length : Count);
	return FString(Length - Skip, **this + Skip);
}

FString FString::Mid(int32 Start, int32 Count) const
{
	const int32 Length = Len();
	const int64 Begin = Start < 0 ? 0 : (Start > Length ? Length : Start);
	// The end is counted from the Start as given, before clamping: Mid(-2, 5) of "abcdef" covers
	// -2 to 3 and returns "abc". The 64-bit sum lets a huge Count mean "to the end".
	int64 End = Count < 0 ? Begin : static_cast<int64>(Start) + Count;
	End = End < Begin ? Begin : (End > Length ? Length : End);
	return FString(static_cast<int32>(End - Begin), **this + Begin);
}

void FString::TrimQuotesInline(bool* bOutQuotesRemoved)
{
	TrimCharInline(u'"', bOutQuotesRemoved);
}

// Takes at most one matching unit from each end, and the two ends need not match: a quote only in
// front is removed and reported as well.
void FString::TrimCharInline(TCHAR CharacterToTrimQuotes, bool* bOutCharRemoved)
{
	const int32 Length = Len();
	int32 Start = 0;
	int32 End = Length;
	const TCHAR* Text = **this;
	if (End > 0 && Text[0] == CharacterToTrimQuotes)
	{
		Start = 1;
	}
	// End > Start keeps a lone quote from being removed twice; it is taken as the leading one and
	// leaves an empty string.
	if (End > Start && Text[End - 1] == CharacterToTrimQuotes)
	{
		--End;
	}
	const bool bRemoved = Start != 0 || End != Length;
	if (bOutCharRemoved)
	{
		*bOutCharRemoved = bRemoved;
	}
	if (!bRemoved)
	{
		return;
	}
	if (End == Start)
	{
		Empty();
		return;
	}
	TArray<TCHAR>& Data = MutableArray();
	TCHAR* Chars = Data.GetData();
	// Source and target overlap, which Memcpy does not allow.
	FMemory::Memmove(Chars, Chars + Start, static_cast<SIZE_T>(End - Start) * sizeof(TCHAR));
	Chars[End - Start] = 0;
	Data.SetNumUninitialized(End - Start + 1, false);
}

void FString::TrimStartInline()
{
	const int32 Length = Len();
	int32 Count = 0;
	while (Count < Length && IsBlank((**this)[Count]))
	{
		++Count;
	}
	if (Count > 0)
	{
		// Blanks are counted first, so the remaining characters move only once.
		RemoveAt(0, Count);
	}
}

void FString::TrimEndInline()
{
	const int32 Length = Len();
	int32 End = Length;
	while (End > 0 && IsBlank((**this)[End - 1]))
	{
		--End;
	}
	if (End != Length)
	{
		RemoveAt(End, Length - End);
	}
}

// Appends the lines to Lines and returns its total size, including elements that were there
// before. "a\r\n\nb" gives "a", "" and "b", or "a" and "b" with bCullEmpty. A break at the very
// end adds no empty line after it.
int32 FString::ParseIntoArrayLines(TArray<FString>& Lines, bool bCullEmpty) const
{
	if (this >= Lines.GetData() && this < Lines.GetData() + Lines.Num())
	{
		// This string is an element of Lines, which may move while it grows.
		const FString Copy(*this);
		return Copy.ParseIntoArrayLines(Lines, bCullEmpty);
	}
	const TCHAR* Chars = **this;
	const int32 Length = Len();
	int32 LineStart = 0;
	int32 I = 0;
	while (I < Length)
	{
		I = FindLineEnd(Chars, I, Length);
		if (I == Length)
		{
			break;
		}
		const TCHAR C = Chars[I];
		if (!bCullEmpty || I > LineStart)
		{
			Lines.Emplace(I - LineStart, Chars + LineStart);
		}
		// A "\r\n" pair is one break; a lone '\r' or '\n' is one as well.
		I += (C == u'\r' && I + 1 < Length && Chars[I + 1] == u'\n') ? 2 : 1;
		LineStart = I;
	}
	if (LineStart < Length)
	{
		Lines.Emplace(Length - LineStart, Chars + LineStart);
	}
	return Lines.Num();
}

bool FString::Equals(const FString& Other, ESearchCase::Type SearchCase) const
{
	return Len() == Other.Len() && CharsEqual(**this, *Other, Len(), SearchCase);
}

int32 FString::Compare(const FString& Other, ESearchCase::Type SearchCase) const
{
	const int32 LenA = Len();
	const int32 LenB = Other.Len();
	const int32 Common = LenA < LenB ? LenA : LenB;
	const TCHAR* A = **this;
	const TCHAR* B = *Other;
	for (int32 I = 0; I < Common; ++I)
	{
		const TCHAR CharA = SearchCase == ESearchCase::CaseSensitive ? A[I] : CoreToLowerAscii(A[I]);
		const TCHAR CharB = SearchCase == ESearchCase::CaseSensitive ? B[I] : CoreToLowerAscii(B[I]);
		if (CharA != CharB)
		{
			return CharA < CharB ? -1 : 1;
		}
	}
	// When the common part is equal the shorter string sorts first: "ab" before "abc".
	return LenA == LenB ? 0 : (LenA < LenB ? -1 : 1);
}

// Declared as a friend inside FString, so the class's export does not reach it: export it here.
CORE_API bool operator==(const FString& Lhs, const TCHAR* Rhs)
{
	// The unchecked 64-bit length makes overlong text simply unequal. Null equals an empty string.
	const int64 RhsLen = TextLength(Rhs);
	return RhsLen == Lhs.Len() && CharsEqual(*Lhs, Rhs, Lhs.Len(), ESearchCase::CaseSensitive);
}

FString FString::FromUtf8(std::string_view Utf8)
{
	FString Result;
	if (Utf8.empty())
	{
		return Result;
	}
	TArray<TCHAR> Chars;
	if (static_cast<int64>(Utf8.size()) < std::numeric_limits<int32>::max())
	{
		// UTF-8 never decodes to more units than it has bytes, so this room also holds the
		// terminator added below.
		Chars.Reserve(static_cast<int32>(Utf8.size()) + 1);
	}
	const bool bFits = FUtf::Utf8ToUtf16(reinterpret_cast<const uint8*>(Utf8.data()), static_cast<int64>(Utf8.size()), Chars);
	CORE_CHECKF(bFits, u"UTF-8 text too long for a string");
	if (FitsInline(Chars.Num(), Chars.GetData()))
	{
		Result.InitFrom(Chars.Num(), Chars.GetData());
		return Result;
	}
	// Added only after the inline test, which needs the count without the terminator. Shrink then
	// returns what the byte-based estimate left over: a three-byte character takes one unit.
	Chars.Add(0);
	Chars.Shrink();
	Result.HeapArray() = std::move(Chars);
	return Result;
}

std::string FString::ToUtf8() const
{
	// Encoded straight into the result, measured first.
	const int64 Bytes = FUtf::Utf8Length(**this, Len());
	std::string Result(static_cast<SIZE_T>(Bytes), '\0');
	CoreUtfPrivate::EncodeUtf8(**this, Len(), reinterpret_cast<uint8*>(Result.data()), Bytes);
	return Result;
}
