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
	const char* const ToolHelp =
		"Usage: xmlparse COMMAND [OPTIONS] FILE...\n"
		"\n"
		"Reads XML files with the XmlParser module's two readers: the document reader (FXmlFile),\n"
		"which builds a tree, and the streaming reader (FFastXml), which reports events.\n"
		"\n"
		"Commands:\n"
		"  tree FILE                 print the document tree of FILE\n"
		"  events [--json] FILE      print every streaming event of FILE, one per line\n"
		"  check FILE...             read each FILE with both readers and print a verdict\n"
		"  format FILE [-o OUT | --in-place]\n"
		"                            rewrite FILE as tab-indented UTF-8 (to stdout by default)\n"
		"  stats FILE                counts, depth, time and throughput of each reader\n"
		"\n"
		"Options:\n"
		"  -h, --help                show this help (COMMAND --help: help on COMMAND)\n"
		"  --version                 print the version\n"
		"\n"
		"Errors go to stderr as FILE:LINE: error: MESSAGE, or FILE: error: MESSAGE when the reader\n"
		"gives no line (the document reader never does). The streaming commands (events, check,\n"
		"stats) draw a progress bar on stderr when it is a terminal; a first Ctrl-C cancels.\n"
		"\n"
		"Exit status: 0 success, 1 a document failed, 2 usage error, 130 cancelled with Ctrl-C.\n";

	const char* const TreeHelp =
		"Usage: xmlparse tree FILE\n"
		"\n"
		"Loads FILE with the document reader and prints its tree, one element a line, indented by\n"
		"two spaces a level:\n"
		"  TAG NAME=\"VALUE\"...: CONTENT\n"
		"Attributes follow in document order; \": CONTENT\" is there only when the element has text.\n"
		"Backslash, tab, line breaks and other control characters are written as \\\\, \\t, \\n, \\r\n"
		"and \\uXXXX; inside attribute values a double quote is written \\\".\n"
		"\n"
		"Exit status: 0 loaded, 1 the load failed (its message goes to stderr), 2 usage error.\n";

	const char* const EventsHelp =
		"Usage: xmlparse events [--json] FILE\n"
		"\n"
		"Streams FILE and prints every event on its own line:\n"
		"  LINE<TAB>KIND<TAB>NAME<TAB>VALUE\n"
		"KIND is declaration, element, attribute, close or comment. NAME is the element or\n"
		"attribute name (empty for declaration and comment); VALUE is the element's text, the\n"
		"attribute's value or the comment's text (empty otherwise). Fields are UTF-8 with \\\\, \\t,\n"
		"\\n, \\r and \\uXXXX escapes (a lone surrogate too). The reader gives a line with\n"
		"declarations and elements; attribute, close and comment events repeat the latest one.\n"
		"\n"
		"  --json   one JSON object a line instead:\n"
		"           {\"line\":N,\"kind\":\"element\",\"name\":\"...\",\"text\":\"...\" or null}\n"
		"           {\"line\":N,\"kind\":\"attribute\",\"name\":\"...\",\"value\":\"...\"}\n"
		"           {\"line\":N,\"kind\":\"close\",\"name\":\"...\"}\n"
		"           {\"line\":N,\"kind\":\"comment\",\"text\":\"...\"}\n"
		"           {\"line\":N,\"kind\":\"declaration\"}\n"
		"\n"
		"Events before a failure stay printed; check the exit status.\n"
		"Exit status: 0 parsed, 1 the parse failed, 2 usage error, 130 cancelled with Ctrl-C.\n";

	const char* const CheckHelp =
		"Usage: xmlparse check FILE...\n"
		"\n"
		"Reads each FILE with the streaming reader and then with the document reader and prints one\n"
		"verdict a file on stdout: \"FILE: ok\", \"FILE: failed by the document reader\", \"FILE: failed\n"
		"by the streaming reader\" or \"FILE: failed by both readers\". The messages of the failing\n"
		"readers go to stderr first.\n"
		"\n"
		"Exit status: 0 all files passed, 1 some file failed, 2 usage error, 130 cancelled.\n";

	const char* const FormatHelp =
		"Usage: xmlparse format FILE [-o OUT | --in-place]\n"
		"\n"
		"Loads FILE with the document reader and writes it as FXmlFile::Save does: a UTF-8\n"
		"declaration line, then one element a line, indented with tabs, UTF-8 without a BOM.\n"
		"Comments and the original declaration are not kept.\n"
		"\n"
		"  -o, --output OUT   write to OUT (replaced whole through the host's safe save)\n"
		"  --in-place         replace FILE itself, through the host's safe save\n"
		"\n"
		"Without either the text goes to stdout. FILE is never written without --in-place.\n"
		"Exit status: 0 written, 1 the load or the write failed, 2 usage error.\n";

	const char* const StatsHelp =
		"Usage: xmlparse stats FILE\n"
		"\n"
		"Reads FILE with both readers and prints, for each, the number of elements, attributes and\n"
		"comments, the maximum depth (the root is 1), the time taken (loading the file included)\n"
		"and the throughput in MB/s of file bytes. The document reader keeps no comments (-). The\n"
		"streaming reader counts processing instructions as elements.\n"
		"\n"
		"Exit status: 0 both readers succeeded, 1 one failed, 2 usage error, 130 cancelled.\n";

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
