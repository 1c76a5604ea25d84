// FXmlFile's parallel load against its serial load. The bytes are read as UTF-8 (ill-formed sequences
// become U+FFFD) and loaded with FromBuffer serially, then in ranges cut at the line end after every
// few characters (the count and the threads chosen from the input), so that comments, declarations,
// quoted values and tags cross the cuts. The same bytes are loaded as a file, serially and in ranges
// of a few bytes. Each pair must agree on validity, message, error line, malformed flag and tree:
// tags, contents, attributes in order, children and sibling links.

#include "XmlFile.h"
#include "XmlNode.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

// The private loads (FXmlFile grants this name access).
struct FXmlFileTestAccess
{
	static bool IsMalformed(const FXmlFile& File) { return File.bMalformed; }
	static bool LoadInRanges(FXmlFile& File, const FString& Source, EConstructMethod::Type Method, int32 Threads, int64 RangeSize)
	{
		return File.LoadInChunks(Source, Method, 64 * 1024, Threads, RangeSize);
	}
};

namespace
{
	void Require(bool bCondition)
	{
		if (!bCondition)
		{
			std::abort();
		}
	}

	bool SameText(const FString& A, const FString& B)
	{
		return A.Len() == B.Len() && A.Equals(B, ESearchCase::CaseSensitive);
	}

	void RequireSameTree(const FXmlNode& ActualRoot, const FXmlNode& ExpectedRoot)
	{
		std::vector<std::pair<const FXmlNode*, const FXmlNode*>> Work{{&ActualRoot, &ExpectedRoot}};
		while (!Work.empty())
		{
			const auto [Actual, Expected] = Work.back();
			Work.pop_back();
			Require(SameText(Actual->GetTag(), Expected->GetTag()));
			Require(SameText(Actual->GetContent(), Expected->GetContent()));
			const TArray<FXmlAttribute>& ActualAttributes = Actual->GetAttributes();
			const TArray<FXmlAttribute>& ExpectedAttributes = Expected->GetAttributes();
			Require(ActualAttributes.Num() == ExpectedAttributes.Num());
			for (int32 A = 0; A < ActualAttributes.Num(); ++A)
			{
				Require(SameText(ActualAttributes[A].GetTag(), ExpectedAttributes[A].GetTag()));
				Require(SameText(ActualAttributes[A].GetValue(), ExpectedAttributes[A].GetValue()));
			}
			const TArray<FXmlNode*>& ActualChildren = Actual->GetChildrenNodes();
			const TArray<FXmlNode*>& ExpectedChildren = Expected->GetChildrenNodes();
			Require(ActualChildren.Num() == ExpectedChildren.Num());
			for (int32 C = 0; C < ActualChildren.Num(); ++C)
			{
				Require(ActualChildren[C] != nullptr);
				Require(ActualChildren[C]->GetNextNode() == (C + 1 < ActualChildren.Num() ? ActualChildren[C + 1] : nullptr));
				Work.emplace_back(ActualChildren[C], ExpectedChildren[C]);
			}
		}
	}

	void RequireSameLoad(const FXmlFile& Actual, const FXmlFile& Expected)
	{
		Require(Actual.IsValid() == Expected.IsValid());
		Require(FXmlFileTestAccess::IsMalformed(Actual) == FXmlFileTestAccess::IsMalformed(Expected));
		Require(SameText(Actual.GetLastError(), Expected.GetLastError()));
		Require(Actual.GetLastErrorLine() == Expected.GetLastErrorLine());
		if (Actual.IsValid())
		{
			RequireSameTree(*Actual.GetRootNode(), *Expected.GetRootNode());
			Require(Actual.GetRootNode()->GetNextNode() == nullptr);
		}
		else
		{
			Require(Actual.GetRootNode() == nullptr);
		}
	}

	// One file in memory for every input, reached by its /proc path.
	const FString& InputFilePath(int& OutFd)
	{
		static const int Fd = memfd_create("XmlFileParallelFuzz", MFD_CLOEXEC);
		static const FString Path = FString::FromUtf8("/proc/self/fd/" + std::to_string(Fd));
		OutFd = Fd;
		return Path;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const uint8_t Choice = Size > 0 ? static_cast<uint8_t>(Data[0] ^ Data[Size - 1]) : 0;
	const int64 RangeSize = 1 + Choice % 13;
	const int32 Threads = 1 + (Choice >> 4) % 3;

	const FString Text = FString::FromUtf8(std::string_view(reinterpret_cast<const char*>(Data), Size));
	const FXmlFile Serial(Text, EConstructMethod::FromBuffer);
	FXmlFile Ranged;
	Require(FXmlFileTestAccess::LoadInRanges(Ranged, Text, EConstructMethod::FromBuffer, Threads, RangeSize) == Ranged.IsValid());
	RequireSameLoad(Ranged, Serial);

	int Fd = -1;
	const FString& Path = InputFilePath(Fd);
	Require(Fd >= 0 && ::ftruncate(Fd, 0) == 0 && ::pwrite(Fd, Data, Size, 0) == static_cast<ssize_t>(Size));
	const FXmlFile SerialFile(Path, EConstructMethod::FromFile);
	FXmlFile RangedFile;
	Require(FXmlFileTestAccess::LoadInRanges(RangedFile, Path, EConstructMethod::FromFile, Threads, 1 + (Choice >> 2) % 11) == RangedFile.IsValid());
	RequireSameLoad(RangedFile, SerialFile);
	return 0;
}
