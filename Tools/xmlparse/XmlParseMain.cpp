// xmlparse: try the XmlParser module on your own files from the command line.

#include "CoreWorkers.h"
#include "XmlParseCommands.h"
#include "XmlParseInput.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifndef XMLPARSE_VERSION
#define XMLPARSE_VERSION "unknown"
#endif

namespace
{
	const char* const ToolHelp = R"HELP(Usage: xmlparse COMMAND [OPTIONS] FILE...

Reads XML files with the XmlParser module's two readers: the document reader (FXmlFile),
which builds a tree, and the streaming reader (FFastXml), which reports events.

Commands:
  tree [--threads N] FILE   print the document tree of FILE
  events [--json] FILE      print every streaming event of FILE, one per line
  check [-r] [-j N] [--strict] [--include GLOB]... [--threads N] FILE...
                            read each FILE with both readers and print a verdict
  format FILE [-o OUT | --in-place] [--force] [--threads N]
                            rewrite FILE as tab-indented UTF-8 (to stdout by default)
  stats [--threads N] FILE  counts, depth, time and throughput of each reader

Options:
  -h, --help                show this help (COMMAND --help: help on COMMAND)
  --version                 print the version

FILE may be "-" for standard input; pipes and process substitutions work as files do.
Errors go to stderr as FILE:LINE: error: MESSAGE, or FILE: error: MESSAGE when no line
is known, and may be followed by FILE:LINE: note: lines that say more. The streaming
commands (events, check, stats) draw a progress bar on stderr when it is a terminal. A
first Ctrl-C while a file is read cancels cleanly; a second one ends the program at once.

Exit status: 0 success, 1 a document failed (or an output could not be written), 2 usage
error, 130 cancelled with Ctrl-C.
)HELP";

	const char* const TreeHelp = R"HELP(Usage: xmlparse tree [--threads N] FILE

Loads FILE with the document reader and prints its tree, one element a line, indented by
two spaces a level:
  TAG NAME="VALUE"...: CONTENT
Attributes follow in document order; ": CONTENT" is there only when the element has text.
Backslash, tab, line breaks and other control characters are written as \\, \t, \n, \r
and \uXXXX; inside attribute values a double quote is written \".
Elements nested deeper than 100 levels keep the indentation of level 100 and begin with
"[depth N] ", so the listing stays proportional to the document.

  --threads N        load each document on up to N threads (default: the processors
                     this process may use); a file below 1 MiB loads on one anyway, and
                     the tree, messages and lines are the same whatever N is

Exit status: 0 loaded, 1 the load failed (its message goes to stderr) or the output could
not be written, 2 usage error, 130 cancelled with Ctrl-C while the file was loading.
)HELP";

	const char* const EventsHelp = R"HELP(Usage: xmlparse events [--json] FILE

Streams FILE and prints every event on its own line:
  LINE<TAB>KIND<TAB>NAME<TAB>VALUE
KIND is declaration, element, attribute, close or comment. NAME is the element or
attribute name (empty for declaration and comment); VALUE is the element's text, the
attribute's value or the comment's text (empty otherwise). Fields are UTF-8 with \\, \t,
\n, \r and \uXXXX escapes (a lone surrogate too). The reader gives a line with
declarations and elements; attribute, close and comment events repeat the latest one.

  --json   one JSON object a line instead:
           {"line":N,"kind":"element","name":"...","text":"..." or null}
           {"line":N,"kind":"attribute","name":"...","value":"..."}
           {"line":N,"kind":"close","name":"..."}
           {"line":N,"kind":"comment","text":"..."}
           {"line":N,"kind":"declaration"}

Events before a failure stay printed; check the exit status.
Exit status: 0 parsed, 1 the parse failed or the output could not be written, 2 usage
error, 130 cancelled with Ctrl-C.
)HELP";

	const char* const CheckHelp = R"HELP(Usage: xmlparse check [-r] [-j N] [--strict] [--include GLOB]... [--threads N] FILE...

