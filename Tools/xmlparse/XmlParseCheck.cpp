/*
 * Runs two XML readers, a streaming one and a document one that builds a tree, over each input
 * file and sets their results against a separate scan of the same text. RunCheck turns the
 * arguments into a flat list of files, and CheckOne makes one result per file, either in turn on
 * the calling thread or on worker threads that draw from a shared queue. A result holds its
 * verdict, byte count and messages, so the calling thread can print in list order whichever file
 * finishes first. Results pass between threads under one mutex. The tallied verdicts give the
 * summary and the exit code.
 */
#include "XmlParseCommands.h"
#include "XmlParseFindings.h"
#include "XmlParseInput.h"
#include "XmlParseOutput.h"
#include "XmlParseScan.h"

#include "CoreMinimal.h"
#include "XmlParser.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
	// " (N in all)" after the first of several.
	std::string InAll(const FScanFinding& Finding)
	{
		// A fault found once adds nothing; a count of 3 adds " (3 in all)".
		return Finding.Count > 1 ? " (" + std::to_string(Finding.Count) + " in all)" : std::string();
	}

	// What makes the file no well-formed XML although both readers may read it: each fault once, at
	// its first place.
	void AppendWellFormednessWarnings(const FScanResult& Scan, std::vector<FFinding>& Warnings)
	{
		// Callers build Text before the test here, so the strings below are put together even for
		// findings that are unset; only the push depends on the finding.
		const auto Add = [&](const FScanFinding& Finding, const std::string& Text) {
			if (Finding)
			{
				Warnings.push_back({Finding.Line, Text + InAll(Finding)});
			}
		};
		Add(Scan.StrayAmpersands, "stray ampersand: an & that begins no reference (the character itself is written &amp;)");
		Add(Scan.UndeclaredEntities,
			"undeclared entity: &" + Scan.UndeclaredEntities.Detail + "; is neither predefined (lt, gt, amp, apos, quot) nor declared in the document type");
		Add(Scan.BadCharacterReferences, "bad character reference: " + Scan.BadCharacterReferences.Detail + " is no character that XML allows");
		Add(Scan.RepeatedAttributes, "repeated attribute: " + Scan.RepeatedAttributes.Detail + " is given more than once");
		Add(Scan.BadNames, "bad name: the " + Scan.BadNames.Detail + " is not an XML name");
		Add(Scan.ExtraRoots, "several roots: <" + Scan.ExtraRoots.Detail + "> is another top-level element after the root");
		Add(Scan.TextBeforeRoot, "text outside the root: text before the root element");
		Add(Scan.CommentHyphens, "double hyphen in comment: -- inside a comment (only its end, -->, may hold one)");
		Add(Scan.StrayLessThans, "stray less-than: a < in text that begins no markup (the character itself is written &lt;)");
		Add(Scan.LessThanInValues, "less-than in value: a < inside an attribute value (written &lt; there)");
		Add(Scan.LateDeclarations, "misplaced declaration: <?xml ...?> may stand only at the very start of the file");
		Add(Scan.BadDeclarations, "malformed declaration: " + Scan.BadDeclarations.Detail);
		Add(Scan.ForbiddenCharacters, "forbidden character: a control character that XML does not allow");
		Add(Scan.BadInstructions, "malformed processing instruction: " + Scan.BadInstructions.Detail);
		Add(Scan.BadDocumentTypes, "malformed document type declaration: " + Scan.BadDocumentTypes.Detail);
	}

	// The warnings of check: what makes a reader's result differ from the document in the file.
	std::vector<FFinding> CheckWarnings(const FInput& Input, const FScanResult& Scan, const FStreamOutcome* Stream, const FStreamCounter& Counter,
		const FTreeCounts* Tree, const FAttributeChanges& Attributes)
	{
		std::vector<FFinding> Warnings;
		const std::string Encoding = DescribeUndetectedEncoding(Input.Head, Input.HeadCount);
		if (!Encoding.empty())
		{
			Warnings.push_back({0, "the bytes look like " + Encoding});
		}
		else if (Scan.Nuls)
		{
			Warnings.push_back({Scan.Nuls.Line, "NUL characters (the first on this line): this is not a text document"});
		}
		if (const int64 Undecoded = UndecodedCount(Input, Scan))
		{
			Warnings.push_back(Input.bUtf16Bom
					? FFinding{0, "the UTF-16 text ends with half a character (an odd number of bytes): both readers see U+FFFD"}
					: FFinding{
						  Scan.Replacements.Line, Plural(Undecoded, "byte is", "bytes are") + " not UTF-8 (the first on this line): both readers see U+FFFD"});
		}
		// A finding here already explains missing elements, so the plain count comparison below is
		// its else branch and the same loss is not reported twice.
		if (Scan.DeclarationLine)
		{
			std::string Text;
			// Detail holds the root's name when the root itself shares the line; when it is empty,
			// something else follows the declaration.
			if (!Scan.DeclarationLine.Detail.empty())
			{
				Text =
					"lost root: the root element <" + Scan.DeclarationLine.Detail + "> shares this line with the declaration, which the document reader drops";
				// Tree is null when the document reader failed, and the message then goes without
				// its numbers. With 2 elements kept of 5 it ends in "(it keeps 2 of 5 elements)".
				if (Tree)
				{
					Text += " (it keeps " + std::to_string(Tree->Elements) + " of " + Plural(Scan.Elements, "element", "elements") + ")";
				}
			}
			else
			{
				Text = "what follows the declaration on this line is dropped by the document reader";
			}
			Warnings.push_back({Scan.DeclarationLine.Line, Text});
		}
		else if (Tree && Tree->Elements < Scan.Elements)
		{
			Warnings.push_back({0,
				"the document reader keeps " + std::to_string(Tree->Elements) + " of the " + Plural(Scan.Elements, "element", "elements") + " in the file"});
		}
		if (Tree && Scan.TextAfterRoot)
		{
			Warnings.push_back({Scan.TextAfterRoot.Line, "text after the root element: the document reader does not read it"});
		}
		// One changed attribute is described in full, either as dropped or as read differently;
		// the number of affected elements only goes into the ending.
		if (Attributes.Elements > 0)
		{
			Warnings.push_back({Attributes.Line,
				"attributes not kept: the document reader " +
					(Attributes.bDropped ? "drops the attribute " + Attributes.Name + " of <" + Attributes.Tag + "> (" + Attributes.Raw + ")"
										 : "reads the attribute " + Attributes.Name + " of <" + Attributes.Tag + "> as " + Attributes.Written +
								", the file has " + Attributes.Raw) +
					MoreElements(Attributes.Elements)});
		}
		// The counts are compared only when both readers got through the file, since one that
		// stopped early has seen just a part of it.
		if (Stream && Stream->bSucceeded && Tree && Counter.Elements != Tree->Elements)
		{
			Warnings.push_back({0,
				"readers disagree: the document reader has " + Plural(Tree->Elements, "element", "elements") + ", the streaming reader " +
					std::to_string(Counter.Elements)});
		}
		// A blank file may rightly give no events, so bNonBlank is needed for this to be a
		// warning.
		if (Stream && Stream->bSucceeded && Counter.Events == 0 && Scan.bNonBlank)
		{
			Warnings.push_back({0, "no events: the streaming reader reports nothing for this non-empty file"});
		}
		// Both readers skip the document type declaration: what it declares and the document uses is lost.
		if (Scan.DocumentTypeEntities)
		{
			Warnings.push_back({Scan.DocumentTypeEntities.Line,
				"entity reference &" + Scan.DocumentTypeEntities.Detail + "; of the document type: neither reader expands it" + InAll(Scan.DocumentTypeEntities)});
		}
		if (Scan.AttributeDefaults)
		{
			Warnings.push_back({Scan.AttributeDefaults.Line, "attribute defaults of the document type: neither reader adds them"});
		}
		AppendWellFormednessWarnings(Scan, Warnings);
		return Warnings;
	}

	namespace EVerdict
	{
		// The values index Counts in RunCheck, which has exactly six entries. A new verdict needs
		// a larger array, a case in VerdictText and, if it is a failure, a place in the sum of
		// Failures.
		enum Type
		{
			Ok,
			OkWithWarnings,
			FailedByDocument,
			FailedByStreaming,
			FailedByBoth,
			NotRead,
		};
	}

	// The same words go into the plain and the JSON output. NotRead has no case of its own and
	// takes the default.
	const char* VerdictText(EVerdict::Type Verdict)
	{
		switch (Verdict)
		{
		case EVerdict::Ok:
			return "ok";
		case EVerdict::OkWithWarnings:
			return "ok with warnings";
		case EVerdict::FailedByDocument:
			return "failed by the document reader";
		case EVerdict::FailedByStreaming:
			return "failed by the streaming reader";
		case EVerdict::FailedByBoth:
			return "failed by both readers";
		default:
			return "not read";
		}
	}

	struct FCheckResult
	{
		// Stays NotRead when CheckOne returns early, as it does for an input that cannot be
		// opened.
		EVerdict::Type Verdict = EVerdict::NotRead;
		// When set, RunCheck stops at this result and does not print or count its verdict.
		bool bCancelled = false;
		int64 Bytes = 0;
		// Messages gathered as text and held back until the file's turn to be printed.
		std::string Err;
	};

	// A failure of the streaming reader does not stop the document reader from running, so the
	// verdict can tell which of them failed. Only a failed open or a cancel request ends the check
	// early.
	FCheckResult CheckOne(const std::string& Argument, FFeedbackContext* Feedback)
	{
		FCheckResult Result;
		FInput Input;
		if (!OpenInput(Argument, true, Input, Result.Err))
		{
			return Result;
		}
		Result.Bytes = Input.Size;
		const FScanResult Scan = ScanText(*Input.Text, Input.Text.Len());

		FStreamCounter Counter;
		const FStreamOutcome Stream = StreamInput(Input, Counter, Feedback);
		if (!Stream.bSucceeded)
		{
			// Added before the cancel test, so that a cancelled file also leaves its message; the
			// further notes are for real failures only.
			AppendDiagnostic(Result.Err, Input.Name, StreamErrorLine(Stream), "error", StreamErrorText(Stream));
			if (Stream.bCancelled)
			{
				Result.bCancelled = true;
				return Result;
			}
			AppendStreamNotes(Result.Err, Input.Name, Scan, Stream);
		}
		FXmlFile Document;
		// Any outcome other than Loaded or Cancelled counts below as a failure of the document
		// reader.
		const ELoad::Type Load = LoadDocument(Input, Document, Feedback, &Scan, Result.Err);
		if (Load == ELoad::Cancelled)
		{
			Result.bCancelled = true;
			return Result;
		}
		// Filled only from a loaded document. Otherwise a null pointer is passed on in place of
		// Tree, so that its unfilled counts are not compared with the file's.
		FTreeCounts Tree;
		FAttributeChanges Attributes;
		if (Load == ELoad::Loaded)
		{
			Tree = CountTree(*Document.GetRootNode());
			Attributes = CompareAttributes(*Document.GetRootNode(), Input, Scan, Tree);
		}
		const std::vector<FFinding> Warnings = CheckWarnings(Input, Scan, &Stream, Counter, Load == ELoad::Loaded ? &Tree : nullptr, Attributes);
		AppendFindings(Result.Err, Input.Name, Warnings, "warning");
		// Warnings are listed for failed files too, but they decide the verdict only when both
		// readers succeeded.
		if (!Stream.bSucceeded && Load != ELoad::Loaded)
		{
			Result.Verdict = EVerdict::FailedByBoth;
		}
		else if (!Stream.bSucceeded)
		{
			Result.Verdict = EVerdict::FailedByStreaming;
		}
		else if (Load != ELoad::Loaded)
		{
			Result.Verdict = EVerdict::FailedByDocument;
		}
		else
		{
			Result.Verdict = Warnings.empty() ? EVerdict::Ok : EVerdict::OkWithWarnings;
		}
		return Result;
	}

	// Forwards only the cancel request to the console context: the readers of several threads
	// share no progress display.
	class FWorkerFeedback final : public FFeedbackContext
	{
	public:
		explicit FWorkerFeedback(FFeedbackContext& InConsole)
			: Console(InConsole)
		{
		}
		// Workers call this at the same time, so the console's version must stand calls from
		// several threads. RunCheck joins the workers before the console context goes out of
		// scope.
		bool ReceivedUserCancel() override { return Console.ReceivedUserCancel(); }

	private:
		FFeedbackContext& Console;
	};

	// The files that the arguments name: folders are walked (with -r) in name order, keeping the
	// regular files that match one of the patterns (all when none is given).
	bool CollectFiles(const std::vector<std::string>& Arguments, const FCheckOptions& Options, std::vector<std::string>& Out, std::string& Err)
	{
		// Turns false for a folder given without -r or one that cannot be read; collecting goes
		// on, and RunCheck fails the run at its end.
		bool bOk = true;
		for (const std::string& Argument : Arguments)
		{
			struct stat Info;
			// Besides ordinary files, "-" and names that stat cannot find pass through unchanged,
			// which leaves it to CheckOne to report them.
			if (Argument == "-" || ::stat(Argument.c_str(), &Info) != 0 || !S_ISDIR(Info.st_mode))
			{
				Out.push_back(Argument);
				continue;
			}
			if (!Options.bRecursive)
			{
				AppendDiagnostic(Err, Argument, 0, "error", "is a folder (use -r to check the files in it)");
				bOk = false;
				continue;
			}
			// Every folder is read on its own, so that one that cannot be read is reported and the
			// others are still checked. Links to folders are not followed, links to files are.
			std::vector<std::string> Found;
			// A stack of folders still to read, which replaces recursion. The order of the visits
			// does not matter because Found is sorted afterwards.
			std::vector<std::filesystem::path> Folders{std::filesystem::path(Argument)};
			while (!Folders.empty())
			{
				const std::filesystem::path Folder = std::move(Folders.back());
				Folders.pop_back();
				std::error_code Error;
				// The error_code forms report failure without throwing. A failed step ends the
				// loop, the files found so far are kept, and the folder is reported after it.
				for (std::filesystem::directory_iterator It(Folder, Error), End; !Error && It != End; It.increment(Error))
				{
					std::error_code TypeError;
					// is_directory looks through links, so without the second test a link to a
					// parent folder would lead the walk round in circles.
					if (It->is_directory(TypeError) && !It->is_symlink(TypeError))
					{
						Folders.push_back(It->path());
						continue;
					}
					if (!It->is_regular_file(TypeError))
					{
						continue;
					}
					const std::string Name = It->path().filename().string();
					bool bMatch = Options.Patterns.empty();
					for (const std::string& Pattern : Options.Patterns)
					{
						// Patterns see the bare file name, not its path, so "*.xml" matches at any
						// depth. With flags 0 a star also matches a leading dot.
						bMatch = bMatch || ::fnmatch(Pattern.c_str(), Name.c_str(), 0) == 0;
					}
					if (bMatch)
					{
						Found.push_back(It->path().string());
					}
				}
				if (Error)
				{
					AppendDiagnostic(Err, Folder.string(), 0, "error", "cannot read the folder: " + Error.message());
					bOk = false;
				}
			}
			// Sorts whole paths by bytes within one argument, so "a.xml" comes before "a/b.xml".
			// Duplicates stay: a folder named twice is checked twice.
			std::sort(Found.begin(), Found.end());
			Out.insert(Out.end(), Found.begin(), Found.end());
		}
		return bOk;
	}
}

