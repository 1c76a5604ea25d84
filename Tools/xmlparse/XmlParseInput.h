#pragma once

#include "CoreMinimal.h"
#include "XmlParseScan.h"
#include "XmlParser.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

// What the commands share: their messages, their inputs, and how each of the two readers reads an input.

// ---- Messages -------------------------------------------------------------------------------

// Appends "FILE:LINE: KIND: MESSAGE" (or "FILE: KIND: MESSAGE" when Line is 0) to Out.
void AppendDiagnostic(std::string& Out, const std::string& File, int32 Line, const char* Kind, const std::string& Message);

// Writes a whole text to stderr after stdout's pending output, so that the two stay in order.
void WriteStderr(const std::string& Text);

// "1 file", "2 files".
std::string Plural(int64 Count, const char* One, const char* Many);

double SecondsSince(std::chrono::steady_clock::time_point Start);

// The module's cancel message; the streaming reader gives it when Ctrl-C stops a scan, and the
// tool gives the same when Ctrl-C came while the document reader was loading.
FText CancelMessage();

// True when stdout and stderr are the same terminal: the progress bar drawn on stderr must then
// be cleared before a line goes to stdout.
bool StdoutSharesTheTerminal();

// Keeps a hidden cancellable task open on the console context for the whole command. The
// context turns a first Ctrl-C into a pending cancel only while such a task is open, and the
// streaming reader's own loading task is not cancellable: without this scope a Ctrl-C while a
// large file is read would end the process at once instead of cancelling it cleanly. The
// document reader does not poll for cancellation, so the tool asks after each load.
class FCancelScope
{
public:
	explicit FCancelScope(FFeedbackContext& InFeedback)
		: Feedback(InFeedback)
	{
		Feedback.BeginSlowTask(FText::FromString(FString(u"xmlparse")), false, true);
	}

	~FCancelScope() { Feedback.EndSlowTask(); }

	FCancelScope(const FCancelScope&) = delete;
	FCancelScope& operator=(const FCancelScope&) = delete;

private:
	FFeedbackContext& Feedback;
};

// ---- Inputs ---------------------------------------------------------------------------------

// One input as the user named it. A regular file is handed to the readers by path, as a host
// would; standard input, pipes, process substitutions and devices are read here and handed to
// them as text, decoded as the host decodes files.
struct FInput
{
	std::string Name; // as printed: the argument, or "<stdin>" for "-"
	FString Path;
	bool bRegular = false;
	bool bHasText = false;
	FString Text;
	int64 Size = 0;
	uint8 Head[4] = {0, 0, 0, 0};
	int64 HeadCount = 0;
	int64 EncodedReplacements = 0; // U+FFFD written as such in UTF-8 in the bytes
	bool bUtf16Bom = false;
};

// The input's name as printed: the argument, or "<stdin>" for "-".
std::string DisplayName(const std::string& Argument);

// The most bytes of one input that the tool reads. The readers hold a whole text in one string of
// at most FFileHelper::MaxTextLength UTF-16 units, and a UTF-8 byte never decodes to more than one
// unit, so a text of this many bytes always fits in any encoding. The bound is what keeps an
// endless pipe or device (/dev/zero) from growing a buffer until the allocator gives up, and it is
// told before anything is read for a regular file, by its size.
constexpr int64 MaxInputBytes = FFileHelper::MaxTextLength;

// What the size of an input is held to.
namespace EInputBound
{
	enum Type
	{
		// The whole input must fit in memory for the readers: a regular file larger than
		// MaxInputBytes is refused by its size.
		Whole,
		// A regular file of any size is accepted, for a command that streams it by path without
		// holding its text. What is read here (standard input, pipes, devices, or the text when
		// asked for) stays bounded by MaxInputBytes all the same.
		AnySizeFile,
	};
}

// Opens the input; with bNeedText (or when it is no regular file) reads and decodes it too, at most
// MaxInputBytes of it. The readers read a regular file by its path whether or not its text was read
// here. Prints nothing: a failure's message goes to Err.
bool OpenInput(const std::string& Argument, bool bNeedText, FInput& Out, std::string& Err, EInputBound::Type Bound = EInputBound::Whole);

// Makes sure the input's text is there (for messages after a failure); false when it cannot be read.
bool LoadText(FInput& Input);

// ---- The streaming reader -------------------------------------------------------------------

