#include "XmlParseCommands.h"
#include "XmlParseOutput.h"
#include "XmlParseScan.h"

#include "CoreMinimal.h"
#include "XmlParser.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

namespace
{
	// The declaration line that FXmlFile::Save puts before the tree.
	constexpr const TCHAR* SavedDeclaration = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

	// tree indents two spaces a level up to this depth; deeper lines keep that indentation and
	// begin with "[depth N] ", so that the output stays proportional to the document.
	constexpr int64 TreeIndentLevels = 100;

	// Appends "FILE:LINE: KIND: MESSAGE" (or "FILE: KIND: MESSAGE" when Line is 0) to Out.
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

	// Writes a whole text to stderr after stdout's pending output, so that the two stay in order.
	void WriteStderr(const std::string& Text)
	{
		if (!Text.empty())
		{
			std::fflush(stdout);
			std::fputs(Text.c_str(), stderr);
			std::fflush(stderr);
		}
	}

	void PrintError(const std::string& File, int32 Line, const std::string& Message)
	{
		std::string Text;
		AppendDiagnostic(Text, File, Line, "error", Message);
		WriteStderr(Text);
	}

	std::string Plural(int64 Count, const char* One, const char* Many)
	{
		return std::to_string(Count) + " " + (Count == 1 ? One : Many);
	}

	double SecondsSince(std::chrono::steady_clock::time_point Start)
	{
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
	}

	// The module's cancel message; the streaming reader gives it when Ctrl-C stops a scan, and the
	// tool gives the same when Ctrl-C came while the document reader was loading.
	FText CancelMessage()
	{
		return NSLOCTEXT(u"FastXml", u"UserAbortedOnFile", u"User cancelled processing of this file");
	}