int RunCheck(const std::vector<std::string>& Arguments, const FCheckOptions& Options)
{
	FConsoleFeedbackContext Feedback;
	// Declared after Feedback and therefore destroyed before it.
	FCancelScope CancelScope(Feedback);
	// The bar is on stderr: it is cleared before messages go there, and before verdicts when stdout
	// is the same terminal.
	const bool bBarOnStderr = Feedback.IsDrawing();
	const bool bClearProgress = bBarOnStderr && StdoutSharesTheTerminal();
	const auto ClearBar = [] {
		std::fputs("\r\033[K", stderr);
		std::fflush(stderr);
	};
	// The measured time includes the walk through the folders.
	const auto Start = std::chrono::steady_clock::now();

	std::vector<std::string> Files;
	std::string CollectErr;
	const bool bCollected = CollectFiles(Arguments, Options, Files, CollectErr);
	WriteStderr(CollectErr);

	// Never more jobs than files and never fewer than one: 8 jobs for 3 files give 3, and an empty
	// list gives 1, which starts no threads.
	const int32 Jobs = static_cast<int32>(std::max<SIZE_T>(1, std::min<SIZE_T>(Files.size(), static_cast<SIZE_T>(Options.Jobs))));
	// Sized once and not resized while workers run. Results[Index] and Done[Index] belong to
	// Files[Index], and with several jobs both are touched only under Mutex.
	std::vector<FCheckResult> Results(Files.size());
	std::vector<char> Done(Files.size(), 0);
	std::mutex Mutex;
	std::condition_variable Finished;
	std::atomic<SIZE_T> Next{0};
	// Set only by the calling thread once it has stopped waiting for results. If it were set
	// earlier, a skipped file would never be marked in Done and the wait below would not end.
	std::atomic<bool> bStop{false};
	// Complete before the first thread starts and only read afterwards, so it needs no lock.
	std::vector<SIZE_T> Order;
	std::vector<std::thread> Workers;
	if (Jobs > 1)
	{
		// The largest files start first, so that one of them does not begin last and hold up the
		// end; the output keeps the order of the arguments.
		std::vector<std::pair<int64, SIZE_T>> BySize(Files.size());
		for (SIZE_T Index = 0; Index < Files.size(); ++Index)
		{
			struct stat Info;
			// A file whose size cannot be found counts as 0 and so starts among the last. Sizes
			// 10, 30 and 20 give the order 1, 2, 0; equal sizes keep their list order.
			BySize[Index] = {::stat(Files[Index].c_str(), &Info) == 0 ? static_cast<int64>(Info.st_size) : 0, Index};
		}
		std::stable_sort(BySize.begin(), BySize.end(), [](const auto& A, const auto& B) {
			return A.first > B.first;
		});
		for (const auto& [Size, Index] : BySize)
		{
			Order.push_back(Index);
		}
		for (int32 Worker = 0; Worker < Jobs; ++Worker)
		{
			Workers.emplace_back([&] {
				FWorkerFeedback WorkerFeedback(Feedback);
				for (;;)
				{
					// Each slot goes to exactly one worker. Next may run past the end of Order,
					// which simply tells a worker to leave.
					const SIZE_T Slot = Next.fetch_add(1);
					if (Slot >= Order.size() || bStop.load())
					{
						return;
					}
					const SIZE_T Index = Order[Slot];
					FCheckResult Result = CheckOne(Files[Index], &WorkerFeedback);
					// The check itself runs outside the lock; only handing over the result is
					// guarded, so the workers do not hold each other up while reading.
					std::lock_guard<std::mutex> Lock(Mutex);
					Results[Index] = std::move(Result);
					Done[Index] = 1;
					Finished.notify_all();
				}
			});
		}
		// With several files at once the bar counts the files that are done.
		Feedback.BeginSlowTask(FText::FromString(FString(u"Checking files...")), true, true);
	}

	int64 Counts[6] = {0, 0, 0, 0, 0, 0};
	int64 Bytes = 0;
	bool bCancelled = false;
	bool bWriteFailed = false;
	int64 Reported = 0;
	for (SIZE_T Index = 0; Index < Files.size(); ++Index)
	{
		FCheckResult Result;
		if (Jobs > 1)
		{
			// Waits for the next file in order, moving the bar on as any file completes.
			std::unique_lock<std::mutex> Lock(Mutex);
			while (!Done[Index])
			{
				// Wakes when a file completes or after 100 ms, so the bar is refreshed during long
				// files too. Done is tested again under the lock, so a missed or spurious wake
				// does no harm.
				Finished.wait_for(Lock, std::chrono::milliseconds(100));
				const int32 Completed = static_cast<int32>(std::count(Done.begin(), Done.end(), 1));
				// Released while the bar is drawn, so that workers can hand over results
				// meanwhile.
				Lock.unlock();
				Feedback.UpdateProgress(Completed, static_cast<int32>(Files.size()));
				Lock.lock();
			}
			Result = std::move(Results[Index]);
		}
		else
		{
			Result = CheckOne(Files[Index], &Feedback);
		}
		if (Result.bCancelled)
		{
			// Nothing of the cancelled file or later ones is printed.
			bStop = true;
			bCancelled = true;
			if (bBarOnStderr)
			{
				ClearBar();
			}
			WriteStderr(Result.Err);
			break;
		}
		// Verdicts go to stdout and messages to stderr, so a bar on a separate terminal needs
		// clearing only when there are messages.
		if (bClearProgress || (bBarOnStderr && !Result.Err.empty()))
		{
			ClearBar();
		}
		WriteStderr(Result.Err);
		std::string Line;
		if (Options.bJson)
		{
			Line = "{\"kind\":\"file\",\"name\":";
			AppendJsonString(Line, DisplayName(Files[Index]));
			Line += ",\"verdict\":\"";
			// The verdict texts hold only letters and spaces, so unlike the name they need no JSON
			// escaping.
			Line += VerdictText(Result.Verdict);
			Line += "\"}\n";
		}
		else
		{
			Line = DisplayName(Files[Index]) + ": " + VerdictText(Result.Verdict) + "\n";
		}
		// Flushing after each file shows its line at once and brings write errors to light. After
		// the first error no more lines are written, but the remaining files are still checked.
		bWriteFailed = bWriteFailed || std::fputs(Line.c_str(), stdout) < 0 || std::fflush(stdout) != 0;
		++Counts[Result.Verdict];
		Bytes += Result.Bytes;
		++Reported;
	}
	bStop = true;
	for (std::thread& Worker : Workers)
	{
		// The workers use this function's locals by reference, so they must end before it returns.
		// After a cancel each one first finishes the file it is on.
		Worker.join();
	}
	if (Jobs > 1)
	{
		Feedback.EndSlowTask();
	}
	// Cancelling comes before every other outcome and leaves out the summary.
	if (bCancelled)
	{
		return EExitCode::Cancelled;
	}
	const int64 Failures =
		Counts[EVerdict::FailedByDocument] + Counts[EVerdict::FailedByStreaming] + Counts[EVerdict::FailedByBoth] + Counts[EVerdict::NotRead];
	// A single named file gets only its verdict line, whereas -r prints a summary even if it finds
	// one file or none.
	if (Options.bRecursive || Files.size() > 1)
	{
		char Summary[256];
		if (Options.bJson)
		{
			std::snprintf(Summary, sizeof(Summary),
				"{\"kind\":\"summary\",\"files\":%" PRId64 ",\"ok\":%" PRId64 ",\"ok_with_warnings\":%" PRId64 ",\"failed\":%" PRId64 "}\n", Reported,
				Counts[EVerdict::Ok], Counts[EVerdict::OkWithWarnings], Failures);
		}
		else
		{
			std::snprintf(Summary, sizeof(Summary), "%s: %" PRId64 " ok, %" PRId64 " ok with warnings, %" PRId64 " failed\n",
				Plural(Reported, "file", "files").c_str(), Counts[EVerdict::Ok], Counts[EVerdict::OkWithWarnings], Failures);
		}
		bWriteFailed = bWriteFailed || std::fputs(Summary, stdout) < 0 || std::fflush(stdout) != 0;
		const double Seconds = SecondsSince(Start);
		// Goes to stderr so that stdout holds only verdicts and the summary. A megabyte is
		// 1,000,000 bytes here: 50,000,000 bytes in 0.5 s print as 100.0 MB/s.
		std::fprintf(stderr, "xmlparse: checked %.1f MB in %.3f s: %.1f MB/s with %d %s\n", static_cast<double>(Bytes) / 1e6, Seconds,
			Seconds > 0 ? static_cast<double>(Bytes) / 1e6 / Seconds : 0.0, static_cast<int>(Jobs), Jobs == 1 ? "job" : "jobs");
	}
	// Output that could not be written outranks the verdicts, because the caller has not received
	// them in full.
	if (bWriteFailed)
	{
		return ReportStdoutFailure();
	}
	// Warnings alone fail the run only with bStrict; an argument that could not be collected fails
	// it even when every checked file is fine.
	const bool bFailed = !bCollected || Failures > 0 || (Options.bStrict && Counts[EVerdict::OkWithWarnings] > 0);
	return bFailed ? EExitCode::DocumentFailed : EExitCode::Success;
}
