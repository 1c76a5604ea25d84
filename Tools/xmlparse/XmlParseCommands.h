#pragma once

#include <string>
#include <vector>

// The exit statuses of xmlparse.
namespace EExitCode
{
	enum Type
	{
		Success = 0,
		DocumentFailed = 1, // a document failed to load or parse, or an output could not be written
		Usage = 2,          // the command line was wrong
		Cancelled = 130,    // the user pressed Ctrl-C while a file was streamed
	};
}

// The subcommands. Files are named as the user gave them: that name prefixes every error line.
int RunTree(const std::string& File);
int RunEvents(const std::string& File, bool bJson);
int RunCheck(const std::vector<std::string>& Files);
// OutPath empty and bInPlace false: the formatted document goes to stdout.
int RunFormat(const std::string& File, const std::string& OutPath, bool bInPlace);
int RunStats(const std::string& File);

// Prints "xmlparse: error: Message" and a hint to stderr; returns EExitCode::Usage.
int UsageError(const std::string& Message, const char* Command);
