// xmlparse: try the XmlParser module on your own files from the command line.

#include "XmlParseCommands.h"

#include <cstdio>
#include <cstring>
#include <string>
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
  tree FILE                 print the document tree of FILE
  events [--json] FILE      print every streaming event of FILE, one per line
  check FILE...             read each FILE with both readers and print a verdict
  format FILE [-o OUT | --in-place]
                            rewrite FILE as tab-indented UTF-8 (to stdout by default)
  stats FILE                counts, depth, time and throughput of each reader

Options:
  -h, --help                show this help (COMMAND --help: help on COMMAND)
  --version                 print the version

Errors go to stderr as FILE:LINE: error: MESSAGE, or FILE: error: MESSAGE when the reader
gives no line (the document reader never does). The streaming commands (events, check,
stats) draw a progress bar on stderr when it is a terminal. A first Ctrl-C while a file
is read cancels cleanly; a second one ends the program at once.

Exit status: 0 success, 1 a document failed, 2 usage error, 130 cancelled with Ctrl-C.
)HELP";

	const char* const TreeHelp = R"HELP(Usage: xmlparse tree FILE

Loads FILE with the document reader and prints its tree, one element a line, indented by
two spaces a level:
  TAG NAME="VALUE"...: CONTENT
Attributes follow in document order; ": CONTENT" is there only when the element has text.
Backslash, tab, line breaks and other control characters are written as \\, \t, \n, \r
and \uXXXX; inside attribute values a double quote is written \".

Exit status: 0 loaded, 1 the load failed (its message goes to stderr), 2 usage error,
130 cancelled with Ctrl-C while the file was loading.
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
Exit status: 0 parsed, 1 the parse failed, 2 usage error, 130 cancelled with Ctrl-C.
)HELP";

	const char* const CheckHelp = R"HELP(Usage: xmlparse check FILE...

Reads each FILE with the streaming reader and then with the document reader and prints one
verdict a file on stdout: "FILE: ok", "FILE: failed by the document reader", "FILE: failed
by the streaming reader" or "FILE: failed by both readers". The messages of the failing
readers go to stderr first.

Exit status: 0 all files passed, 1 some file failed, 2 usage error, 130 cancelled.
)HELP";

	const char* const FormatHelp = R"HELP(Usage: xmlparse format FILE [-o OUT | --in-place]

Loads FILE with the document reader and writes it as FXmlFile::Save does: a UTF-8
declaration line, then one element a line, indented with tabs, UTF-8 without a BOM.
Comments and the original declaration are not kept.

  -o, --output OUT   write to OUT (replaced whole through the host's safe save)
  --in-place         replace FILE itself, through the host's safe save

Without either the text goes to stdout. FILE is never written without --in-place.
Ctrl-C while FILE loads cancels: nothing is written.
Exit status: 0 written, 1 the load or the write failed, 2 usage error, 130 cancelled.
)HELP";

	const char* const StatsHelp = R"HELP(Usage: xmlparse stats FILE

Reads FILE with both readers and prints, for each, the number of elements, attributes and
comments, the maximum depth (the root is 1), the time taken (loading the file included)
and the throughput in MB/s of file bytes. The document reader keeps no comments (-). The
streaming reader counts processing instructions as elements.

Exit status: 0 both readers succeeded, 1 one failed, 2 usage error, 130 cancelled.
)HELP";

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
		std::string OutPath;
	};

	// Reads the arguments after the command name. Returns -1 to go on, or an exit status.
	int ParseArguments(const FCommand& Command, int Argc, char** Argv, FArguments& Out)
	{
		const std::string Name = Command.Name;
		bool bOptionsEnded = false;
		for (int Index = 0; Index < Argc; ++Index)
		{
			const std::string Arg = Argv[Index];
			if (!bOptionsEnded && IsHelp(Arg))
			{
				std::fputs(Command.Help, stdout);
				return EExitCode::Success;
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
		std::fputs(ToolHelp, stdout);
		return EExitCode::Success;
	}
	if (First == "--version")
	{
		std::puts("xmlparse " XMLPARSE_VERSION);
		return EExitCode::Success;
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
		return RunCheck(Arguments.Files);
	}
	if (Name == "format")
	{
		return RunFormat(Arguments.Files[0], Arguments.OutPath, Arguments.bInPlace);
	}
	return RunStats(Arguments.Files[0]);
}
