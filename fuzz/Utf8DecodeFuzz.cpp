// Fuzzes every UTF-8 decode path against the scalar one: arbitrary bytes, decoded by each path that
// this processor runs into its own block of exactly the room a decode may use (one unit per byte),
// must give the same units; FUtf::Utf8ToUtf16 must agree with FUtf::Utf8ToUtf16Scalar, also when
// appending. Run under the address checker, a read past the input or a write past the room by any
// path is a finding too.

#include "CoreMinimal.h"
#include "CoreUtfPrivate.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
	namespace EDecodePath = CoreUtfPrivate::EDecodePath;

	[[noreturn]] void Fail(const char* What, EDecodePath::Type Path)
	{
		std::fprintf(stderr, "Utf8DecodeFuzz: %s differs on path %s\n", What, CoreUtfPrivate::DecodePathName(Path));
		std::abort();
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const uint8* Bytes = Size > 0 ? Data : nullptr;
	const int64 Count = static_cast<int64>(Size);
	// Exactly sized blocks (new[] of zero is a valid block too), so that the checker sees any store past the room.
	std::unique_ptr<TCHAR[]> Reference(new TCHAR[Size]);
	const int64 ReferenceUnits = CoreUtfPrivate::DecodeUtf8OnPath(Bytes, Count, Reference.get(), EDecodePath::Scalar);
	if (ReferenceUnits < 0 || ReferenceUnits > Count)
	{
		Fail("the unit count", EDecodePath::Scalar);
	}
	for (int Index = EDecodePath::Default; Index < EDecodePath::Count; ++Index)
	{
		const EDecodePath::Type Path = static_cast<EDecodePath::Type>(Index);
		if (!CoreUtfPrivate::HasDecodePath(Path))
		{
			continue;
		}
		std::unique_ptr<TCHAR[]> Out(new TCHAR[Size]);
		const int64 Units = CoreUtfPrivate::DecodeUtf8OnPath(Bytes, Count, Out.get(), Path);
		if (Units != ReferenceUnits)
		{
			Fail("the unit count", Path);
		}
		if (Units > 0 && std::memcmp(Out.get(), Reference.get(), static_cast<size_t>(Units) * sizeof(TCHAR)) != 0)
		{
			Fail("the units", Path);
		}
	}

	// The public entry points, appending after a unit that must stay.
	TArray<TCHAR> Fast;
	TArray<TCHAR> Scalar;
	Fast.Add(u'>');
	Scalar.Add(u'>');
	const bool bFast = FUtf::Utf8ToUtf16(Bytes, Count, Fast);
	const bool bScalar = FUtf::Utf8ToUtf16Scalar(Bytes, Count, Scalar);
	if (bFast != bScalar || Fast.Num() != Scalar.Num() || Fast.Num() != 1 + ReferenceUnits ||
		std::memcmp(Fast.GetData(), Scalar.GetData(), static_cast<size_t>(Fast.Num()) * sizeof(TCHAR)) != 0 ||
		(ReferenceUnits > 0 && std::memcmp(Fast.GetData() + 1, Reference.get(), static_cast<size_t>(ReferenceUnits) * sizeof(TCHAR)) != 0))
	{
		Fail("FUtf::Utf8ToUtf16", EDecodePath::Default);
	}
	return 0;
}
