// The host's file loads and the streaming parser's by-path load against a decode of the same bytes in
// memory. The bytes are written to a file and read back by FFileHelper::LoadFileToString,
// LoadFileToStringArray and LoadFileInChunks (in chunks of 1 to 17 bytes, chosen from the input, so
// that small inputs cross many chunk ends), and by the by-path load, once into room sized from the file
// and once into a block too small for it, which must grow. Each must give what
// FFileHelper::BufferToString gives for the bytes (cut into lines as ParseIntoArrayLines(false) cuts
// it, for the line load).

#include "CoreMinimal.h"
#include "FastXmlFileText.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
	void Require(bool bCondition)
	{
		if (!bCondition)
		{
			std::abort();
		}
	}

	bool SameUnits(const TCHAR* A, int32 Count, const FString& B)
	{
		if (Count != B.Len())
		{
			return false;
		}
		for (int32 Index = 0; Index < Count; ++Index)
		{
			if (A[Index] != (*B)[Index])
			{
				return false;
			}
		}
		return true;
	}

	// Gathers the pieces a chunked load hands over.
	class FGatherSink final : public IFileTextSink
	{
	public:
		TArray<TCHAR> Text;

		TCHAR* GetRoom(int32 Units) override
		{
			Room.SetNumUninitialized(Units, false);
			return Room.GetData();
		}

		bool Take(int32 Units) override
		{
			Require(Units <= Room.Num());
			Text.Append(Room.GetData(), Units);
			return true;
		}

	private:
		TArray<TCHAR> Room;
	};

	// One file for every input, rewritten each time; it lives in memory.
	const FString& InputFilePath(int& OutFd)
	{
		static const int Fd = memfd_create("FileLoadFuzz", MFD_CLOEXEC);
		static const FString Path = FString::FromUtf8("/proc/self/fd/" + std::to_string(Fd));
		OutFd = Fd;
		return Path;
	}

	bool StartsWithUtf16Mark(const uint8_t* Data, size_t Size)
	{
		return Size >= 2 && ((Data[0] == 0xFF && Data[1] == 0xFE) || (Data[0] == 0xFE && Data[1] == 0xFF));
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	int Fd = -1;
	const FString& Path = InputFilePath(Fd);
	Require(Fd >= 0 && ::ftruncate(Fd, 0) == 0 && (Size == 0 || ::pwrite(Fd, Data, Size, 0) == static_cast<ssize_t>(Size)));

	FString Expected;
	Require(FFileHelper::BufferToString(Expected, Data, static_cast<int64>(Size)));

	FString Loaded;
	Require(FFileHelper::LoadFileToString(Loaded, *Path));
	Require(SameUnits(*Loaded, Loaded.Len(), Expected));

	TArray<FString> Lines;
	Require(FFileHelper::LoadFileToStringArray(Lines, *Path));
	TArray<FString> ExpectedLines;
	Expected.ParseIntoArrayLines(ExpectedLines, false);
	Require(Lines.Num() == ExpectedLines.Num());
	for (int32 Index = 0; Index < Lines.Num(); ++Index)
	{
		Require(SameUnits(*Lines[Index], Lines[Index].Len(), ExpectedLines[Index]));
	}

	const int64 ChunkBytes = 1 + (Size > 0 ? (Data[0] ^ Data[Size - 1]) % 17 : 0);
	FGatherSink Sink;
	Require(FFileHelper::LoadFileInChunks(*Path, Sink, ChunkBytes));
	Require(SameUnits(Sink.Text.GetData(), Sink.Text.Num(), Expected));

	// The by-path load takes UTF-8 only; a UTF-16 file is left to LoadFileToString.
	TArray<TCHAR> Text;
	const FastXmlScanner::EFileText::Type Outcome = FastXmlScanner::LoadFileText(*Path, Text);
	if (StartsWithUtf16Mark(Data, Size))
	{
		Require(Outcome == FastXmlScanner::EFileText::NotHandled && Text.Num() == 0);
	}
	else
	{
		Require(Outcome == FastXmlScanner::EFileText::Loaded);
		Require(Text.Num() == Expected.Len() + 1 && Text[Text.Num() - 1] == 0);
		Require(SameUnits(Text.GetData(), Expected.Len(), Expected));

		// Room for a few units only, as when the file grew after it was measured.
		TArray<TCHAR> Grown;
		Grown.Reserve(1 + (Size > 0 ? Data[Size / 2] % 8 : 0));
		Require(FastXmlScanner::DecodeFileInto(*Path, Grown));
		Require(SameUnits(Grown.GetData(), Grown.Num(), Expected));
		Require(Grown.Max() > Grown.Num());
	}
	return 0;
}
