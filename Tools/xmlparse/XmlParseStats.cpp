/*
 * Runs one XML input through the streaming reader and then through the document reader, and prints
 * their counts, times and throughput side by side, as JSON lines or as a table. Both readers take
 * the same opened input and each fills its own row. Diagnostics of both gather in one string,
 * which goes to stderr before any result goes to stdout. A reader that fails does not stop the
 * other, but a cancelled one ends the run with no results. The exit code is success only when both
 * rows succeeded.
 */
#include "XmlParseCommands.h"
#include "XmlParseInput.h"
#include "XmlParseOutput.h"

#include "CoreMinimal.h"
#include "XmlParser.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>

int RunStats(const std::string& File, bool bJson)
{
	// A row starts out as failed. A reader that is refused or fails keeps that state, and both
	// printers test bSucceeded before they use a count.
	struct FRow
	{
		const char* Reader;
		bool bSucceeded = false;
		int64 Elements = 0;
		int64 Attributes = 0;
		int64 Comments = -1; // -1: the reader does not keep comments
		int64 MaxDepth = 0;
		double Seconds = 0;
		// Only the document row sets this; the stream row always reports 1.
		int32 Threads = 1;
	};
	FRow Document{"document"};
	FRow Stream{"stream"};

	FConsoleFeedbackContext Feedback;
	// This scope lasts until the function returns, so it covers both reads and the printing.
	FCancelScope CancelScope(Feedback);
	std::string Err;
	FInput Input;
	// A regular file of any size: the streaming row reads it through the streamed parse's bounded
	// window; the document row refuses a file larger than the document reader can hold.
	if (!OpenInput(File, false, Input, Err, EInputBound::AnySizeFile))
	{
		WriteStderr(Err);
		return EExitCode::DocumentFailed;
	}
	{
		FStreamCounter Counter;
		const auto Start = std::chrono::steady_clock::now();
		const FStreamOutcome Outcome = StreamInput(Input, Counter, &Feedback);
		Stream.Seconds = SecondsSince(Start);
		// A plain failure is only noted here and the document reader still gets its turn;
		// cancelling returns at once.
		if (!Outcome.bSucceeded)
		{
			AppendDiagnostic(Err, Input.Name, StreamErrorLine(Outcome), "error", StreamErrorText(Outcome));
			if (Outcome.bCancelled)
			{
				WriteStderr(Err);
				return EExitCode::Cancelled;
			}
		}
		Stream.bSucceeded = Outcome.bSucceeded;
		Stream.Elements = Counter.Elements;
		Stream.Attributes = Counter.Attributes;
		Stream.Comments = Counter.Comments;
		Stream.MaxDepth = Counter.MaxDepth;
	}
	// An input of exactly MaxInputBytes is still loaded. Above that the document row stays failed,
	// so the exit code is DocumentFailed even if the stream row succeeded.
	if (Input.Size > MaxInputBytes)
	{
		AppendDiagnostic(Err, Input.Name, 0, "error",
			"too large for the document reader: " + std::to_string(Input.Size) + " bytes, more than the " + std::to_string(MaxInputBytes) +
				" bytes (2 GiB) of one text it holds");
	}
	else
	{
		FXmlFile Xml;
		const auto Start = std::chrono::steady_clock::now();
		const ELoad::Type Load = LoadDocument(Input, Xml, &Feedback, nullptr, Err);
		Document.Seconds = SecondsSince(Start);
		Document.Threads = Xml.GetLastLoadThreads();
		if (Load == ELoad::Cancelled)
		{
			WriteStderr(Err);
			return EExitCode::Cancelled;
		}
		Document.bSucceeded = Load == ELoad::Loaded;
		if (Document.bSucceeded)
		{
			// The root is dereferenced only after a successful load. The count runs after the
			// clock was read, so it adds nothing to the reported time.
			const FTreeCounts Counts = CountTree(*Xml.GetRootNode());
			Document.Elements = Counts.Elements;
			Document.Attributes = Counts.Attributes;
			Document.MaxDepth = Counts.MaxDepth;
		}
	}
	WriteStderr(Err);

	const int64 Bytes = Input.Size;
	std::string Out;
	char Line[256];
	if (bJson)
	{
		// One object a reader, each naming the file:
		// {"kind":"reader","name":"...","bytes":N,"reader":"document","ok":true,"elements":N,"attributes":N,
		//  "comments":N or null,"max_depth":N,"seconds":S,"mb_per_second":R or null,"threads":N}, or "ok":false and no counts.
		for (const FRow* Row : {&Document, &Stream})
		{
			Out += "{\"kind\":\"reader\",\"name\":";
			// The name goes straight into Out because its length is unbounded, while Line holds
			// 256 bytes and snprintf would cut it short.
			AppendJsonString(Out, Input.Name);
			std::snprintf(Line, sizeof(Line), ",\"bytes\":%" PRId64 ",\"reader\":\"%s\",\"ok\":%s", Bytes, Row->Reader, Row->bSucceeded ? "true" : "false");
			Out += Line;
			if (Row->bSucceeded)
			{
				const std::string Comments = Row->Comments < 0 ? std::string("null") : std::to_string(Row->Comments);
				char Throughput[32] = "null";
				// A time of zero leaves null in place and avoids the division. Megabytes are
				// decimal: 50,000,000 bytes in 0.25 s give 50 / 0.25 = 200.0.
				if (Row->Seconds > 0)
				{
					std::snprintf(Throughput, sizeof(Throughput), "%.1f", static_cast<double>(Bytes) / 1e6 / Row->Seconds);
				}
				std::snprintf(Line, sizeof(Line),
					",\"elements\":%" PRId64 ",\"attributes\":%" PRId64 ",\"comments\":%s,\"max_depth\":%" PRId64 ",\"seconds\":%.6f,\"mb_per_second\":%s,\"threads\":%d",
					Row->Elements, Row->Attributes, Comments.c_str(), Row->MaxDepth, Row->Seconds, Throughput, Row->Threads);
				Out += Line;
			}
			Out += "}\n";
		}
		if (!WriteAllUninterrupted(stdout, Out))
		{
			return ReportStdoutFailure();
		}
		return Document.bSucceeded && Stream.bSucceeded ? EExitCode::Success : EExitCode::DocumentFailed;
	}
	Out = Input.Name + ": " + std::to_string(Bytes) + " bytes\n";
	std::snprintf(
		Line, sizeof(Line), "%-8s  %10s  %10s  %8s  %9s  %12s  %13s  %7s\n", "reader", "elements", "attributes", "comments", "max-depth", "time", "throughput",
		"threads");
	Out += Line;
	for (const FRow* Row : {&Document, &Stream})
	{
		if (!Row->bSucceeded)
		{
			std::snprintf(Line, sizeof(Line), "%-8s  failed\n", Row->Reader);
			Out += Line;
			continue;
		}
		const std::string Comments = Row->Comments < 0 ? std::string("-") : std::to_string(Row->Comments);
		char Throughput[32] = "-";
		if (Row->Seconds > 0)
		{
			std::snprintf(Throughput, sizeof(Throughput), "%.1f MB/s", static_cast<double>(Bytes) / 1e6 / Row->Seconds);
		}
		std::snprintf(Line, sizeof(Line), "%-8s  %10" PRId64 "  %10" PRId64 "  %8s  %9" PRId64 "  %9.3f ms  %13s  %7d\n", Row->Reader, Row->Elements,
			Row->Attributes, Comments.c_str(), Row->MaxDepth, Row->Seconds * 1e3, Throughput, Row->Threads);
		Out += Line;
	}
	if (!WriteAllUninterrupted(stdout, Out))
	{
		return ReportStdoutFailure();
	}
	return Document.bSucceeded && Stream.bSucceeded ? EExitCode::Success : EExitCode::DocumentFailed;
}
