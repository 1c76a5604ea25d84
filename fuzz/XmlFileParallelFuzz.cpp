// FXmlFile's parallel load against its serial load. The bytes are read as UTF-8 (ill-formed sequences
// become U+FFFD) and loaded with FromBuffer serially, then in ranges cut at the line end after every
// few characters (the count and the threads chosen from the input), so that comments, declarations,
// quoted values and tags cross the cuts. The same bytes are loaded as a file, serially and in ranges
// of a few bytes. Each pair must agree on validity, message, error line, malformed flag and tree:
// tags, contents, attributes in order, children and sibling links.

#include "FuzzTreeCompare.h"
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
	using FuzzTreeCompare::Require;
	using FuzzTreeCompare::RequireSameTree;
	using FuzzTreeCompare::SameText;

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