Reads each FILE with the streaming reader and with the document reader and prints one
verdict a file on stdout, in the order of the arguments:
  FILE: ok                              both readers read it, nothing to report
  FILE: ok with warnings                both read it, but see the warnings
  FILE: failed by the document reader
  FILE: failed by the streaming reader
  FILE: failed by both readers
  FILE: not read                        it could not be opened or read
The messages of failing readers and the warnings go to stderr first, as FILE:LINE:
error:, warning: and note: lines. Warnings: lost root (the root shares the line of a
document type declaration that the document reader drops), elements, attributes or text after the root that
the document reader does not keep as the file has them, readers disagree (different
element counts), no events (the streaming reader reports
nothing for a non-empty file), bytes that look like UTF-16 or UTF-32 without a
byte-order mark, NUL characters, bytes that are not UTF-8, a document type declaration.
With more than one file (or -r) a summary line follows on stdout:
  N files: A ok, W ok with warnings, F failed
and the bytes read, the time and the throughput go to stderr.

  -r, --recursive    check the files in folders, and in their subfolders, in name order
  --include GLOB     with -r, only files whose names match GLOB (repeatable), e.g. '*.xml'
  -j, --jobs N       check N files at once (default: the number of processors); the
                     output is the same as with -j 1
  --strict           a file with warnings fails too
  --threads N        load each document on up to N threads (default: the processors
                     this process may use, divided by the jobs); a file below 1 MiB
                     loads on one anyway, and the verdicts are the same whatever N is

Exit status: 0 no file failed, 1 some file failed (or had warnings, with --strict),
2 usage error, 130 cancelled.
)HELP";

	const char* const FormatHelp = R"HELP(Usage: xmlparse format FILE [-o OUT | --in-place] [--force] [--threads N]

Loads FILE with the document reader and writes it as FXmlFile::Save does: a UTF-8
declaration line, then one element a line, indented with tabs, UTF-8 without a BOM.

Before writing, format compares what the document reader kept with the input and with what
the streaming reader saw. When the output would lose something (elements, a root on the
line of a dropped <!DOCTYPE, text beside child elements or after the root, comments, a document type
declaration, processing instructions, attributes that the reader cut short or dropped,
attribute values whose references would be written differently, bytes that are not UTF-8,
a text that would not read back as the same document) it prints what and where and exits 1
without writing anything.
What format always changes: indentation, the declaration line, quotes (always double), line
breaks and runs of blanks inside text (one space), and empty elements (written <a />).

  -o, --output OUT   write to OUT through the host's safe save (a link is followed and its
                     target replaced; a FIFO or device is written, never replaced)
  --in-place         replace FILE itself, through the host's safe save
  --force            write even when content would be lost (the losses become warnings)
  --threads N        load each document on up to N threads (default: the processors
                     this process may use); a file below 1 MiB loads on one anyway, and
                     the tree, messages and lines are the same whatever N is

Without -o or --in-place the text goes to stdout. FILE is never written without
--in-place. Ctrl-C while FILE loads cancels: nothing is written.
Exit status: 0 written, 1 the load or the write failed or content would be lost, 2 usage
error, 130 cancelled.
)HELP";

	const char* const StatsHelp = R"HELP(Usage: xmlparse stats [--threads N] FILE

Reads FILE with both readers and prints, for each, the number of elements, attributes and
comments, the maximum depth (the root is 1), the time taken (loading the file included),
the throughput in MB/s of file bytes and the threads the reader ran on. The document
reader keeps no comments (-). The streaming reader counts processing instructions as
elements.

  --threads N        load each document on up to N threads (default: the processors
                     this process may use); a file below 1 MiB loads on one anyway, and
                     the tree, messages and lines are the same whatever N is