struct FStreamOutcome
{
	bool bSucceeded = false;
	bool bCancelled = false;
	FText Message;
	int32 Line = 0;
};

// Streams the input through Handler, with progress and cancellation on Feedback (may be null).
FStreamOutcome StreamInput(const FInput& Input, IFastXmlCallback& Handler, FFeedbackContext* Feedback);

// The line printed with the streaming reader's failure; 0 when its line is no position in the document.
int32 StreamErrorLine(const FStreamOutcome& Outcome);

// The streaming reader's failure message, or a stand-in when it gave none.
std::string StreamErrorText(const FStreamOutcome& Outcome);

// Counts what the streaming reader reports.
class FStreamCounter final : public IFastXmlCallback
{
public:
	bool OnXmlDeclaration(const char16_t*, int32) override
	{
		++Events;
		return true;
	}

	bool OnElement(const char16_t*, const char16_t*, int32) override
	{
		++Events;
		++Elements;
		++Depth;
		MaxDepth = std::max(MaxDepth, Depth);
		return true;
	}

	bool OnAttribute(const char16_t*, const char16_t*) override
	{
		++Events;
		++Attributes;
		return true;
	}

	bool OnElementClose(const char16_t*) override
	{
		++Events;
		--Depth;
		return true;
	}

	bool OnComment(const char16_t*) override
	{
		++Events;
		++Comments;
		return true;
	}

	int64 Events = 0;
	int64 Elements = 0;
	int64 Attributes = 0;
	int64 Comments = 0;
	int64 Depth = 0;
	int64 MaxDepth = 0;
};

// ---- Notes on constructs that a reader does not read ----------------------------------------

namespace EReader
{
	enum Type
	{
		Document,
		Streaming,
	};
}

// The first construct in the input that the reader does not read, as one note line, when the
// reader failed at or after it (FailLine 0: anywhere).
void AppendConstructNote(std::string& Err, const std::string& File, const FScanResult& Scan, EReader::Type Reader, int32 FailLine);

// Names the element that was open at the first closing tag that does not match it, and its line.
void AppendMismatchNote(std::string& Err, const std::string& File, const FScanResult& Scan);

// The notes after a failure of the streaming reader: the open element of a mismatch, then the
// construct that explains the failure.
void AppendStreamNotes(std::string& Err, const std::string& File, const FScanResult& Scan, const FStreamOutcome& Outcome);

// ---- The document reader --------------------------------------------------------------------

// The document's load and save messages end with the path in double quotes; the error line
// already begins with the file's name.
std::string WithoutQuotedPath(const FString& Message, const FString& Path);

namespace ELoad
{
	enum Type
	{
		Loaded,
		Failed,
		Cancelled,
	};
}

// Loads the input with FXmlFile, on up to the threads that SetDocumentThreads gave (FXmlLoadOptions;
// a file below 1 MiB loads on one whatever is asked). On failure Err gets the load's message, at the
// line where the document reader found the document malformed when it tells one; otherwise the
// streaming reader's failure line follows as a hint. A note names a construct that the reader does not read.
ELoad::Type LoadDocument(FInput& Input, FXmlFile& Document, FFeedbackContext* Feedback, const FScanResult* Scan, std::string& Err);

// The threads of every LoadDocument from now on (--threads); 1 until set.
void SetDocumentThreads(int Threads);

// The exit status of a load that did not succeed.
int ExitCodeOf(ELoad::Type Load);

// Calls Visit(Node, Depth) for every node in document order, the root at depth 0, with an
// explicit stack so that deep documents cannot exhaust the call stack.
template <typename VisitorType>
void WalkTree(const FXmlNode& Root, VisitorType&& Visit)
{
	std::vector<std::pair<const FXmlNode*, int64>> Pending;
	Pending.emplace_back(&Root, 0);
	while (!Pending.empty())
	{
		const auto [Node, Depth] = Pending.back();
		Pending.pop_back();
		Visit(*Node, Depth);
		const TArray<FXmlNode*>& Children = Node->GetChildrenNodes();
		for (int32 Index = Children.Num() - 1; Index >= 0; --Index)
		{
			if (Children[Index])
			{
				Pending.emplace_back(Children[Index], Depth + 1);
			}
		}
	}
}

struct FTreeCounts
{
	int64 Elements = 0;
	int64 Attributes = 0;
	int64 MaxDepth = 0;
	int64 Mixed = 0; // elements with both text and children
};

FTreeCounts CountTree(const FXmlNode& Root);
