// Fuzzes every scan path of the streaming parser against the scalar one: arbitrary bytes read as a
// UTF-16 (little-endian) text, each path scanning its own exactly sized, NUL-terminated copy, must give
// the same events, result, message, line and rewritten text. The same bytes taken as a file's, read
// the way the by-path byte scan reads them (ParseXmlBytes: well-formed UTF-8 scanned as bytes,
// anything else decoded), must give on every path what the scalar scan of the text that the host
// decodes from them gives; and the block check of UTF-8 must agree with the scalar one. A cancel at
// the query that the first byte picks must stop every path as the scalar one, at the same line and
// after as many queries. Run under the
// address checker, a read outside a copy by any path is a finding too.

#include "CoreMinimal.h"
#include "FastXmlFileText.h"
#include "FastXmlScanPaths.h"
#include "FastXmlScanner.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
	namespace EScanPath = FastXmlScanner::EScanPath;

	[[noreturn]] void Fail(const char* What, EScanPath::Type Path)
	{
		std::fprintf(stderr, "FastXmlPathsFuzz: %s differs on path %s\n", What, FastXmlScanner::ScanPathName(Path));
		std::abort();
	}

	// Records every event with its strings, so that two runs can be compared.
	class FRecordingHandler : public IFastXmlCallback
	{
	public:
		bool OnXmlDeclaration(const char16_t* ElementData, int32 Line) override
		{
			Add(u'D', ElementData);
			AddLine(Line);
			return true;
		}
		bool OnElement(const char16_t* Name, const char16_t* Data, int32 Line) override
		{
			Add(u'E', Name);
			Add(u'|', Data);
			AddLine(Line);
			return true;
		}
		bool OnAttribute(const char16_t* Name, const char16_t* Value) override
		{
			Add(u'A', Name);
			Add(u'=', Value);
			return true;
		}
		bool OnElementClose(const char16_t* Name) override
		{
			Add(u'C', Name);
			return true;
		}
		bool OnComment(const char16_t* Text) override
		{
			Add(u'K', Text);
			return true;
		}

		std::u16string Log;

	private:
		void Add(char16_t Kind, const char16_t* Text)
		{
			Log += Kind;
			if (Text == nullptr)
			{
				Log += u"(null)";
				return;
			}
			Log += Text;
			Log += char16_t(0xFFFF);
		}
		void AddLine(int32 Line)
		{
			const std::string Digits = std::to_string(Line);
			Log.append(Digits.begin(), Digits.end());
		}
	};

	struct FRun
	{
		bool bResult = false;
		FString Key;
		int32 Line = 0;
		int32 Queries = 0;
		std::u16string Events;
		std::u16string Text;
	};

	// Asks to cancel at the CancelAt-th query (1-based; 0 never), counting the queries.
	class FCancellingFeedback : public FFeedbackContext
	{
	public:
		explicit FCancellingFeedback(int32 InCancelAt)
			: CancelAt(InCancelAt)
		{
		}
		bool ReceivedUserCancel() override { return CancelAt != 0 && ++Queries >= CancelAt; }

		const int32 CancelAt;
		int32 Queries = 0;
	};

	FRun Scan(const uint8_t* Data, size_t Units, EScanPath::Type Path, int32 CancelAt = 0)
	{
		// An exact block per run, so that the address checker sees any read past the text.
		char16_t* const Text = static_cast<char16_t*>(std::malloc((Units + 1) * sizeof(char16_t)));
		if (Units != 0)
		{
			std::memcpy(Text, Data, Units * sizeof(char16_t));
		}
		Text[Units] = 0;
		FRecordingHandler Handler;
		FText Message;
		FRun Run;
		FCancellingFeedback Feedback(CancelAt);
		Run.bResult = FastXmlScanner::ParseXmlFile(&Handler, nullptr, Text, CancelAt != 0 ? &Feedback : nullptr, false, true, Message, Run.Line, Path);
		Run.Key = FString(Message.GetKey());
		Run.Queries = Feedback.Queries;
		Run.Events = std::move(Handler.Log);
		Run.Text.assign(Text, Units);
		std::free(Text);
		return Run;
	}

	// The bytes as ParseXmlFile by path loads a file of them, scanned on the scalar path.
	FRun ScanDecoded(const uint8_t* Data, size_t Size)
	{
		FRun Run;
		FString Text;
		if (!FFileHelper::BufferToString(Text, Data, static_cast<int64>(Size)) || Text.Len() == 0)
		{
			Run.Key = Text.Len() == 0 ? FString(u"LoadedXMLFileWasEmpty") : FString(u"ErrorReadingFile");
			Run.Line = 1;
			return Run;
		}
		FRecordingHandler Handler;
		FFastXmlScanState* const State = static_cast<FFastXmlScanState*>(std::malloc(sizeof(FFastXmlScanState)));
		FastXmlScanner::ConstructScanState(State, &Handler, Text.GetCharArray().GetData(), Text.Len(), nullptr);
		Run.bResult = FastXmlScanner::ScanMarkup(*State, EScanPath::Scalar);
		Run.Key = FString(State->ErrorText.GetKey());
		Run.Line = FastXmlScanner::ReportedLine(State->LineNumber);
		FastXmlScanner::DestructScanState(State);
		std::free(State);
		Run.Events = std::move(Handler.Log);
		return Run;
	}

	void CheckBytes(const uint8_t* Data, size_t Size)
	{
		if (Size >= static_cast<size_t>(FFileHelper::MaxTextLength))
		{
			return;
		}
#if FASTXML_HAS_X86_PATHS
		if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi2") &&
			FastXmlScanner::IsWellFormedUtf8Avx512(Data, static_cast<int64>(Size)) != FastXmlScanner::IsWellFormedUtf8Scalar(Data, static_cast<int64>(Size)))
		{
			Fail("the UTF-8 check", EScanPath::Avx512);
		}