Exit status: 0 both readers succeeded, 1 one failed or the output could not be written,
2 usage error, 130 cancelled.
)HELP";

	// Writes a help or version text; a stdout that cannot take it is an error.
	int PrintText(const char* Text)
	{
		return std::fputs(Text, stdout) < 0 || std::fflush(stdout) != 0 ? ReportStdoutFailure() : EExitCode::Success;
	}

	struct FCommand
	{
		const char* Name;
		const char* Help;
	};

	const FCommand Commands[] = {
		{"tree", TreeHelp},
		{"events", EventsHelp},
		{"check", CheckHelp},
		{"format", FormatHelp},
		{"stats", StatsHelp},
	};

	bool IsHelp(const std::string& Arg)
	{
		return Arg == "-h" || Arg == "--help";
	}

	// The parsed arguments of one subcommand.
	struct FArguments
	{
		std::vector<std::string> Files;
		bool bJson = false;
		bool bInPlace = false;
		bool bHasOutput = false;
		bool bForce = false;
		std::string OutPath;
		FCheckOptions Check;
		// --threads N; 0 when not given.
		int Threads = 0;
	};

	// The value of an option: the next argument, or what follows "=" or a short option's letter.
	bool TakeValue(
		const std::string& Arg, const std::string& Long, const std::string& Short, int Argc, char** Argv, int& Index, std::string& Out, bool& bMissing)
	{
		bMissing = false;
		if (Arg == Long || (!Short.empty() && Arg == Short))
		{
			if (Index + 1 >= Argc || Argv[Index + 1][0] == '\0')
			{
				bMissing = true;
				return true;
			}
			Out = Argv[++Index];
			return true;
		}
		if (Arg.rfind(Long + "=", 0) == 0)
		{
			Out = Arg.substr(Long.size() + 1);
			bMissing = Out.empty();
			return true;
		}
		if (!Short.empty() && Arg.size() > Short.size() && Arg.rfind(Short, 0) == 0)
		{
			Out = Arg.substr(Short.size());
			return true;
		}
		return false;
	}

	// Reads the arguments after the command name. Returns -1 to go on, or an exit status.
	int ParseArguments(const FCommand& Command, int Argc, char** Argv, FArguments& Out)
	{
		const std::string Name = Command.Name;
		bool bOptionsEnded = false;
		bool bMissing = false;
		const unsigned Processors = std::thread::hardware_concurrency();
		Out.Check.Jobs = Processors > 0 ? static_cast<int>(std::min(Processors, 1024u)) : 1;
		for (int Index = 0; Index < Argc; ++Index)
		{
			const std::string Arg = Argv[Index];
			if (!bOptionsEnded && IsHelp(Arg))
			{
				return PrintText(Command.Help);
			}
			if (!bOptionsEnded && Arg == "--")
			{
				bOptionsEnded = true;
			}
			else if (!bOptionsEnded && Name == "events" && Arg == "--json")
			{
				Out.bJson = true;
			}
			else if (!bOptionsEnded && Name == "format" && Arg == "--in-place")
			{
				Out.bInPlace = true;
			}
			else if (!bOptionsEnded && Name == "format" && Arg == "--force")
			{
				Out.bForce = true;
			}
			else if (!bOptionsEnded && Name == "check" && (Arg == "-r" || Arg == "--recursive"))
			{
				Out.Check.bRecursive = true;
			}
			else if (!bOptionsEnded && Name == "check" && Arg == "--strict")
			{
				Out.Check.bStrict = true;
			}
			else if (std::string Value; !bOptionsEnded && Name == "check" && TakeValue(Arg, "--jobs", "-j", Argc, Argv, Index, Value, bMissing))
			{
				char* End = nullptr;
				const long Jobs = bMissing ? 0 : std::strtol(Value.c_str(), &End, 10);
				if (bMissing || *End != '\0' || Jobs < 1 || Jobs > 1024)
				{
					return UsageError("option -j needs a number of jobs from 1 to 1024", Command.Name);
				}
				Out.Check.Jobs = static_cast<int>(Jobs);
			}
			else if (std::string Value; !bOptionsEnded && Name != "events" && TakeValue(Arg, "--threads", "", Argc, Argv, Index, Value, bMissing))
			{
				char* End = nullptr;
				const long Threads = bMissing ? 0 : std::strtol(Value.c_str(), &End, 10);
				if (bMissing || *End != '\0' || Threads < 1 || Threads > 256)
				{
					return UsageError("option --threads needs a number of threads from 1 to 256", Command.Name);
				}
				Out.Threads = static_cast<int>(Threads);
			}
			else if (std::string Pattern; !bOptionsEnded && Name == "check" && TakeValue(Arg, "--include", "", Argc, Argv, Index, Pattern, bMissing))
			{
				if (bMissing)
				{
					return UsageError("option --include needs a pattern", Command.Name);
				}
				Out.Check.Patterns.push_back(Pattern);
			}
			else if (!bOptionsEnded && Name == "format" && (Arg == "-o" || Arg == "--output"))
			{
				if (Index + 1 >= Argc || Argv[Index + 1][0] == '\0')
				{
					return UsageError("option " + Arg + " needs a file name", Command.Name);
				}
				if (Out.bHasOutput)
				{
					return UsageError("option " + Arg + " given twice", Command.Name);
				}
				Out.bHasOutput = true;
				Out.OutPath = Argv[++Index];
			}
			else if (!bOptionsEnded && Arg.size() > 1 && Arg[0] == '-')
			{
				return UsageError("unknown option '" + Arg + "' for " + Name, Command.Name);
			}
			else if (Arg.empty())
			{
				return UsageError("empty file name", Command.Name);
			}
			else
			{
				Out.Files.push_back(Arg);
			}
		}

		if (Out.Files.empty())
		{
			return UsageError(Name == "check" ? "missing FILE (one or more)" : "missing FILE", Command.Name);
		}
		if (Name != "check" && Out.Files.size() > 1)
		{
			return UsageError("too many files for " + Name + " (it takes one)", Command.Name);
		}
		if (std::count(Out.Files.begin(), Out.Files.end(), std::string("-")) > 1)
		{
			// Several readers of one standard input would each get a part of it.
			return UsageError("standard input (-) can be named only once", Command.Name);
		}
		if (!Out.Check.Patterns.empty() && !Out.Check.bRecursive)
		{
			return UsageError("--include needs -r", Command.Name);
		}
		if (Out.bInPlace && Out.bHasOutput)
		{
			return UsageError("--in-place and -o cannot be used together", Command.Name);
		}
		return -1;
	}
}

