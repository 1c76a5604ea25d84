// FXmlFile's one-pass load against its stages run one after the other. The bytes are read as UTF-8
// (ill-formed sequences become U+FFFD) and loaded twice: with FromBuffer, and by splitting the text
// into lines and calling PreProcessInput, Tokenize and CreateNodes in turn. The two must agree on
// validity, message and malformed flag, and build the same tree: tags, contents, attributes in order,
// children and sibling links. A failed load must name a line of the input.
// The same bytes are also loaded as a file, read in small chunks (their size chosen from the input),
// and compared with the stages run over the file's whole decoded text.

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

// The private load stages (FXmlFile grants this name access).
struct FXmlFileTestAccess
{
	static void PreProcessInput(FXmlFile& File, TArray<FString>& Lines) { File.PreProcessInput(Lines); }
	static TArray<FString> Tokenize(FXmlFile& File, const TArray<FString>& Lines) { return File.Tokenize(Lines); }
	static void CreateNodes(FXmlFile& File, const TArray<FString>& Tokens) { File.CreateNodes(Tokens); }
	static bool IsMalformed(const FXmlFile& File) { return File.bMalformed; }
	static bool LoadInChunks(FXmlFile& File, const FString& Path, int64 ChunkBytes) { return File.LoadInChunks(Path, EConstructMethod::FromFile, ChunkBytes); }
};

namespace
{
	using FuzzTreeCompare::Require;
	using FuzzTreeCompare::RequireSameTree;
	using FuzzTreeCompare::SameText;
}

namespace
{
	// The stages one after the other over Text; Lines are its lines.
	void LoadStaged(const FString& Text, FXmlFile& Staged, TArray<FString>& Lines)
	{
		Text.ParseIntoArrayLines(Lines, false);
		TArray<FString> Preprocessed = Lines;
		FXmlFileTestAccess::PreProcessInput(Staged, Preprocessed);
		const TArray<FString> Tokens = FXmlFileTestAccess::Tokenize(Staged, Preprocessed);
		FXmlFileTestAccess::CreateNodes(Staged, Tokens);
	}

	void RequireSameLoad(const FXmlFile& Fast, const FXmlFile& Staged, int32 LineCount)
	{
		Require(Fast.IsValid() == Staged.IsValid());
		Require(FXmlFileTestAccess::IsMalformed(Fast) == FXmlFileTestAccess::IsMalformed(Staged));
		if (Fast.IsValid())
		{
			Require(Fast.GetLastError() == FString(u"XmlFile was loaded successfully"));
			Require(Fast.GetLastErrorLine() == 0);
			RequireSameTree(*Fast.GetRootNode(), *Staged.GetRootNode());
			Require(Fast.GetRootNode()->GetNextNode() == nullptr);
		}
		else
		{
			Require(Fast.GetRootNode() == nullptr);
			Require(SameText(Fast.GetLastError(), Staged.GetLastError()));
			Require(Fast.GetLastErrorLine() >= 1 && Fast.GetLastErrorLine() <= (LineCount > 0 ? LineCount : 1));
		}
	}

	// One file in memory for every input, reached by its /proc path.
	const FString& InputFilePath(int& OutFd)
	{
		static const int Fd = memfd_create("XmlFileDiffFuzz", MFD_CLOEXEC);
		static const FString Path = FString::FromUtf8("/proc/self/fd/" + std::to_string(Fd));
		OutFd = Fd;
		return Path;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const FString Text = FString::FromUtf8(std::string_view(reinterpret_cast<const char*>(Data), Size));

	FXmlFile Fast(Text, EConstructMethod::FromBuffer);
	FXmlFile Staged(FString(), EConstructMethod::FromBuffer);
	TArray<FString> Lines;
	LoadStaged(Text, Staged, Lines);
	RequireSameLoad(Fast, Staged, Lines.Num());

	// The file load decodes byte-order marks too: its reference is the stages over the file's text.
	int Fd = -1;
	const FString& Path = InputFilePath(Fd);
	Require(Fd >= 0 && ::ftruncate(Fd, 0) == 0 && ::pwrite(Fd, Data, Size, 0) == static_cast<ssize_t>(Size));
	FString FileText;
	Require(FFileHelper::BufferToString(FileText, Data, static_cast<int64>(Size)));
	const bool bSameText = SameText(FileText, Text);
	FXmlFile FileStaged(FString(), EConstructMethod::FromBuffer);
	TArray<FString> FileLines;
	if (!bSameText)
	{
		LoadStaged(FileText, FileStaged, FileLines);
	}
	const int64 ChunkBytes = 1 + (Size > 0 ? (Data[0] ^ Data[Size - 1]) % 17 : 0);
	FXmlFile FromFile;
	Require(FXmlFileTestAccess::LoadInChunks(FromFile, Path, ChunkBytes) == FromFile.IsValid());
	RequireSameLoad(FromFile, bSameText ? Staged : FileStaged, bSameText ? Lines.Num() : FileLines.Num());
	const FXmlFile FileFast(FileText, EConstructMethod::FromBuffer);
	Require(FromFile.GetLastErrorLine() == FileFast.GetLastErrorLine());
	return 0;
}