#endif
		const FRun Decoded = ScanDecoded(Data, Size);
		for (int32 Index = EScanPath::Scalar; Index < EScanPath::Count; ++Index)
		{
			const EScanPath::Type Path = static_cast<EScanPath::Type>(Index);
			if (!FastXmlScanner::HasScanPath(Path))
			{
				continue;
			}
			FRecordingHandler Handler;
			FText Message;
			FRun Run;
			Run.bResult = FastXmlScanner::ParseXmlBytes(&Handler, Data, static_cast<int64>(Size), Message, Run.Line, Path);
			Run.Key = FString(Message.GetKey());
			if (Handler.Log != Decoded.Events)
			{
				Fail("the events of the bytes", Path);
			}
			if (Run.bResult != Decoded.bResult || Run.Key != Decoded.Key || Run.Line != Decoded.Line)
			{
				Fail("the result of the bytes", Path);
			}
		}
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	CheckBytes(Data, Size);
	const size_t Units = Size / 2; // an odd last byte is dropped
	const FRun Scalar = Scan(Data, Units, EScanPath::Scalar);
	const int32 CancelAt = Size != 0 ? Data[0] % 8 : 0;
	const FRun ScalarCancelled = CancelAt != 0 ? Scan(Data, Units, EScanPath::Scalar, CancelAt) : FRun();
	for (int32 Index = EScanPath::Scalar + 1; Index < EScanPath::Count; ++Index)
	{
		const EScanPath::Type Path = static_cast<EScanPath::Type>(Index);
		if (!FastXmlScanner::HasScanPath(Path))
		{
			continue;
		}
		const FRun Wide = Scan(Data, Units, Path);
		if (Wide.Events != Scalar.Events)
		{
			Fail("the events", Path);
		}
		if (Wide.bResult != Scalar.bResult || Wide.Key != Scalar.Key || Wide.Line != Scalar.Line)
		{
			Fail("the result", Path);
		}
		if (Wide.Text != Scalar.Text)
		{
			Fail("the rewritten text", Path);
		}
		if (CancelAt != 0)
		{
			const FRun Cancelled = Scan(Data, Units, Path, CancelAt);
			if (Cancelled.Events != ScalarCancelled.Events || Cancelled.bResult != ScalarCancelled.bResult || Cancelled.Key != ScalarCancelled.Key ||
				Cancelled.Line != ScalarCancelled.Line || Cancelled.Queries != ScalarCancelled.Queries)
			{
				Fail("the cancelled parse", Path);
			}
		}
	}
	return 0;
}