int main(int Argc, char** Argv)
{
	if (Argc < 2)
	{
		return UsageError("missing COMMAND", nullptr);
	}
	const std::string First = Argv[1];
	if (IsHelp(First))
	{
		return PrintText(ToolHelp);
	}
	if (First == "--version")
	{
		return PrintText("xmlparse " XMLPARSE_VERSION "\n");
	}

	const FCommand* Command = nullptr;
	for (const FCommand& Candidate : Commands)
	{
		if (First == Candidate.Name)
		{
			Command = &Candidate;
		}
	}
	if (!Command)
	{
		return UsageError(First[0] == '-' ? "unknown option '" + First + "'" : "unknown command '" + First + "'", nullptr);
	}

	FArguments Arguments;
	const int Status = ParseArguments(*Command, Argc - 2, Argv + 2, Arguments);
	if (Status >= 0)
	{
		return Status;
	}

	const std::string Name = Command->Name;
	// A document loads on the processors this process may use, shared among check's jobs.
	const int Processors = FWorkerGroup::AvailableProcessors();
	const int Jobs = Name == "check" ? Arguments.Check.Jobs : 1;
	SetDocumentThreads(Arguments.Threads > 0 ? Arguments.Threads : std::min(256, std::max(1, Processors / Jobs)));
	if (Name == "tree")
	{
		return RunTree(Arguments.Files[0]);
	}
	if (Name == "events")
	{
		return RunEvents(Arguments.Files[0], Arguments.bJson);
	}
	if (Name == "check")
	{
		return RunCheck(Arguments.Files, Arguments.Check);
	}
	if (Name == "format")
	{
		return RunFormat(Arguments.Files[0], Arguments.OutPath, Arguments.bInPlace, Arguments.bForce);
	}
	return RunStats(Arguments.Files[0]);
}
