#include "XmlParseCommands.h"
#include "XmlParseOutput.h"

#include "CoreMinimal.h"
#include "XmlParser.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <utility>

namespace
{
	// The declaration line that FXmlFile::Save puts before the tree.
	constexpr const TCHAR* SavedDeclaration = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

	// Prints "FILE:LINE: error: MESSAGE", or "FILE: error: MESSAGE" when Line is 0 (no line known).
	void PrintError(const std::string& File, int32 Line, const std::string& Message)
	{
		std::string Text = File;
		if (Line > 0)
		{
			Text += ':';
			Text += std::to_string(Line);
		}
		Text += ": error: ";
		Text += Message;
		Text += '\n';
		std::fflush(stdout);
		std::fputs(Text.c_str(), stderr);
	}

	void PrintError(const std::string& File, int32 Line, const FString& Message)
	{
		PrintError(File, Line, Message.ToUtf8());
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

	// Streams File through Handler with progress and cancellation on the console.
	FStreamOutcome StreamFile(const std::string& File, IFastXmlCallback& Handler, FFeedbackContext& Feedback)
	{
		const FString Path = FString::FromUtf8(File);
		FStreamOutcome Outcome;
		Outcome.bSucceeded = FFastXml::ParseXmlFile(&Handler, *Path, nullptr, &Feedback, true, true, Outcome.Message, Outcome.Line);
		if (!Outcome.bSucceeded)
		{
			// A cancel noticed after the last start tag fails the parse without a message.
			Outcome.bCancelled = Outcome.Message.GetKey().Equals(u"UserAbortedOnFile") || (Outcome.Message.IsEmpty() && Feedback.ReceivedUserCancel());
			if (Outcome.bCancelled && Outcome.Message.IsEmpty())
			{
				Outcome.Message = CancelMessage();
			}
		}
		return Outcome;
	}

	void PrintStreamError(const std::string& File, const FStreamOutcome& Outcome)
	{
		const int32 Line = IsMessageWithoutLine(Outcome.Message) ? 0 : Outcome.Line;
		if (Outcome.Message.IsEmpty())
		{
			// A few malformed inputs stop the scan without a message of the reader's own.
			PrintError(File, Line, std::string("the streaming reader stopped here without a message"));
		}
		else
		{
			PrintError(File, Line, Outcome.Message.ToString());
		}
	}

	// Counts what the streaming reader reports.
	class FStreamCounter final : public IFastXmlCallback
	{
	public:
		bool OnXmlDeclaration(const char16_t*, int32) override { return true; }

		bool OnElement(const char16_t*, const char16_t*, int32) override
		{
			++Elements;
			++Depth;
			MaxDepth = std::max(MaxDepth, Depth);
			return true;
		}

		bool OnAttribute(const char16_t*, const char16_t*) override
		{
			++Attributes;
			return true;
		}

		bool OnElementClose(const char16_t*) override
		{
			--Depth;
			return true;
		}

		bool OnComment(const char16_t*) override
		{
			++Comments;
			return true;
		}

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

	// ---- The document reader --------------------------------------------------------------------

	namespace ELoad
	{
		enum Type
		{
			Loaded,
			Failed,
			Cancelled,
		};
	}

	// Loads File with FXmlFile and prints the load's message on failure, or the cancel message when
	// Ctrl-C came during the load (the loaded tree is then not used).
	ELoad::Type LoadDocument(const std::string& File, FXmlFile& Document, FFeedbackContext& Feedback)
	{
		const bool bLoaded = Document.LoadFile(FString::FromUtf8(File), EConstructMethod::FromFile);
		if (Feedback.ReceivedUserCancel())
		{
			PrintError(File, 0, CancelMessage().ToString());
			return ELoad::Cancelled;
		}
		if (!bLoaded)
		{
			// The document reader gives no line for its failures.
			PrintError(File, 0, Document.GetLastError());
			return ELoad::Failed;
		}
		return ELoad::Loaded;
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

	void AppendTreeLine(std::string& Out, const FXmlNode& Node, int64 Depth)
	{
		Out.append(static_cast<size_t>(Depth) * 2, ' ');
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

	int64 EscapedLength(const FString& Value)
	{
		int64 Length = 0;
		for (int32 Index = 0; Index < Value.Len(); ++Index)
		{
			switch (Value[Index])
			{
			case u'&':
				Length += 5; // &amp;
				break;
			case u'"':
			case u'\'':
				Length += 6; // &quot; &apos;
				break;
			case u'<':
			case u'>':
				Length += 4; // &lt; &gt;
				break;
			default:
				Length += 1;
			}
		}
		return Length;
	}

	// The number of characters that Save would write for the tree, declaration included. Every
	// level of nesting indents each line by one more tab, so a deeply nested document can render to
	// far more text than one string can hold; format refuses such a document instead of failing
	// half-way.
	int64 FormattedLength(const FXmlNode& Root)
	{
		int64 Length = TStringView<TCHAR>(SavedDeclaration).Len();
		WalkTree(Root, [&Length](const FXmlNode& Node, int64 Depth) {
			const int64 Tag = Node.GetTag().Len();
			Length += Depth + 1 + Tag; // indent, "<Tag"
			for (const FXmlAttribute& Attribute : Node.GetAttributes())
			{
				Length += 1 + Attribute.GetTag().Len() + 2 + EscapedLength(Attribute.GetValue()) + 1; // ' Name="Value"'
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
				Length += 1 + Node.GetContent().Len() + 2 + Tag + 2; // ">Content</Tag>\n"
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

	int ReportStdoutFailure()
	{
		std::fputs("xmlparse: error: cannot write to standard output\n", stderr);
		return EExitCode::DocumentFailed;
	}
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
	{
		FConsoleFeedbackContext Feedback;
		FCancelScope CancelScope(Feedback);
		const ELoad::Type Load = LoadDocument(File, Document, Feedback);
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
	FOutput Output(stdout);
	FEventPrinter Printer(Output, bJson);
	const FStreamOutcome Outcome = StreamFile(File, Printer, Feedback);
	const bool bWritten = Output.Flush();
	if (!Outcome.bSucceeded)
	{
		PrintStreamError(File, Outcome);
		return Outcome.bCancelled ? EExitCode::Cancelled : EExitCode::DocumentFailed;
	}
	return bWritten ? EExitCode::Success : ReportStdoutFailure();
}

int RunCheck(const std::vector<std::string>& Files)
{
	FConsoleFeedbackContext Feedback;
	FCancelScope CancelScope(Feedback);
	int Result = EExitCode::Success;
	for (const std::string& File : Files)
	{
		FStreamCounter Counter;
		const FStreamOutcome Outcome = StreamFile(File, Counter, Feedback);
		if (!Outcome.bSucceeded)
		{
			PrintStreamError(File, Outcome);
			if (Outcome.bCancelled)
			{
				return EExitCode::Cancelled;
			}
		}
		FXmlFile Document;
		const ELoad::Type Load = LoadDocument(File, Document, Feedback);
		if (Load == ELoad::Cancelled)
		{
			return EExitCode::Cancelled;
		}

		const char* Verdict = "ok";
		if (!Outcome.bSucceeded || Load != ELoad::Loaded)
		{
			Result = EExitCode::DocumentFailed;
			if (!Outcome.bSucceeded && Load != ELoad::Loaded)
			{
				Verdict = "failed by both readers";
			}
			else
			{
				Verdict = Load == ELoad::Loaded ? "failed by the streaming reader" : "failed by the document reader";
			}
		}
		std::printf("%s: %s\n", File.c_str(), Verdict);
		std::fflush(stdout);
	}
	return Result;
}

int RunFormat(const std::string& File, const std::string& OutPath, bool bInPlace)
{
	if (!OutPath.empty() && IsSameFile(File, OutPath))
	{
		return UsageError("the output file is the input file; use --in-place to rewrite it", "format");
	}
	// Ctrl-C while the file loads cancels the command before anything is written.
	FConsoleFeedbackContext Feedback;
	FCancelScope CancelScope(Feedback);
	FXmlFile Document;
	const ELoad::Type Load = LoadDocument(File, Document, Feedback);
	if (Load != ELoad::Loaded)
	{
		return ExitCodeOf(Load);
	}
	if (FormattedLength(*Document.GetRootNode()) > FFileHelper::MaxTextLength)
	{
		PrintError(File, 0, std::string("the formatted document would be larger than the longest text the writer can hold"));
		return EExitCode::DocumentFailed;
	}
	if (bInPlace || !OutPath.empty())
	{
		// Save replaces the file through the host's safe write: a failed or stopped save leaves the
		// old file as it was. SIGINT is held so that the write is never left half-done.
		const std::string& Target = bInPlace ? File : OutPath;
		FSigintHold Hold;
		if (!Document.Save(FString::FromUtf8(Target)))
		{
			PrintError(Target, 0, Document.GetLastError());
			return EExitCode::DocumentFailed;
		}
		return EExitCode::Success;
	}
	// To stdout: the same text that Save writes, declaration line first, as UTF-8 without a BOM.
	FString Text(SavedDeclaration);
	FXmlFile::WriteNodeHierarchy(*Document.GetRootNode(), FString(), Text);
	if (Feedback.ReceivedUserCancel())
	{
		PrintError(File, 0, CancelMessage().ToString());
		return EExitCode::Cancelled;
	}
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
	{
		FStreamCounter Counter;
		const auto Start = std::chrono::steady_clock::now();
		const FStreamOutcome Outcome = StreamFile(File, Counter, Feedback);
		Stream.Seconds = SecondsSince(Start);
		if (!Outcome.bSucceeded)
		{
			PrintStreamError(File, Outcome);
			if (Outcome.bCancelled)
			{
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
		const ELoad::Type Load = LoadDocument(File, Xml, Feedback);
		Document.Seconds = SecondsSince(Start);
		if (Load == ELoad::Cancelled)
		{
			return EExitCode::Cancelled;
		}
		Document.bSucceeded = Load == ELoad::Loaded;
		if (Document.bSucceeded)
		{
			WalkTree(*Xml.GetRootNode(), [&Document](const FXmlNode& Node, int64 Depth) {
				++Document.Elements;
				Document.Attributes += Node.GetAttributes().Num();
				Document.MaxDepth = std::max(Document.MaxDepth, Depth + 1);
			});
		}
	}

	struct stat FileStat;
	const int64 Bytes = stat(File.c_str(), &FileStat) == 0 ? static_cast<int64>(FileStat.st_size) : -1;
	if (Bytes >= 0)
	{
		std::printf("%s: %" PRId64 " bytes\n", File.c_str(), Bytes);
	}
	else
	{
		std::printf("%s\n", File.c_str());
	}
	std::printf("%-8s  %10s  %10s  %8s  %9s  %12s  %13s\n", "reader", "elements", "attributes", "comments", "max-depth", "time", "throughput");
	for (const FRow* Row : {&Document, &Stream})
	{
		if (!Row->bSucceeded)
		{
			std::printf("%-8s  failed\n", Row->Reader);
			continue;
		}
		const std::string Comments = Row->Comments < 0 ? std::string("-") : std::to_string(Row->Comments);
		char Throughput[32] = "-";
		if (Bytes >= 0 && Row->Seconds > 0)
		{
			std::snprintf(Throughput, sizeof(Throughput), "%.1f MB/s", static_cast<double>(Bytes) / 1e6 / Row->Seconds);
		}
		std::printf("%-8s  %10" PRId64 "  %10" PRId64 "  %8s  %9" PRId64 "  %9.3f ms  %13s\n", Row->Reader, Row->Elements, Row->Attributes, Comments.c_str(),
			Row->MaxDepth, Row->Seconds * 1e3, Throughput);
	}
	std::fflush(stdout);
	return Document.bSucceeded && Stream.bSucceeded ? EExitCode::Success : EExitCode::DocumentFailed;
}
