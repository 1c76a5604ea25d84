// Fuzzes the streamed parse by path against the whole-file parse of the same file: arbitrary bytes
// written to a file (decoded as UTF-8 or, after a byte-order mark, UTF-16), read through a window of
// 16 bytes to 64 KiB chosen from the input (half of the choices below 1 KiB, so that the fuzzer's small
// inputs cross many window ends), and with a cancel request at a query chosen from it too, must
// give the same events (with their strings and lines), result, message, final line and cancel queries.
// Run under the address checker, a read outside the window or of a string kept from an old window is
// a finding too.

#include "CoreMinimal.h"
#include "FastXmlScanner.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
	[[noreturn]] void Fail(const char* What, int64 WindowBytes)
	{
		std::fprintf(stderr, "FastXmlStreamFuzz: %s differs with a window of %lld bytes\n", What, static_cast<long long>(WindowBytes));
		std::abort();
	}

	// Records every event with its strings, and answers false at one chosen event.
	class FRecordingHandler : public IFastXmlCallback
	{
	public:
		explicit FRecordingHandler(int32 InRefuseAt)
			: RefuseAt(InRefuseAt)
		{
		}

		bool OnXmlDeclaration(const char16_t* ElementData, int32 Line) override
		{
			Add(u'D', ElementData);
			AddLine(Line);
			return Next();
		}
		bool OnElement(const char16_t* Name, const char16_t* Data, int32 Line) override
		{
			Add(u'E', Name);
			Add(u'|', Data);
			AddLine(Line);
			return Next();
		}
		bool OnAttribute(const char16_t* Name, const char16_t* Value) override
		{
			Add(u'A', Name);
			Add(u'=', Value);
			return Next();
		}
		bool OnElementClose(const char16_t* Name) override
		{
			Add(u'C', Name);
			return Next();
		}
		bool OnComment(const char16_t* Text) override
		{
			Add(u'K', Text);
			return Next();
		}

		std::u16string Log;

	private:
		void Add(char16_t Kind, const char16_t* Text)
		{
			Log += Kind;
			if (Text == nullptr)
			{
				Log += u"\u2205";
				return;
			}
			Log += Text;
			Log += u'\u00B6';
		}
		void AddLine(int32 Line)
		{
			Log += u'@';
			Log += static_cast<char16_t>(Line & 0xFFFF);
			Log += static_cast<char16_t>(Line >> 16);
		}
		bool Next() { return ++Count != RefuseAt; }

		int32 RefuseAt;
		int32 Count = 0;
	};

	// Counts cancel queries and asks to cancel at one of them.
	class FCancelAt : public FFeedbackContext
	{
	public:
		explicit FCancelAt(int32 InAt)
			: At(InAt)
		{
		}
		bool ReceivedUserCancel() override { return At != 0 && ++Queries >= At; }
		int32 Queries = 0;

	private:
		int32 At;
	};

	// One file for every input, rewritten each time; it lives in memory.
	const FString& InputFilePath(int& OutFd)
	{
		static const int Fd = memfd_create("FastXmlStreamFuzz", MFD_CLOEXEC);
		static const FString Path = FString::FromUtf8("/proc/self/fd/" + std::to_string(Fd));
		OutFd = Fd;
		return Path;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	// The first three bytes choose the window, the refusing event and the cancel query.
	if (Size < 3)
	{
		return 0;
	}
	const int64 WindowBytes = Data[0] < 128 ? 16 + Data[0] * 8 : 1024 * (1 + Data[0] % 64);
	const int32 RefuseAt = (Data[1] & 1) != 0 ? Data[2] : 0;
	const int32 CancelAt = (Data[1] & 2) != 0 ? Data[2] % 64 : 0;
	Data += 3;
	Size -= 3;

	int Fd = -1;
	const FString& Path = InputFilePath(Fd);
	if (Fd < 0 || ::ftruncate(Fd, 0) != 0 || (Size != 0 && ::pwrite(Fd, Data, Size, 0) != static_cast<ssize_t>(Size)))
	{
		std::abort();
	}

	FRecordingHandler Whole(RefuseAt);
	FCancelAt WholeFeedback(CancelAt);
	FText WholeMessage;
	int32 WholeLine = 0;
	const bool bWhole = FastXmlScanner::ParseXmlFile(
		&Whole, *Path, nullptr, &WholeFeedback, false, true, WholeMessage, WholeLine, FastXmlScanner::EScanPath::Default);

	FRecordingHandler Streamed(RefuseAt);
	FCancelAt StreamedFeedback(CancelAt);
	FText StreamedMessage;
	int64 StreamedLine = 0;
	FFastXmlStreamOptions Options;
	Options.WindowBytes = WindowBytes;
	// Room for any input of the fuzzer, so that no item is refused for its size.
	Options.MaxWindowBytes = int64(64) << 20;
	const bool bStreamed = FastXmlScanner::ParseXmlFileStreamed(
		&Streamed, *Path, &StreamedFeedback, StreamedMessage, StreamedLine, Options, FastXmlScanner::EScanPath::Default);

	if (Streamed.Log != Whole.Log)
	{
		Fail("the event log", WindowBytes);
	}
	if (bStreamed != bWhole)
	{
		Fail("the result", WindowBytes);
	}
	if (StreamedMessage.GetKey() != WholeMessage.GetKey() || StreamedMessage.ToString() != WholeMessage.ToString())
	{
		Fail("the message", WindowBytes);
	}
	if (StreamedLine != WholeLine)
	{
		Fail("the final line", WindowBytes);
	}
	if (StreamedFeedback.Queries != WholeFeedback.Queries)
	{
		Fail("the cancel queries", WindowBytes);
	}
	return 0;
}