	// True when stdout and stderr are the same terminal: the progress bar drawn on stderr must then
	// be cleared before a line goes to stdout.
	bool StdoutSharesTheTerminal()
	{
		struct stat Out;
		struct stat Err;
		return ::isatty(STDOUT_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1 && ::fstat(STDOUT_FILENO, &Out) == 0 && ::fstat(STDERR_FILENO, &Err) == 0 &&
			Out.st_rdev == Err.st_rdev;
	}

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

	bool ReadAll(int Fd, std::string& Out)
	{
		char Buffer[1 << 16];
		for (;;)
		{
			const ssize_t Got = ::read(Fd, Buffer, sizeof(Buffer));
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
			Out.append(Buffer, static_cast<SIZE_T>(Got));
		}
	}

	std::string DisplayName(const std::string& Argument)
	{
		return Argument == "-" ? std::string("<stdin>") : Argument;
	}

	// Opens the input; with bNeedText (or when it is no regular file) reads and decodes it too. The
	// readers read a regular file by its path whether or not its text was read here.
	// Prints nothing: a failure's message goes to Err.
	bool OpenInput(const std::string& Argument, bool bNeedText, FInput& Out, std::string& Err)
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
		if (bOk)
		{
			Out.bRegular = S_ISREG(Info.st_mode) && !bStdin;
			Out.Path = FString::FromUtf8(Argument);
			Out.Size = Out.bRegular ? static_cast<int64>(Info.st_size) : 0;
			if (bNeedText || !Out.bRegular)
			{
				std::string Bytes;
				if (!ReadAll(Fd, Bytes))
				{
					AppendDiagnostic(Err, Out.Name, 0, "error", std::string("cannot read the file: ") + std::strerror(errno));
					bOk = false;
				}
				else if (!FFileHelper::BufferToString(Out.Text, reinterpret_cast<const uint8*>(Bytes.data()), static_cast<int64>(Bytes.size())))
				{
					AppendDiagnostic(Err, Out.Name, 0, "error", "cannot read the file: its text is too long for one string");
					bOk = false;
				}
				else
				{
					Out.bHasText = true;
					Out.Size = static_cast<int64>(Bytes.size());
					Out.HeadCount = std::min<int64>(4, Out.Size);
					std::memcpy(Out.Head, Bytes.data(), static_cast<SIZE_T>(Out.HeadCount));
					Out.bUtf16Bom = Out.HeadCount >= 2 && ((Out.Head[0] == 0xFF && Out.Head[1] == 0xFE) || (Out.Head[0] == 0xFE && Out.Head[1] == 0xFF));
					for (SIZE_T At = Bytes.find("\xEF\xBF\xBD"); At != std::string::npos; At = Bytes.find("\xEF\xBF\xBD", At + 3))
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

	// Makes sure the input's text is there (for messages after a failure); false when it cannot be read.
	bool LoadText(FInput& Input)
	{
		if (Input.bHasText)
		{
			return true;
		}
		Input.bHasText = FFileHelper::LoadFileToString(Input.Text, *Input.Path);
		return Input.bHasText;
	}

	// ---- The streaming reader -------------------------------------------------------------------

	struct FStreamOutcome
	{
		bool bSucceeded = false;
		bool bCancelled = false;
		FText Message;
		int32 Line = 0;
	};

	// The messages that the streaming reader gives before its scan begins: their line (always 1) is
	// not a position in the document, so no line is printed with them.
	bool IsMessageWithoutLine(const FText& Message)
	{
		const FString& Key = Message.GetKey();
		return Key.Equals(u"NoFileNameOrContentsPassedIn") || Key.Equals(u"FileNotFound") || Key.Equals(u"ErrorReadingFile") ||
			Key.Equals(u"LoadedXMLFileWasEmpty");
	}

	// Streams the input through Handler, with progress and cancellation on Feedback (may be null).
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
			Outcome.bCancelled =
				Outcome.Message.GetKey().Equals(u"UserAbortedOnFile") || (Outcome.Message.IsEmpty() && Feedback && Feedback->ReceivedUserCancel());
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

	// Prints each event as one line: tab-separated fields or one JSON object.
	class FEventPrinter final : public IFastXmlCallback
	{
	public:
		FEventPrinter(FOutput& InOutput, bool bInJson)
			: Output(InOutput)
			, bJson(bInJson)
		{
		}

		bool OnXmlDeclaration(const char16_t*, int32 Line) override
		{
			LastLine = Line;
			Emit("declaration", nullptr, nullptr, nullptr);
			return true;
		}

		bool OnElement(const char16_t* Name, const char16_t* Text, int32 Line) override
		{
			LastLine = Line;
			Emit("element", Name, "text", Text);
			return true;
		}

		bool OnAttribute(const char16_t* Name, const char16_t* Value) override
		{
			Emit("attribute", Name, "value", Value ? Value : u"");
			return true;
		}

		bool OnElementClose(const char16_t* Name) override
		{
			Emit("close", Name, nullptr, nullptr);
			return true;
		}

		bool OnComment(const char16_t* Text) override
		{
			Emit("comment", nullptr, "text", Text ? Text : u"");
			return true;
		}

	private:
		// ValueKey names the JSON member of Value; a null Value of an element is JSON null.
		void Emit(const char* Kind, const char16_t* Name, const char* ValueKey, const char16_t* Value)
		{
			std::string& Out = Output.GetBuffer();
			if (bJson)
			{
				Out += "{\"line\":";
				Out += std::to_string(LastLine);
				Out += ",\"kind\":\"";
				Out += Kind;
				Out += '"';
				if (Name)
				{
					Out += ",\"name\":\"";
					AppendEscaped(Out, Name, -1, EEscape::Json);
					Out += '"';
				}
				if (ValueKey)
				{
					Out += ",\"";
					Out += ValueKey;
					Out += "\":";
					if (Value)
					{
						Out += '"';
						AppendEscaped(Out, Value, -1, EEscape::Json);
						Out += '"';
					}
					else
					{
						Out += "null";
					}
				}
				Out += "}\n";
			}
			else
			{
				Out += std::to_string(LastLine);
				Out += '\t';
				Out += Kind;
				Out += '\t';
				AppendEscaped(Out, Name, -1, EEscape::Plain);
				Out += '\t';
				AppendEscaped(Out, Value, -1, EEscape::Plain);
				Out += '\n';
			}
			Output.FlushIfFull();
		}

		FOutput& Output;
		bool bJson;
		// The reader passes a line only with declarations and elements; the other events take the
		// line of the latest one.
		int32 LastLine = 1;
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
			Candidates.push_back({&Scan.DocumentTypes, "a document type declaration stands here; the streaming reader does not read it"});
			Candidates.push_back({&Scan.TextAfterChild,
				"text after a child element of <" + Scan.TextAfterChild.Detail + "> stands here; the streaming reader does not read it"});
		}
		else
		{
			Candidates.push_back(
				{&Scan.Instructions, "a processing instruction <?" + Scan.Instructions.Detail + "?> stands here; the document reader does not read it"});
			Candidates.push_back({&Scan.LongDocumentTypes,
				"a document type declaration over several lines begins here; the document reader drops only its first line and fails on the rest"});
		}
		const FCandidate* First = nullptr;
		for (const FCandidate& Candidate : Candidates)
		{
			const FScanFinding& Finding = *Candidate.Finding;
			if (Finding && (FailLine == 0 || Finding.Line <= FailLine) && (!First || Finding.Line < First->Finding->Line))
			{
				First = &Candidate;
			}
		}
		if (First)
		{
			AppendDiagnostic(Err, File, First->Finding->Line, "note", First->Text);
		}
	}

	// ---- The document reader --------------------------------------------------------------------

	// The document's load and save messages end with the path in double quotes; the error line
	// already begins with the file's name.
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

	namespace ELoad
	{
		enum Type
		{
			Loaded,
			Failed,
			Cancelled,
		};
	}

	// Loads the input with FXmlFile. On failure Err gets the load's message, at the line where the
	// document reader found the document malformed when it tells one; otherwise the streaming
	// reader's failure line follows as a hint. A note names a construct that the reader does not read.
	ELoad::Type LoadDocument(FInput& Input, FXmlFile& Document, FFeedbackContext* Feedback, const FScanResult* Scan, std::string& Err)
	{
		const bool bLoaded =
			Input.bRegular ? Document.LoadFile(Input.Path, EConstructMethod::FromFile) : Document.LoadFile(Input.Text, EConstructMethod::FromBuffer);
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
			AppendConstructNote(Err, Input.Name, *Scan, EReader::Document, Line);
		}
		return ELoad::Failed;
	}

	int ExitCodeOf(ELoad::Type Load)
	{
		return Load == ELoad::Cancelled ? EExitCode::Cancelled : EExitCode::DocumentFailed;
	}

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

	void AppendTreeLine(std::string& Out, const FXmlNode& Node, int64 Depth)
	{
		if (Depth <= TreeIndentLevels)
		{
			Out.append(static_cast<size_t>(Depth) * 2, ' ');
		}
		else
		{
			Out.append(static_cast<size_t>(TreeIndentLevels) * 2, ' ');
			Out += "[depth ";
			Out += std::to_string(Depth);
			Out += "] ";
		}
		AppendEscaped(Out, *Node.GetTag(), Node.GetTag().Len(), EEscape::Plain);
		for (const FXmlAttribute& Attribute : Node.GetAttributes())
		{
			Out += ' ';
			AppendEscaped(Out, *Attribute.GetTag(), Attribute.GetTag().Len(), EEscape::Plain);
			Out += "=\"";
			AppendEscaped(Out, *Attribute.GetValue(), Attribute.GetValue().Len(), EEscape::Quoted);
			Out += '"';
		}
		if (!Node.GetContent().IsEmpty())
		{
			Out += ": ";
			AppendEscaped(Out, *Node.GetContent(), Node.GetContent().Len(), EEscape::Plain);
		}
		Out += '\n';
	}

	// The UTF-8 bytes of a text as Save writes it, with the five characters escaped when bEscaped.
	int64 Utf8Length(const FString& Value, bool bEscaped)
	{
		int64 Length = 0;
		const int32 Count = Value.Len();
		for (int32 Index = 0; Index < Count; ++Index)
		{
			const TCHAR C = Value[Index];
			if (bEscaped && (C == u'&' || C == u'"' || C == u'\'' || C == u'<' || C == u'>'))
			{
				Length += C == u'&' ? 5 : (C == u'<' || C == u'>') ? 4 : 6; // &amp; &lt; &gt; &quot; &apos;
			}
			else if (C < 0x80)
			{
				Length += 1;
			}
			else if (C < 0x800)
			{
				Length += 2;
			}
			else if (C >= 0xD800 && C <= 0xDBFF && Index + 1 < Count && Value[Index + 1] >= 0xDC00 && Value[Index + 1] <= 0xDFFF)
			{
				Length += 4;
				++Index;
			}
			else
			{
				Length += 3;
			}
		}
		return Length;
	}

	// The number of UTF-8 bytes that Save would write for the tree, declaration included. Every
	// level of nesting indents each line by one more tab, so a deeply nested document can render to
	// far more text than one string (or the bytes of its UTF-8 form) can hold; format refuses such a
	// document instead of failing half-way.
	int64 FormattedLength(const FXmlNode& Root)
	{
		int64 Length = TStringView<TCHAR>(SavedDeclaration).Len();
		WalkTree(Root, [&Length](const FXmlNode& Node, int64 Depth) {
			const int64 Tag = Utf8Length(Node.GetTag(), false);
			Length += Depth + 1 + Tag; // indent, "<Tag"
			for (const FXmlAttribute& Attribute : Node.GetAttributes())
			{
				Length += 1 + Utf8Length(Attribute.GetTag(), false) + 2 + Utf8Length(Attribute.GetValue(), true) + 1; // ' Name="Value"'
			}
			const TArray<FXmlNode*>& Children = Node.GetChildrenNodes();
			if (!Children.IsEmpty() && Children[0])
			{
				Length += 2 + Depth + 2 + Tag + 2; // ">\n", indent, "</Tag>\n"
			}
			else if (Node.GetContent().IsEmpty())
			{
				Length += 4; // " />\n"
			}
			else
			{
				Length += 1 + Utf8Length(Node.GetContent(), false) + 2 + Tag + 2; // ">Content</Tag>\n"
			}
		});
		return Length;
	}

	bool IsSameFile(const std::string& A, const std::string& B)
	{
		struct stat StatA;
		struct stat StatB;
		return stat(A.c_str(), &StatA) == 0 && stat(B.c_str(), &StatB) == 0 && StatA.st_dev == StatB.st_dev && StatA.st_ino == StatB.st_ino;
	}

	// ---- What the readers miss -------------------------------------------------------------------

	// One finding: where, and what.
	struct FFinding
	{
		int32 Line = 0;
		std::string Text;
	};

	// The bytes of the input that did not decode as UTF-8 (each became U+FFFD).
	int64 UndecodedCount(const FInput& Input, const FScanResult& Scan)
	{
		if (Input.bUtf16Bom)
		{
			// Only a dangling last byte becomes U+FFFD in UTF-16.
			return (Input.Size % 2) != 0 ? 1 : 0;
		}
		return std::max<int64>(0, Scan.Replacements.Count - Input.EncodedReplacements);
	}

	std::u16string ToU16(const FString& Text)
	{
		return std::u16string(*Text, static_cast<SIZE_T>(Text.Len()));
	}

	// Two forms of one value for a message, escaped, each between its quotes. Long values are cut
	// to the neighbourhood of their first difference.
	void DescribeDifference(const std::u16string& Written, const std::u16string& Raw, TCHAR Quote, std::string& OutWritten, std::string& OutRaw)
	{
		constexpr SIZE_T Before = 20;
		constexpr SIZE_T Most = 50;
		SIZE_T Same = 0;
		while (Same < Written.size() && Same < Raw.size() && Written[Same] == Raw[Same])
		{
			++Same;
		}
		const SIZE_T From = Same > Before ? Same - Before : 0;
		const auto Form = [&](const std::u16string& Value, TCHAR Around) {
			std::string Out(1, static_cast<char>(Around));
			if (From > 0)
			{
				Out += "...";
			}
			const SIZE_T Count = std::min(Most, Value.size() > From ? Value.size() - From : 0);
			AppendEscaped(Out, Value.data() + std::min(From, Value.size()), static_cast<int64>(Count), EEscape::Plain);
			if (From + Count < Value.size())
			{
				Out += "...";
			}
			Out += static_cast<char>(Around);
			return Out;
		};
		OutWritten = Form(Written, u'"');
		OutRaw = Quote ? Form(Raw, Quote) : Form(Raw, u' ').substr(1, std::string::npos);
		if (!Quote)
		{
			OutRaw.pop_back();
		}
	}

	// The elements whose attributes the document reader did not keep as the file has them (a
	// single-quoted value with blanks, a value over several lines, an unquoted value, a comment
	// inside a value); the first such attribute is described. References that the reader decodes
	// its own way are not counted here (the scan reports them). Compared only when the reader kept
	// every element, so that the tree's elements and the file's start tags pair up in document order.
	struct FAttributeChanges
	{
		int64 Elements = 0;
		int32 Line = 0;
		std::string Tag;
		std::string Name;
		bool bDropped = false;
		std::string Written; // the value that the reader keeps, in double quotes
		std::string Raw;     // the value as the file has it, with its quotes
	};

	FAttributeChanges CompareAttributes(const FXmlNode& Root, const FInput& Input, const FScanResult& Scan, const FTreeCounts& Tree)
	{
		FAttributeChanges Changes;
		if (!Input.bHasText || Scan.DeclarationLine || Tree.Elements != Scan.Elements || static_cast<int64>(Scan.StartTags.size()) != Scan.Elements)
		{
			return Changes;
		}
		const TCHAR* Text = *Input.Text;
		const int64 Length = Input.Text.Len();
		SIZE_T Next = 0;
		bool bAligned = true;
		std::u16string Name;
		std::vector<FFileAttribute> Attributes;
		int64 RawEnd = 0;
		WalkTree(Root, [&](const FXmlNode& Node, int64) {
			if (!bAligned || Next >= Scan.StartTags.size())
			{
				return;
			}
			const int64 Offset = Scan.StartTags[Next];
			const int32 Line = Scan.StartTagLines[Next];
			++Next;
			const bool bRegular = ReadStartTag(Text, Length, Offset, Name, Attributes, RawEnd);
			if (Name != ToU16(Node.GetTag()))
			{
				// The elements no longer pair up: nothing further can be compared.
				bAligned = false;
				return;
			}
			if (!bRegular)
			{
				return;
			}
			// The first attribute of the file that the tree does not hold as it reads.
			const TArray<FXmlAttribute>& Kept = Node.GetAttributes();
			int32 KeptIndex = 0;
			const FFileAttribute* Differing = nullptr;
			const FXmlAttribute* Instead = nullptr;
			for (const FFileAttribute& Attribute : Attributes)
			{
				if (KeptIndex < Kept.Num() && ToU16(Kept[KeptIndex].GetTag()) == Attribute.Name)
				{
					if (ToU16(Kept[KeptIndex].GetValue()) != DecodeLikeDocumentReader(Attribute.Value))
					{
						Differing = &Attribute;
						Instead = &Kept[KeptIndex];
						break;
					}
					++KeptIndex;
				}
				else
				{
					Differing = &Attribute;
					break;
				}
			}
			if (!Differing || Changes.Elements++ > 0)
			{
				return;
			}
			Changes.Line = Line;
			AppendEscaped(Changes.Tag, Name.data(), static_cast<int64>(Name.size()), EEscape::Plain);
			AppendEscaped(Changes.Name, Differing->Name.data(), static_cast<int64>(Differing->Name.size()), EEscape::Plain);
			Changes.bDropped = Instead == nullptr;
			const std::u16string Written = Instead ? ToU16(Instead->GetValue()) : std::u16string();
			DescribeDifference(Written, Differing->Value, Differing->Quote, Changes.Written, Changes.Raw);
			if (Changes.bDropped)
			{
				// As the file has it: NAME=VALUE, or NAME alone.
				Changes.Raw = Differing->bHasValue ? Changes.Name + "=" + Changes.Raw : Changes.Name;
			}
		});
		return Changes;
	}

	std::string MoreElements(int64 Elements)
	{
		return Elements > 1 ? " (and " + Plural(Elements - 1, "more element", "more elements") + ")" : std::string();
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
		if (Scan.DeclarationLine)
		{
			std::string Text;
			if (!Scan.DeclarationLine.Detail.empty())
			{
				Text =
					"lost root: the root element <" + Scan.DeclarationLine.Detail + "> shares this line with the declaration, which the document reader drops";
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
		if (Attributes.Elements > 0)
		{
			Warnings.push_back({Attributes.Line,
				"attributes not kept: the document reader " +
					(Attributes.bDropped ? "drops the attribute " + Attributes.Name + " of <" + Attributes.Tag + "> (" + Attributes.Raw + ")"
										 : "reads the attribute " + Attributes.Name + " of <" + Attributes.Tag + "> as " + Attributes.Written +
								", the file has " + Attributes.Raw) +
					MoreElements(Attributes.Elements)});
		}
		if (Stream && Stream->bSucceeded && Tree && Counter.Elements != Tree->Elements)
		{
			Warnings.push_back({0,
				"readers disagree: the document reader has " + Plural(Tree->Elements, "element", "elements") + ", the streaming reader " +
					std::to_string(Counter.Elements)});
		}
		if (Stream && Stream->bSucceeded && Counter.Events == 0 && Scan.bNonBlank)
		{
			Warnings.push_back({0, "no events: the streaming reader reports nothing for this non-empty file"});
		}
		if (Scan.DocumentTypes)
		{
			Warnings.push_back({Scan.DocumentTypes.Line, "document type declaration: neither reader reads it (the streaming reader takes it for an element)"});
		}
		return Warnings;
	}

	// What format would lose: what the document reader dropped, what Save does not write, and what
	// would be written differently from the input.
	std::vector<FFinding> FormatLosses(const FInput& Input, const FScanResult& Scan, const FStreamOutcome& Stream, const FStreamCounter& Counter,
		const FTreeCounts& Tree, const FAttributeChanges& Attributes)
	{
		std::vector<FFinding> Losses;
		const std::string Encoding = DescribeUndetectedEncoding(Input.Head, Input.HeadCount);
		if (!Encoding.empty())
		{
			Losses.push_back({0, "the bytes look like " + Encoding + ": the text would be written as read"});
		}
		if (const int64 Undecoded = UndecodedCount(Input, Scan))
		{
			Losses.push_back(Input.bUtf16Bom
					? FFinding{0, "the half character at the end of the UTF-16 text would be written as U+FFFD"}
					: FFinding{Scan.Replacements.Line,
						  Plural(Undecoded, "byte that is", "bytes that are") + " not UTF-8 would be written as U+FFFD (the first on this line)"});
		}
		if (Scan.DeclarationLine)
		{
			Losses.push_back({Scan.DeclarationLine.Line,
				Scan.DeclarationLine.Detail.empty()
					? std::string("what follows the declaration on this line was dropped by the document reader")
					: "the root element <" + Scan.DeclarationLine.Detail + "> shares this line with the declaration, which the document reader drops"});
		}
		const int64 Seen = std::max(Scan.Elements, Stream.bSucceeded ? Counter.Elements - Scan.Instructions.Count : 0);
		if (Tree.Elements < Seen)
		{
			Losses.push_back({0, "only " + std::to_string(Tree.Elements) + " of the " + Plural(Seen, "element", "elements") + " would be written"});
		}
		if (Scan.TextAfterRoot)
		{
			Losses.push_back({Scan.TextAfterRoot.Line, "text after the root element would be dropped (the first on this line)"});
		}
		if (Attributes.Elements > 0)
		{
			Losses.push_back({Attributes.Line,
				"the attribute " + Attributes.Name + " of <" + Attributes.Tag + "> would be " +
					(Attributes.bDropped ? "dropped (" + Attributes.Raw + ")"
										 : "written with the value " + Attributes.Written + " instead of " + Attributes.Raw) +
					MoreElements(Attributes.Elements)});
		}
		if (Tree.Mixed > 0)
		{
			const int32 Line = Scan.MixedText ? Scan.MixedText.Line : 0;
			const std::string First = Scan.MixedText ? ", the first in <" + Scan.MixedText.Detail + ">" : std::string();
			Losses.push_back({Line, "text beside child elements would be dropped (" + Plural(Tree.Mixed, "element", "elements") + First + ")"});
		}
		if (Scan.Comments)
		{
			Losses.push_back({Scan.Comments.Line, Plural(Scan.Comments.Count, "comment", "comments") + " would be dropped (the first on this line)"});
		}
		if (Scan.DocumentTypes)
		{
			Losses.push_back({Scan.DocumentTypes.Line, "the document type declaration would be dropped"});
		}
		if (Scan.Instructions)
		{
			Losses.push_back({Scan.Instructions.Line,
				Plural(Scan.Instructions.Count, "processing instruction", "processing instructions") + " would be dropped (the first <?" +
					Scan.Instructions.Detail + "?>)"});
		}
		if (Scan.References)
		{
			Losses.push_back({Scan.References.Line,
				"an attribute value would change: " + Scan.References.Detail +
					(Scan.References.Count > 1 ? " (and " + std::to_string(Scan.References.Count - 1) + " more)" : std::string())});
		}
		return Losses;
	}

	// Whether two trees hold the same elements, texts and attributes in the same order; when not,
	// OutWhere names the first element that differs. The text of an element with children is not
	// compared: the writer drops it, and that loss is named on its own. Walks with an explicit stack.
	bool SameTree(const FXmlNode& Original, const FXmlNode& Reread, std::string& OutWhere)
	{
		std::vector<std::pair<const FXmlNode*, const FXmlNode*>> Work{{&Original, &Reread}};
		while (!Work.empty())
		{
			const auto [A, B] = Work.back();
			Work.pop_back();
			const TArray<FXmlNode*>& ChildrenA = A->GetChildrenNodes();
			const TArray<FXmlNode*>& ChildrenB = B->GetChildrenNodes();
			const bool bSameText = ChildrenA.Num() > 0 || A->GetContent().Equals(B->GetContent());
			if (!A->GetTag().Equals(B->GetTag()) || !bSameText || !(A->GetAttributes() == B->GetAttributes()) || ChildrenA.Num() != ChildrenB.Num())
			{
				OutWhere = "<" + A->GetTag().ToUtf8() + ">";
				return false;
			}
			for (int32 Index = ChildrenA.Num() - 1; Index >= 0; --Index)
			{
				Work.push_back({ChildrenA[Index], ChildrenB[Index]});
			}
		}
		return true;
	}

	// Reads the formatted text back with the document reader. Element text is written without
	// escapes, so a text holding markup (one that ends in '<', say) may not read back at all, or not
	// as the same tree; writing it would lose the document.
	std::vector<FFinding> ReadBackLosses(const FXmlNode& Root, const FString& Formatted)
	{
		FXmlFile Reread(Formatted, EConstructMethod::FromBuffer);
		std::string Where;
		if (!Reread.IsValid())
		{
			return {{0, "the formatted text would not load again (an element's text holds markup that is written as it is)"}};
		}
		if (!SameTree(Root, *Reread.GetRootNode(), Where))
		{
			return {{0, "the formatted text would not load again as the same document (the first difference at " + Where + ")"}};
		}
		return {};
	}

	void AppendFindings(std::string& Err, const std::string& File, const std::vector<FFinding>& Findings, const char* Kind)
	{
		for (const FFinding& Finding : Findings)
		{
			AppendDiagnostic(Err, File, Finding.Line, Kind, Finding.Text);
		}
	}

	// ---- check ------------------------------------------------------------------------------------

	namespace EVerdict
	{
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
		EVerdict::Type Verdict = EVerdict::NotRead;
		bool bCancelled = false;
		int64 Bytes = 0;
		std::string Err;
	};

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
			AppendDiagnostic(Result.Err, Input.Name, StreamErrorLine(Stream), "error", StreamErrorText(Stream));
			if (Stream.bCancelled)
			{
				Result.bCancelled = true;
				return Result;
			}
			AppendConstructNote(Result.Err, Input.Name, Scan, EReader::Streaming, StreamErrorLine(Stream));
		}
		FXmlFile Document;
		const ELoad::Type Load = LoadDocument(Input, Document, Feedback, &Scan, Result.Err);
		if (Load == ELoad::Cancelled)
		{
			Result.bCancelled = true;
			return Result;
		}
		FTreeCounts Tree;
		FAttributeChanges Attributes;
		if (Load == ELoad::Loaded)
		{
			Tree = CountTree(*Document.GetRootNode());
			Attributes = CompareAttributes(*Document.GetRootNode(), Input, Scan, Tree);
		}
		const std::vector<FFinding> Warnings = CheckWarnings(Input, Scan, &Stream, Counter, Load == ELoad::Loaded ? &Tree : nullptr, Attributes);
		AppendFindings(Result.Err, Input.Name, Warnings, "warning");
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
		bool ReceivedUserCancel() override { return Console.ReceivedUserCancel(); }

	private:
		FFeedbackContext& Console;
	};

	// The files that the arguments name: folders are walked (with -r) in name order, keeping the
	// regular files that match one of the patterns (all when none is given).
	bool CollectFiles(const std::vector<std::string>& Arguments, const FCheckOptions& Options, std::vector<std::string>& Out, std::string& Err)
	{
		bool bOk = true;
		for (const std::string& Argument : Arguments)
		{
			struct stat Info;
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
			std::vector<std::filesystem::path> Folders{std::filesystem::path(Argument)};
			while (!Folders.empty())
			{
				const std::filesystem::path Folder = std::move(Folders.back());
				Folders.pop_back();
				std::error_code Error;
				for (std::filesystem::directory_iterator It(Folder, Error), End; !Error && It != End; It.increment(Error))
				{
					std::error_code TypeError;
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
			std::sort(Found.begin(), Found.end());
			Out.insert(Out.end(), Found.begin(), Found.end());
		}
		return bOk;
	}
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

int RunTree(const std::string& File)
{
	FXmlFile Document;
	FInput Input;
	{
		FConsoleFeedbackContext Feedback;
		FCancelScope CancelScope(Feedback);
		std::string Err;
		if (!OpenInput(File, false, Input, Err))
		{
			WriteStderr(Err);
			return EExitCode::DocumentFailed;
		}
		const ELoad::Type Load = LoadDocument(Input, Document, &Feedback, nullptr, Err);
		WriteStderr(Err);
		if (Load != ELoad::Loaded)
		{
			return ExitCodeOf(Load);
		}
	}
	// Printing is outside the cancel scope: Ctrl-C stops a long listing the ordinary way.
	FOutput Output(stdout);
	WalkTree(*Document.GetRootNode(), [&Output](const FXmlNode& Node, int64 Depth) {
		AppendTreeLine(Output.GetBuffer(), Node, Depth);
		Output.FlushIfFull();
	});
	return Output.Flush() ? EExitCode::Success : ReportStdoutFailure();
}

int RunEvents(const std::string& File, bool bJson)
{
	FConsoleFeedbackContext Feedback;
	FCancelScope CancelScope(Feedback);
	std::string Err;
	FInput Input;
	if (!OpenInput(File, false, Input, Err))
	{
		WriteStderr(Err);
		return EExitCode::DocumentFailed;
	}
	FOutput Output(stdout, Feedback.IsDrawing() && StdoutSharesTheTerminal());
	FEventPrinter Printer(Output, bJson);
	const FStreamOutcome Outcome = StreamInput(Input, Printer, &Feedback);
	const bool bWritten = Output.Flush();
	if (!Outcome.bSucceeded)
	{
		AppendDiagnostic(Err, Input.Name, StreamErrorLine(Outcome), "error", StreamErrorText(Outcome));
		if (!Outcome.bCancelled && LoadText(Input))
		{
			AppendConstructNote(Err, Input.Name, ScanText(*Input.Text, Input.Text.Len()), EReader::Streaming, StreamErrorLine(Outcome));
		}
		WriteStderr(Err);
		return Outcome.bCancelled ? EExitCode::Cancelled : EExitCode::DocumentFailed;
	}
	return bWritten ? EExitCode::Success : ReportStdoutFailure();
}

int RunCheck(const std::vector<std::string>& Arguments, const FCheckOptions& Options)
{
	FConsoleFeedbackContext Feedback;
	FCancelScope CancelScope(Feedback);
	// The bar is on stderr: it is cleared before messages go there, and before verdicts when stdout
	// is the same terminal.
	const bool bBarOnStderr = Feedback.IsDrawing();
	const bool bClearProgress = bBarOnStderr && StdoutSharesTheTerminal();
	const auto ClearBar = [] {
		std::fputs("\r\033[K", stderr);
		std::fflush(stderr);
	};
	const auto Start = std::chrono::steady_clock::now();

	std::vector<std::string> Files;
	std::string CollectErr;
	const bool bCollected = CollectFiles(Arguments, Options, Files, CollectErr);
	WriteStderr(CollectErr);

	const int32 Jobs = static_cast<int32>(std::max<SIZE_T>(1, std::min<SIZE_T>(Files.size(), static_cast<SIZE_T>(Options.Jobs))));
	std::vector<FCheckResult> Results(Files.size());
	std::vector<char> Done(Files.size(), 0);
	std::mutex Mutex;
	std::condition_variable Finished;
	std::atomic<SIZE_T> Next{0};
	std::atomic<bool> bStop{false};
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
					const SIZE_T Slot = Next.fetch_add(1);
					if (Slot >= Order.size() || bStop.load())
					{
						return;
					}
					const SIZE_T Index = Order[Slot];
					FCheckResult Result = CheckOne(Files[Index], &WorkerFeedback);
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
				Finished.wait_for(Lock, std::chrono::milliseconds(100));
				const int32 Completed = static_cast<int32>(std::count(Done.begin(), Done.end(), 1));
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
		if (bClearProgress || (bBarOnStderr && !Result.Err.empty()))
		{
			ClearBar();
		}
		WriteStderr(Result.Err);
		const std::string Line = DisplayName(Files[Index]) + ": " + VerdictText(Result.Verdict) + "\n";
		bWriteFailed = bWriteFailed || std::fputs(Line.c_str(), stdout) < 0 || std::fflush(stdout) != 0;
		++Counts[Result.Verdict];
		Bytes += Result.Bytes;
		++Reported;
	}
	bStop = true;
	for (std::thread& Worker : Workers)
	{
		Worker.join();
	}
	if (Jobs > 1)
	{
		Feedback.EndSlowTask();
	}
	if (bCancelled)
	{
		return EExitCode::Cancelled;
	}
	const int64 Failures =
		Counts[EVerdict::FailedByDocument] + Counts[EVerdict::FailedByStreaming] + Counts[EVerdict::FailedByBoth] + Counts[EVerdict::NotRead];
	if (Options.bRecursive || Files.size() > 1)
	{
		char Summary[256];
		std::snprintf(Summary, sizeof(Summary), "%s: %" PRId64 " ok, %" PRId64 " ok with warnings, %" PRId64 " failed\n",
			Plural(Reported, "file", "files").c_str(), Counts[EVerdict::Ok], Counts[EVerdict::OkWithWarnings], Failures);
		bWriteFailed = bWriteFailed || std::fputs(Summary, stdout) < 0 || std::fflush(stdout) != 0;
		const double Seconds = SecondsSince(Start);
		std::fprintf(stderr, "xmlparse: checked %.1f MB in %.3f s: %.1f MB/s with %d %s\n", static_cast<double>(Bytes) / 1e6, Seconds,
			Seconds > 0 ? static_cast<double>(Bytes) / 1e6 / Seconds : 0.0, static_cast<int>(Jobs), Jobs == 1 ? "job" : "jobs");
	}
	if (bWriteFailed)
	{
		return ReportStdoutFailure();
	}
	const bool bFailed = !bCollected || Failures > 0 || (Options.bStrict && Counts[EVerdict::OkWithWarnings] > 0);
	return bFailed ? EExitCode::DocumentFailed : EExitCode::Success;
}

int RunFormat(const std::string& File, const std::string& OutPath, bool bInPlace, bool bForce)
{
	if (!OutPath.empty() && IsSameFile(File, OutPath))
	{
		return UsageError("the output file is the input file; use --in-place to rewrite it", "format");
	}
	if (bInPlace && File == "-")
	{
		return UsageError("--in-place needs a file, not standard input", "format");
	}
	// Ctrl-C while the file loads cancels the command before anything is written.
	FConsoleFeedbackContext Feedback;
	FCancelScope CancelScope(Feedback);
	std::string Err;
	FInput Input;
	if (!OpenInput(File, true, Input, Err))
	{
		WriteStderr(Err);
		return EExitCode::DocumentFailed;
	}
	const FScanResult Scan = ScanText(*Input.Text, Input.Text.Len());
	FXmlFile Document;
	const ELoad::Type Load = LoadDocument(Input, Document, &Feedback, &Scan, Err);
	if (Load != ELoad::Loaded)
	{
		WriteStderr(Err);
		return ExitCodeOf(Load);
	}
	FStreamCounter Counter;
	const FStreamOutcome Stream = StreamInput(Input, Counter, nullptr);
	const FTreeCounts Tree = CountTree(*Document.GetRootNode());
	std::vector<FFinding> Losses = FormatLosses(Input, Scan, Stream, Counter, Tree, CompareAttributes(*Document.GetRootNode(), Input, Scan, Tree));
	// Both the text and its UTF-8 bytes must fit 32-bit counts; there are never fewer bytes than characters.
	if (FormattedLength(*Document.GetRootNode()) > FFileHelper::MaxTextLength)
	{
		WriteStderr(Err);
		PrintError(Input.Name, 0, std::string("the formatted document would be larger than the longest text the writer can hold"));
		return EExitCode::DocumentFailed;
	}
	// The text that Save writes, declaration line first.
	FString Text(SavedDeclaration);
	FXmlFile::WriteNodeHierarchy(*Document.GetRootNode(), FString(), Text);
	for (FFinding& Loss : ReadBackLosses(*Document.GetRootNode(), Text))
	{
		Losses.push_back(std::move(Loss));
	}
	AppendFindings(Err, Input.Name, Losses, bForce ? "warning" : "error");
	if (!Losses.empty() && !bForce)
	{
		AppendDiagnostic(Err, Input.Name, 0, "error", "not written: the formatted document would lose what is listed above (--force writes it anyway)");
		WriteStderr(Err);
		return EExitCode::DocumentFailed;
	}
	WriteStderr(Err);
	if (Feedback.ReceivedUserCancel())
	{
		PrintError(Input.Name, 0, CancelMessage().ToString().ToUtf8());
		return EExitCode::Cancelled;
	}
	if (bInPlace || !OutPath.empty())
	{
		// Save replaces the file through the host's safe write: a failed or stopped save leaves the
		// old file as it was. SIGINT is held so that the write is never left half-done.
		const std::string& Target = bInPlace ? File : OutPath;
		FSigintHold Hold;
		errno = 0;
		const FString TargetPath = FString::FromUtf8(Target);
		if (!Document.Save(TargetPath))
		{
			// The host's save leaves the reason in errno.
			const int Error = errno;
			PrintError(
				Target, 0, WithoutQuotedPath(Document.GetLastError(), TargetPath) + (Error != 0 ? std::string(": ") + std::strerror(Error) : std::string()));
			return EExitCode::DocumentFailed;
		}
		return EExitCode::Success;
	}
	// To stdout: the same text that Save writes, as UTF-8 without a BOM.
	return WriteAllUninterrupted(stdout, Text.ToUtf8()) ? EExitCode::Success : ReportStdoutFailure();
}

int RunStats(const std::string& File)
{
	struct FRow
	{
		const char* Reader;
		bool bSucceeded = false;
		int64 Elements = 0;
		int64 Attributes = 0;
		int64 Comments = -1; // -1: the reader does not keep comments
		int64 MaxDepth = 0;
		double Seconds = 0;
	};
	FRow Document{"document"};
	FRow Stream{"stream"};

	FConsoleFeedbackContext Feedback;
	FCancelScope CancelScope(Feedback);
	std::string Err;
	FInput Input;
	if (!OpenInput(File, false, Input, Err))
	{
		WriteStderr(Err);
		return EExitCode::DocumentFailed;
	}
	{
		FStreamCounter Counter;
		const auto Start = std::chrono::steady_clock::now();
		const FStreamOutcome Outcome = StreamInput(Input, Counter, &Feedback);
		Stream.Seconds = SecondsSince(Start);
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
	{
		FXmlFile Xml;
		const auto Start = std::chrono::steady_clock::now();
		const ELoad::Type Load = LoadDocument(Input, Xml, &Feedback, nullptr, Err);
		Document.Seconds = SecondsSince(Start);
		if (Load == ELoad::Cancelled)
		{
			WriteStderr(Err);
			return EExitCode::Cancelled;
		}
		Document.bSucceeded = Load == ELoad::Loaded;
		if (Document.bSucceeded)
		{
			const FTreeCounts Counts = CountTree(*Xml.GetRootNode());
			Document.Elements = Counts.Elements;
			Document.Attributes = Counts.Attributes;
			Document.MaxDepth = Counts.MaxDepth;
		}
	}
	WriteStderr(Err);

	const int64 Bytes = Input.Size;
	std::string Out = Input.Name + ": " + std::to_string(Bytes) + " bytes\n";
	char Line[256];
	std::snprintf(
		Line, sizeof(Line), "%-8s  %10s  %10s  %8s  %9s  %12s  %13s\n", "reader", "elements", "attributes", "comments", "max-depth", "time", "throughput");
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
		std::snprintf(Line, sizeof(Line), "%-8s  %10" PRId64 "  %10" PRId64 "  %8s  %9" PRId64 "  %9.3f ms  %13s\n", Row->Reader, Row->Elements,
			Row->Attributes, Comments.c_str(), Row->MaxDepth, Row->Seconds * 1e3, Throughput);
		Out += Line;
	}
	if (!WriteAllUninterrupted(stdout, Out))
	{
		return ReportStdoutFailure();
	}
	return Document.bSucceeded && Stream.bSucceeded ? EExitCode::Success : EExitCode::DocumentFailed;
}
