// xmlparse: try the XmlParser module on your own files from the command line.

#include "XmlParseCommands.h"
#include "XmlParseInput.h"

#include <sched.h>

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
  tree [--json] [--threads N] FILE
                            print the document tree of FILE
  events [--json] FILE      print every streaming event of FILE, one per line
  check [-r] [-j N] [--strict] [--include GLOB]... [--json] [--threads N] FILE...
                            read each FILE with both readers and print a verdict
  format FILE [-o OUT | --in-place] [--force] [--drop-comments] [--threads N]
                            rewrite FILE as tab-indented UTF-8 (to stdout by default)
  stats [--json] [--threads N] FILE
                            counts, depth, time, throughput and threads of each reader

Options:
  -h, --help                show this help (COMMAND --help: help on COMMAND)
  --version                 print the version
  --json                    one JSON object a line instead of text (not for format)
  --threads N               the document reader loads a file of 1 MiB or more on up to N
                            threads (tree, check, format, stats; default: the processors
                            this process may use), with the same result as on one

Short options may be combined: -rj4 is -r -j 4.
FILE may be "-" for standard input; pipes and process substitutions work as files do.
One input is read up to 2147483646 bytes (2 GiB, the longest text a string holds); a
larger one fails with "too large to read", a regular file by its size before it is read.
events and stats stream a regular file of any size through a bounded window instead.
Errors go to stderr as FILE:LINE: error: MESSAGE, or FILE: error: MESSAGE when no line
is known, and may be followed by FILE:LINE: note: lines that say more. The streaming
commands (events, check, stats) draw a progress bar on stderr when it is a terminal. A
first Ctrl-C while a file is read cancels cleanly; a second one ends the program at once.

Exit status: 0 success, 1 a document failed (or an output could not be written), 2 usage
error, 130 cancelled with Ctrl-C.
)HELP";

	const char* const TreeHelp = R"HELP(Usage: xmlparse tree [--json] [--threads N] FILE

Loads FILE with the document reader and prints its tree, one element a line, indented by
two spaces a level:
  TAG NAME="VALUE"...: CONTENT
Attributes follow in document order; ": CONTENT" is there only when the element has text.
Backslash, tab, line breaks and other control characters are written as \\, \t, \n, \r
and \uXXXX; inside attribute values a double quote is written \".
Elements nested deeper than 100 levels keep the indentation of level 100 and begin with
"[depth N] ", so the listing stays proportional to the document.

  --json   one JSON object an element instead, in document order, the root at depth 0:
           {"kind":"element","depth":N,"name":"...",
            "attributes":[{"name":"...","value":"..."},...],"text":"..." or null}
  --threads N  load the document on up to N threads (default: the processors this
               process may use); a file below 1 MiB loads on one anyway, and the
               output is the same whatever N is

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

	const char* const CheckHelp = R"HELP(Usage: xmlparse check [-r] [-j N] [--strict] [--include GLOB]... [--json] [--threads N] FILE...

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
byte-order mark, NUL characters, bytes that are not UTF-8, a document type declaration;
and the faults of XML that both readers let through: stray ampersand, undeclared
entity, bad character reference, repeated attribute, bad name, several roots, text
outside the root, double hyphen in comment, stray less-than, less-than in value,
misplaced declaration, malformed declaration, forbidden character.
With more than one file (or -r) a summary line follows on stdout:
  N files: A ok, W ok with warnings, F failed
and the bytes read, the time and the throughput go to stderr.

  -r, --recursive    check the files in folders, and in their subfolders, in name order
  --include GLOB     with -r, only files whose names match GLOB (repeatable), e.g. '*.xml'
  -j, --jobs N       check N files at once (default: the processors this process may
                     run on, as taskset leaves them); the output is the same as with -j 1
  --strict           a file with warnings fails too
  --threads N        load each document on up to N threads (default: the processors
                     this process may use, divided by the jobs); a file below 1 MiB
                     loads on one anyway, and the verdicts are the same whatever N is
  --json             verdicts and summary as JSON objects, one a line (messages stay on
                     stderr as they are):
                     {"kind":"file","name":"FILE","verdict":"ok"}
                     {"kind":"summary","files":N,"ok":A,"ok_with_warnings":W,"failed":F}

Exit status: 0 no file failed, 1 some file failed (or had warnings, with --strict),
2 usage error, 130 cancelled.
)HELP";

	const char* const FormatHelp = R"HELP(Usage: xmlparse format FILE [-o OUT | --in-place] [--force] [--drop-comments] [--threads N]

