#include "XmlParseInput.h"
#include "XmlParseCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace
{
	// The bytes read from an input, in one block that grows by realloc: a large block is moved by
	// remapping its pages, not copied, so the peak stays near the final size.
	class FReadBuffer
	{
	public:
		FReadBuffer() = default;
		~FReadBuffer() { std::free(Data); }
		FReadBuffer(const FReadBuffer&) = delete;
		FReadBuffer& operator=(const FReadBuffer&) = delete;

		bool Reserve(SIZE_T Want)
		{
			if (Want <= Capacity)
			{
				return true;
			}
			char* Grown = static_cast<char*>(std::realloc(Data, Want));
			if (!Grown)
			{
				return false;
			}
			Data = Grown;
			Capacity = Want;
			return true;
		}

		char* Data = nullptr;
		SIZE_T Size = 0;
		SIZE_T Capacity = 0;
	};

	// Reads to the end, but no more than MaxBytes: bTooLong is set (and false returned) as soon as
	// the input holds more. The buffer grows by doubling up to just past the bound, never beyond.
	bool ReadAtMost(int Fd, int64 MaxBytes, FReadBuffer& Out, bool& bTooLong)
	{
		constexpr SIZE_T BlockSize = 1 << 16;
		bTooLong = false;
		for (;;)
		{
			if (Out.Capacity - Out.Size < BlockSize &&
				!Out.Reserve(std::min(static_cast<SIZE_T>(MaxBytes) + BlockSize, std::max<SIZE_T>(Out.Capacity * 2, Out.Size + BlockSize))))
			{
				errno = ENOMEM;
				return false;
			}
			const ssize_t Got = ::read(Fd, Out.Data + Out.Size, Out.Capacity - Out.Size);
			if (Got < 0)
			{
				if (errno == EINTR)
				{
					continue;
				}
				return false;
			}
			if (Got == 0)
			{
				return true;
			}
			Out.Size += static_cast<SIZE_T>(Got);
			if (static_cast<int64>(Out.Size) > MaxBytes)
			{
				bTooLong = true;
				return false;
			}
		}
	}

	// "too large to read: ..." with the size when it is known (a regular file), or without.
	std::string TooLargeMessage(int64 Size)
	{
		std::string Text = "too large to read: ";
		Text += Size >= 0 ? std::to_string(Size) + " bytes, more than" : std::string("more than");
		Text += " the " + std::to_string(MaxInputBytes) + " bytes (2 GiB) that xmlparse reads of one input";
		return Text;
	}

	// The messages that the streaming reader gives before its scan begins: their line (always 1) is
	// not a position in the document, so no line is printed with them.
	bool IsMessageWithoutLine(const FText& Message)
	{
		const FString& Key = Message.GetKey();
		return Key.Equals(u"NoFileNameOrContentsPassedIn") || Key.Equals(u"FileNotFound") || Key.Equals(u"ErrorReadingFile") ||
			Key.Equals(u"LoadedXMLFileWasEmpty");
	}
}

void AppendDiagnostic(std::string& Out, const std::string& File, int32 Line, const char* Kind, const std::string& Message)
{
	Out += File;
	if (Line > 0)
	{
		Out += ':';
		Out += std::to_string(Line);
	}
	Out += ": ";
	Out += Kind;
	Out += ": ";
	Out += Message;
	Out += '\n';
}

void WriteStderr(const std::string& Text)
{
	if (!Text.empty())
	{
		std::fflush(stdout);
		std::fputs(Text.c_str(), stderr);
		std::fflush(stderr);
	}
}

std::string Plural(int64 Count, const char* One, const char* Many)
{
	return std::to_string(Count) + " " + (Count == 1 ? One : Many);
}

double SecondsSince(std::chrono::steady_clock::time_point Start)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

FText CancelMessage()
{
	return NSLOCTEXT(u"FastXml", u"UserAbortedOnFile", u"User cancelled processing of this file");
}

