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
// "-" is standard input.
// bJson: one JSON object a line instead of the text form (tree, events, check, stats).
int RunTree(const std::string& File, bool bJson);
int RunEvents(const std::string& File, bool bJson);

// The options of check.
struct FCheckOptions
{
	bool bRecursive = false;           // walk folders
	bool bStrict = false;              // warnings fail the file too
	int Jobs = 1;                      // files checked at once
	std::vector<std::string> Patterns; // name patterns of the files taken from folders (all when empty)
	bool bJson = false;                // verdicts and summary as JSON objects
};
int RunCheck(const std::vector<std::string>& Files, const FCheckOptions& Options);
// OutPath empty and bInPlace false: the formatted document goes to stdout. Without bForce nothing
// is written when the document would lose content; bDropComments leaves comments out (and only them).
int RunFormat(const std::string& File, const std::string& OutPath, bool bInPlace, bool bForce, bool bDropComments);
int RunStats(const std::string& File, bool bJson);

// Prints that standard output could not be written; returns EExitCode::DocumentFailed.
int ReportStdoutFailure();

// Prints "xmlparse: error: Message" and a hint to stderr; returns EExitCode::Usage.
int UsageError(const std::string& Message, const char* Command);