Loads FILE with the document reader and writes its tree as FXmlFile::Save does: a UTF-8
declaration line, then one element a line, indented with tabs, UTF-8 without a BOM.
What the tree does not hold is put back where the file has it: comments, processing
instructions and the document type declaration, each on its own indented line (a comment
inside an element's text stays inside that text). Under xml:space="preserve" the text and
the blanks between elements are written as the file has them.

Before writing, format compares what the document reader kept with the input and with what
the streaming reader saw. When the output would lose something (elements, a root on the
declaration's line, text beside child elements or after the root, attributes that the
reader cut short or dropped, attribute values whose references would be written
differently, bytes that are not UTF-8, comments or other markup that cannot be put back,
a text that would not read back as the same document) it prints what and where and exits 1
without writing anything.
What format always changes: indentation, the declaration line, quotes (always double), line
breaks and runs of blanks inside text (one space; not under xml:space="preserve"), line
ends (line feeds), and empty elements (written <a />).

  -o, --output OUT   write to OUT through the host's safe save (a link is followed and its
                     target replaced, but in a sticky world-writable folder such as /tmp
                     only a link of your own or of the folder's owner; a FIFO or device is
                     written, never replaced)
  --in-place         replace FILE itself, through the host's safe save
  --drop-comments    leave the comments out (nothing else that would be lost)
  --force            write even when content would be lost (the losses become warnings)
  --threads N        load each document on up to N threads (default: the processors
                     this process may use); a file below 1 MiB loads on one anyway, and
                     the tree, messages and lines are the same whatever N is

Without -o or --in-place the text goes to stdout. FILE is never written without
--in-place. Ctrl-C while FILE loads cancels: nothing is written.
Exit status: 0 written, 1 the load or the write failed or content would be lost, 2 usage
error, 130 cancelled.
)HELP";

	const char* const StatsHelp = R"HELP(Usage: xmlparse stats [--json] [--threads N] FILE