bool StdoutSharesTheTerminal()
{
	struct stat Out;
	struct stat Err;
	return ::isatty(STDOUT_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1 && ::fstat(STDOUT_FILENO, &Out) == 0 && ::fstat(STDERR_FILENO, &Err) == 0 &&
		Out.st_rdev == Err.st_rdev;
}

std::string DisplayName(const std::string& Argument)
{
	return Argument == "-" ? std::string("<stdin>") : Argument;
}

bool OpenInput(const std::string& Argument, bool bNeedText, FInput& Out, std::string& Err, EInputBound::Type Bound)
{
	Out.Name = DisplayName(Argument);
	const bool bStdin = Argument == "-";
	const int Fd = bStdin ? STDIN_FILENO : ::open(Argument.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
	if (Fd < 0)
	{
		AppendDiagnostic(Err, Out.Name, 0, "error", std::string("cannot open the file: ") + std::strerror(errno));
		return false;
	}
	struct stat Info;
	bool bOk = ::fstat(Fd, &Info) == 0;
	if (bOk && S_ISDIR(Info.st_mode))
	{
		AppendDiagnostic(Err, Out.Name, 0, "error", std::string("cannot read the file: ") + std::strerror(EISDIR));
		bOk = false;
	}
	const bool bRegular = bOk && S_ISREG(Info.st_mode) && !bStdin;
	const bool bReadHere = bNeedText || !bRegular;
	// A regular file, also one redirected to standard input, is told by its size before anything is
	// read (standard input from where it stands).
	const off_t Offset = bOk && S_ISREG(Info.st_mode) && bStdin ? ::lseek(Fd, 0, SEEK_CUR) : 0;
	const int64 Remaining = bOk && S_ISREG(Info.st_mode) ? static_cast<int64>(Info.st_size) - (Offset > 0 ? static_cast<int64>(Offset) : 0) : 0;
	if (bOk && (Bound == EInputBound::Whole || bReadHere) && Remaining > MaxInputBytes)
	{
		AppendDiagnostic(Err, Out.Name, 0, "error", TooLargeMessage(Remaining));
		bOk = false;
	}
	if (bOk)
	{
		Out.bRegular = bRegular;
		Out.Path = FString::FromUtf8(Argument);
		Out.Size = Out.bRegular ? static_cast<int64>(Info.st_size) : 0;
		if (bReadHere)
		{
			FReadBuffer Buffer;
			bool bTooLong = false;
			// A regular file gets its size at once, with room for the last, empty read too.
			if (Remaining > 0 && !Buffer.Reserve(static_cast<SIZE_T>(Remaining) + (1 << 16)))
			{
				AppendDiagnostic(Err, Out.Name, 0, "error", std::string("cannot read the file: ") + std::strerror(ENOMEM));
				bOk = false;
			}
			else if (!ReadAtMost(Fd, MaxInputBytes, Buffer, bTooLong))
			{
				AppendDiagnostic(Err, Out.Name, 0, "error",
					bTooLong ? TooLargeMessage(bRegular ? static_cast<int64>(Buffer.Size) : -1)
							 : std::string("cannot read the file: ") + std::strerror(errno));
				bOk = false;
			}
			else if (!FFileHelper::BufferToString(Out.Text, reinterpret_cast<const uint8*>(Buffer.Data), static_cast<int64>(Buffer.Size)))
			{
				AppendDiagnostic(Err, Out.Name, 0, "error", "cannot read the file: its text is too long for one string");
				bOk = false;
			}
			else
			{
				const std::string_view Bytes(Buffer.Data ? Buffer.Data : "", Buffer.Size);
				Out.bHasText = true;
				Out.Size = static_cast<int64>(Bytes.size());
				Out.HeadCount = std::min<int64>(4, Out.Size);
				std::memcpy(Out.Head, Bytes.data(), static_cast<SIZE_T>(Out.HeadCount));
				Out.bUtf16Bom = Out.HeadCount >= 2 && ((Out.Head[0] == 0xFF && Out.Head[1] == 0xFE) || (Out.Head[0] == 0xFE && Out.Head[1] == 0xFF));
				for (SIZE_T At = Bytes.find("\xEF\xBF\xBD"); At != std::string_view::npos; At = Bytes.find("\xEF\xBF\xBD", At + 3))
				{
					++Out.EncodedReplacements;
				}
			}
		}
	}
	if (!bStdin)
	{
		::close(Fd);
	}
	return bOk;
}

bool LoadText(FInput& Input)
{
	if (Input.bHasText)
	{
		return true;
	}
	// A file opened for the streamed parse may be larger than a string holds.
	if (Input.Size > MaxInputBytes)
	{
		return false;
	}
	Input.bHasText = FFileHelper::LoadFileToString(Input.Text, *Input.Path);
	return Input.bHasText;
}

FStreamOutcome StreamInput(const FInput& Input, IFastXmlCallback& Handler, FFeedbackContext* Feedback)
{
	FStreamOutcome Outcome;
	if (Input.bRegular)
	{
		// A file of any size, through the streamed parse's bounded window.
		FFastXmlStreamOptions Options;
		Options.bShowSlowTaskDialog = true;
		Options.bShowCancelButton = true;
		int64 Line = 0;
		Outcome.bSucceeded = FFastXml::ParseXmlFileStreamed(&Handler, *Input.Path, Feedback, Outcome.Message, Line, Options);
		Outcome.Line = Line < 0x7FFFFFFF ? static_cast<int32>(Line) : 0x7FFFFFFF;
	}
	else if (Input.Text.IsEmpty())
	{
		// What the reader says of an empty file; it takes no empty buffer.
		Outcome.Message = NSLOCTEXT(u"FastXml", u"LoadedXMLFileWasEmpty", u"The XML file is empty");
		Outcome.Line = 1;
	}
	else if (Input.Text[0] == 0)
	{
		// A text that begins with NUL: the reader scans nothing of it, as it does for such a file
		// (a buffer that begins with NUL counts as none).
		Outcome.bSucceeded = true;
	}
	else
	{
		// The reader writes into the text it scans: it gets a copy.
		FString Copy = Input.Text;
		Outcome.bSucceeded = FFastXml::ParseXmlFile(&Handler, nullptr, Copy.GetCharArray().GetData(), Feedback, true, true, Outcome.Message, Outcome.Line);
	}
	if (!Outcome.bSucceeded)
	{
		// A cancel noticed after the last start tag fails the parse without a message.
		Outcome.bCancelled = Outcome.Message.GetKey().Equals(u"UserAbortedOnFile") || (Outcome.Message.IsEmpty() && Feedback && Feedback->ReceivedUserCancel());
		if (Outcome.bCancelled && Outcome.Message.IsEmpty())
		{
			Outcome.Message = CancelMessage();
		}
	}
	return Outcome;
}

int32 StreamErrorLine(const FStreamOutcome& Outcome)
{
	return IsMessageWithoutLine(Outcome.Message) ? 0 : Outcome.Line;
}

std::string StreamErrorText(const FStreamOutcome& Outcome)
{
	// A few malformed inputs stop the scan without a message of the reader's own.
	return Outcome.Message.IsEmpty() ? std::string("the streaming reader stopped here without a message") : Outcome.Message.ToString().ToUtf8();
}

void AppendConstructNote(std::string& Err, const std::string& File, const FScanResult& Scan, EReader::Type Reader, int32 FailLine)
{
	struct FCandidate
	{
		const FScanFinding* Finding;
		std::string Text;
	};
	std::vector<FCandidate> Candidates;
	Candidates.push_back({&Scan.Cdata, "a CDATA section begins here; neither reader reads CDATA"});
	if (Reader == EReader::Streaming)
	{
		Candidates.push_back({&Scan.StreamingElementDocumentTypes,
			"a document type declaration stands here that the streaming reader reads as an element (it skips one \"<!DOCTYPE\" before the root only)"});
		Candidates.push_back(
			{&Scan.TextAfterChild, "text after a child element of <" + Scan.TextAfterChild.Detail + "> stands here; the streaming reader does not read it"});
	}
	else
	{
		Candidates.push_back(
			{&Scan.Instructions, "a processing instruction <?" + Scan.Instructions.Detail + "?> stands here; the document reader does not read it"});
		Candidates.push_back({&Scan.MultiLineValues,
			"the value of the attribute " + Scan.MultiLineValues.Detail +
				" begins here and goes on over a line break; the document reader reads a value on one line only"});
		Candidates.push_back({&Scan.GreaterInText, "a literal > stands in text here; the document reader takes it for markup (write &gt;)"});
		Candidates.push_back({&Scan.BlanksAroundEquals,
			"the attribute " + Scan.BlanksAroundEquals.Detail + " has blanks around its = here; the document reader reads NAME=\"VALUE\" only without them"});
		Candidates.push_back({&Scan.SingleQuotedBlanks,
			"the single-quoted value of the attribute " + Scan.SingleQuotedBlanks.Detail +
				" holds a blank here; the document reader cuts lines into words at blanks, and keeps them together only in double quotes"});
	}
	// The streaming reader's line may stand lines before the place it names: it counts no line
	// break inside a comment, a value or a closing tag. Its failure is bounded by the last line
	// that its count stands for.
	int32 Bound = FailLine;
	if (Reader == EReader::Streaming && FailLine > 0)
	{
		Bound = static_cast<SIZE_T>(FailLine) < Scan.StreamLineEnds.size() ? Scan.StreamLineEnds[static_cast<SIZE_T>(FailLine)] : 0;
	}
	const FCandidate* First = nullptr;
	for (const FCandidate& Candidate : Candidates)
	{
		const FScanFinding& Finding = *Candidate.Finding;
		if (Finding && (Bound == 0 || Finding.Line <= Bound) && (!First || Finding.Line < First->Finding->Line))
		{
			First = &Candidate;
		}
	}
	// An element name that a line break ends is named wherever it is: its element can never be
	// closed.
	if (Reader == EReader::Streaming && Scan.NameLineBreaks && (!First || Scan.NameLineBreaks.Line < First->Finding->Line))
	{
		AppendDiagnostic(Err, File, Scan.NameLineBreaks.Line, "note",
			"the element name <" + Scan.NameLineBreaks.Detail +
				"> is followed by a line break here; the streaming reader ends a name only at a space, a tab or >, so the name does not match its closing tag (put the first attribute on the name's line)");
		return;
	}
	if (First)
	{
		AppendDiagnostic(Err, File, First->Finding->Line, "note", First->Text);
	}
}

void AppendMismatchNote(std::string& Err, const std::string& File, const FScanResult& Scan)
{
	if (Scan.Mismatch)
	{
		AppendDiagnostic(Err, File, Scan.Mismatch.OpenLine, "note",
			"the element <" + Scan.Mismatch.Open + ">, still open at the closing tag </" + Scan.Mismatch.Close + "> on line " +
				std::to_string(Scan.Mismatch.Line) + ", begins here");
	}
}

void AppendStreamNotes(std::string& Err, const std::string& File, const FScanResult& Scan, const FStreamOutcome& Outcome)
{
	if (Outcome.Message.GetKey().Equals(u"OpenCloseTagsNotMatched") && !Scan.NameLineBreaks)
	{
		AppendMismatchNote(Err, File, Scan);
	}
	AppendConstructNote(Err, File, Scan, EReader::Streaming, StreamErrorLine(Outcome));
}

std::string WithoutQuotedPath(const FString& Message, const FString& Path)
{
	std::string Text = Message.ToUtf8();
	// Appended piece by piece: g++ 12 at -O3 flags "literal" + std::string with a false -Wrestrict.
	std::string Quoted(1, '"');
	Quoted.append(Path.ToUtf8()).push_back('"');
	if (Text.size() > Quoted.size() && Text.compare(Text.size() - Quoted.size(), Quoted.size(), Quoted) == 0)
	{
		Text.erase(Text.size() - Quoted.size());
	}
	return Text;
}

namespace
{
	int DocumentThreads = 1;
}

void SetDocumentThreads(int Threads)
{
	DocumentThreads = Threads;
}

ELoad::Type LoadDocument(FInput& Input, FXmlFile& Document, FFeedbackContext* Feedback, const FScanResult* Scan, std::string& Err)
{
	FXmlLoadOptions Options;
	Options.MaxThreads = DocumentThreads;
	const bool bLoaded = Input.bRegular ? Document.LoadFile(Input.Path, EConstructMethod::FromFile, Options)
										: Document.LoadFile(Input.Text, EConstructMethod::FromBuffer, Options);
	if (Feedback && Feedback->ReceivedUserCancel())
	{
		AppendDiagnostic(Err, Input.Name, 0, "error", CancelMessage().ToString().ToUtf8());
		return ELoad::Cancelled;
	}
	if (bLoaded)
	{
		return ELoad::Loaded;
	}
	const int32 Line = Document.GetLastErrorLine();
	AppendDiagnostic(Err, Input.Name, Line, "error", WithoutQuotedPath(Document.GetLastError(), Input.Path));
	FScanResult Own;
	if (!Scan && LoadText(Input))
	{
		Own = ScanText(*Input.Text, Input.Text.Len());
		Scan = &Own;
	}
	if (Line == 0)
	{
		FStreamCounter Counter;
		const FStreamOutcome Hint = StreamInput(Input, Counter, nullptr);
		if (!Hint.bSucceeded && StreamErrorLine(Hint) > 0)
		{
			AppendDiagnostic(Err, Input.Name, StreamErrorLine(Hint), "note", "the streaming reader fails at this line: " + StreamErrorText(Hint));
		}
	}
	if (Scan)
	{
		// The document reader matches names ignoring letter case, and fails at the '>' of a
		// closing tag that matches no open element.
		if (Scan->Mismatch && !Scan->Mismatch.bSameIgnoringCase && Scan->Mismatch.Line == Line)
		{
			AppendMismatchNote(Err, Input.Name, *Scan);
		}
		AppendConstructNote(Err, Input.Name, *Scan, EReader::Document, Line);
	}
	return ELoad::Failed;
}

int ExitCodeOf(ELoad::Type Load)
{
	return Load == ELoad::Cancelled ? EExitCode::Cancelled : EExitCode::DocumentFailed;
}

FTreeCounts CountTree(const FXmlNode& Root)
{
	FTreeCounts Counts;
	WalkTree(Root, [&Counts](const FXmlNode& Node, int64 Depth) {
		++Counts.Elements;
		Counts.Attributes += Node.GetAttributes().Num();
		Counts.MaxDepth = std::max(Counts.MaxDepth, Depth + 1);
		if (!Node.GetContent().IsEmpty() && !Node.GetChildrenNodes().IsEmpty())
		{
			++Counts.Mixed;
		}
	});
	return Counts;
}

int ReportStdoutFailure()
{
	std::fputs("xmlparse: error: cannot write to standard output\n", stderr);
	return EExitCode::DocumentFailed;
}

int UsageError(const std::string& Message, const char* Command)
{
	std::fprintf(stderr, "xmlparse: error: %s\n", Message.c_str());
	if (Command)
	{
		std::fprintf(stderr, "Try 'xmlparse %s --help'.\n", Command);
	}
	else
	{
		std::fputs("Try 'xmlparse --help'.\n", stderr);
	}
	return EExitCode::Usage;
}