Reads FILE with both readers and prints, for each, the number of elements, attributes and
comments, the maximum depth (the root is 1), the time taken (loading the file included),
the throughput in MB/s of file bytes and the threads the reader ran on. The document
reader keeps no comments (-). The streaming reader counts processing instructions as
elements.

  --threads N  load each document on up to N threads (default: the processors this
               process may use); a file below 1 MiB loads on one anyway, and the
               output is the same whatever N is

  --json   one JSON object a reader instead:
           {"kind":"reader","name":"FILE","bytes":N,"reader":"document","ok":true,
            "elements":N,"attributes":N,"comments":N or null,"max_depth":N,
            "seconds":S,"mb_per_second":R,"threads":N}
           and "ok":false without the counts for a reader that failed.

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

	// The processors this process may run on (its affinity mask, as taskset or a container's CPU
	// set leave it), at most 1024; the machine's count where the mask cannot be read.
	int DefaultJobs()
	{
		const unsigned Machine = std::max(1u, std::thread::hardware_concurrency());
		// A mask as wide as the machine's processors, at least the 1024 of cpu_set_t.
		const int Width = static_cast<int>(std::max(Machine, 1024u));
		cpu_set_t* Mask = CPU_ALLOC(Width);
		int Count = 0;
		if (Mask)
		{
			const size_t Size = CPU_ALLOC_SIZE(Width);
			CPU_ZERO_S(Size, Mask);
			if (::sched_getaffinity(0, Size, Mask) == 0)
			{
				Count = CPU_COUNT_S(Size, Mask);
			}
			CPU_FREE(Mask);
		}
		return std::min(Count > 0 ? Count : static_cast<int>(Machine), 1024);
	}

	// The short options of each command: the letters that stand alone and those that take a value.
	struct FShortOptions
	{
		const char* Flags;
		const char* WithValue;
	};

	FShortOptions ShortOptionsOf(const std::string& Command)
	{
		if (Command == "check")
		{
			return {"hr", "j"};
		}
		if (Command == "format")
		{
			return {"h", "o"};
		}
		return {"h", ""};
	}

	// Splits combined short options as other tools read them: "-rj4" is "-r -j4", and "-rj 4" is
	// "-r -j 4". A group is split only when it begins with a known letter, so that an unknown
	// option is named whole in its error; within a group an unknown letter is named alone.
	std::vector<std::string> SplitShortOptions(const std::string& Command, int Argc, char** Argv)
	{
		const FShortOptions Short = ShortOptionsOf(Command);
		const auto Known = [](const char* Letters, char Letter) {
			return Letter != '\0' && std::strchr(Letters, Letter) != nullptr;
		};
		std::vector<std::string> Out;
		bool bOptionsEnded = false;
		for (int Index = 0; Index < Argc; ++Index)
		{
			const std::string Arg = Argv[Index];
			if (bOptionsEnded || Arg.size() < 3 || Arg[0] != '-' || Arg[1] == '-' || !(Known(Short.Flags, Arg[1]) || Known(Short.WithValue, Arg[1])))
			{
				bOptionsEnded = bOptionsEnded || Arg == "--";
				Out.push_back(Arg);
				continue;
			}
			for (size_t At = 1; At < Arg.size(); ++At)
			{
				// Built piece by piece: g++ 12 at -O3 flags "literal" + std::string with a false -Wrestrict.
				std::string Option(1, '-');
				if (Known(Short.WithValue, Arg[At]))
				{
					// The rest of the group is the value ("-j4"); none left: the next argument is.
					Out.push_back(Option.append(Arg, At, std::string::npos));
					break;
				}
				Out.push_back(Option.append(1, Arg[At]));
			}
		}
		return Out;
	}

	// The parsed arguments of one subcommand.
	struct FArguments
	{
		std::vector<std::string> Files;
		bool bJson = false;
		bool bInPlace = false;
		bool bHasOutput = false;
		bool bForce = false;
		bool bDropComments = false;
		std::string OutPath;
		FCheckOptions Check;
		// --threads N; 0 when not given.
		int Threads = 0;
	};

	// The value of an option: the next argument, or what follows "=" or a short option's letter.
	bool TakeValue(
		const std::string& Arg, const std::string& Long, const std::string& Short, const std::vector<std::string>& Args, size_t& Index, std::string& Out, bool& bMissing)
	{
		bMissing = false;
		if (Arg == Long || (!Short.empty() && Arg == Short))
		{
			if (Index + 1 >= Args.size() || Args[Index + 1].empty())
			{
				bMissing = true;
				return true;
			}
			Out = Args[++Index];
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
		Out.Check.Jobs = DefaultJobs();
		const std::vector<std::string> Args = SplitShortOptions(Name, Argc, Argv);
		for (size_t Index = 0; Index < Args.size(); ++Index)
		{
			const std::string& Arg = Args[Index];
			if (!bOptionsEnded && IsHelp(Arg))
			{
				return PrintText(Command.Help);
			}
			if (!bOptionsEnded && Arg == "--")
			{
				bOptionsEnded = true;
			}
			else if (!bOptionsEnded && Name != "format" && Arg == "--json")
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
			else if (!bOptionsEnded && Name == "format" && Arg == "--drop-comments")
			{
				Out.bDropComments = true;
			}
			else if (!bOptionsEnded && Name == "check" && (Arg == "-r" || Arg == "--recursive"))
			{
				Out.Check.bRecursive = true;
			}
			else if (!bOptionsEnded && Name == "check" && Arg == "--strict")
			{
				Out.Check.bStrict = true;
			}
			else if (std::string Value; !bOptionsEnded && Name == "check" && TakeValue(Arg, "--jobs", "-j", Args, Index, Value, bMissing))
			{
				char* End = nullptr;
				const long Jobs = bMissing ? 0 : std::strtol(Value.c_str(), &End, 10);
				if (bMissing || *End != '\0' || Jobs < 1 || Jobs > 1024)
				{
					return UsageError("option -j needs a number of jobs from 1 to 1024", Command.Name);
				}
				Out.Check.Jobs = static_cast<int>(Jobs);
			}
			else if (std::string Value; !bOptionsEnded && Name != "events" && TakeValue(Arg, "--threads", "", Args, Index, Value, bMissing))
			{
				char* End = nullptr;
				const long Threads = bMissing ? 0 : std::strtol(Value.c_str(), &End, 10);
				if (bMissing || *End != '\0' || Threads < 1 || Threads > 256)
				{
					return UsageError("option --threads needs a number of threads from 1 to 256", Command.Name);
				}
				Out.Threads = static_cast<int>(Threads);
			}
			else if (std::string Pattern; !bOptionsEnded && Name == "check" && TakeValue(Arg, "--include", "", Args, Index, Pattern, bMissing))
			{
				if (bMissing)
				{
					return UsageError("option --include needs a pattern", Command.Name);
				}
				Out.Check.Patterns.push_back(Pattern);
			}
			else if (std::string Output; !bOptionsEnded && Name == "format" && TakeValue(Arg, "--output", "-o", Args, Index, Output, bMissing))
			{
				const std::string Option = Arg.rfind("--", 0) == 0 ? "--output" : "-o";
				if (bMissing)
				{
					return UsageError("option " + Option + " needs a file name", Command.Name);
				}
				if (Out.bHasOutput)
				{
					return UsageError("option " + Option + " given twice", Command.Name);
				}
				Out.bHasOutput = true;
				Out.OutPath = Output;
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
	const int Jobs = Name == "check" ? Arguments.Check.Jobs : 1;
	SetDocumentThreads(Arguments.Threads > 0 ? Arguments.Threads : std::min(256, std::max(1, DefaultJobs() / Jobs)));
	if (Name == "tree")
	{
		return RunTree(Arguments.Files[0], Arguments.bJson);
	}
	if (Name == "events")
	{
		return RunEvents(Arguments.Files[0], Arguments.bJson);
	}
	if (Name == "check")
	{
		Arguments.Check.bJson = Arguments.bJson;
		return RunCheck(Arguments.Files, Arguments.Check);
	}
	if (Name == "format")
	{
		return RunFormat(Arguments.Files[0], Arguments.OutPath, Arguments.bInPlace, Arguments.bForce, Arguments.bDropComments);
	}
	return RunStats(Arguments.Files[0], Arguments.bJson);
}
