#pragma once

#include "CoreMinimal.h"

#include <csignal>
#include <cstdio>
#include <string>

// How a UTF-16 text is turned into UTF-8 for the tool's output. Every form escapes the backslash,
// tab, line feed, carriage return and the other control characters, so that one record always stays
// on one line, and writes a lone surrogate as a \uXXXX escape instead of losing it.
namespace EEscape
{
	enum Type
	{
		Plain,  // event fields and element contents: \\ \t \n \r, \u00XX, \uDXXX
		Quoted, // attribute values in the tree: as Plain, and \" for a double quote
		Json,   // JSON string contents: \" \\ \b \f \n \r \t, \u00XX, \uDXXX
	};
}

// Appends Chars (Count code units, or up to the terminating zero when Count is negative) to Out in
// the given escape form. A null text appends nothing.
void AppendEscaped(std::string& Out, const TCHAR* Chars, int64 Count, EEscape::Type Form);

// Appends a JSON string, quotes included, of a UTF-8 text (a file name as the user typed it; bytes
// that are not UTF-8 become U+FFFD).
void AppendJsonString(std::string& Out, const std::string& Utf8);

// The same for a UTF-16 text of Count code units, or a JSON null when Chars is null.
void AppendJsonString(std::string& Out, const TCHAR* Chars, int64 Count);

// A buffered writer for stdout: whole records are appended to Buffer and written out in large blocks.
class FOutput
{
public:
	// bInClearProgress: the stream shares a terminal with the progress bar on stderr, which is
	// cleared before each write so that no line is drawn after the bar.
	explicit FOutput(FILE* InStream, bool bInClearProgress = false)
		: Stream(InStream)
		, bClearProgress(bInClearProgress)
	{
	}

	~FOutput() { Flush(); }

	FOutput(const FOutput&) = delete;
	FOutput& operator=(const FOutput&) = delete;

	std::string& GetBuffer() { return Buffer; }

	// Writes the buffer out once it has grown past a block; call after each whole record.
	void FlushIfFull()
	{
		if (Buffer.size() >= BlockSize)
		{
			Flush();
		}
	}

	// Writes everything buffered; false when the stream refused it.
	bool Flush();

	// Whether every write so far succeeded.
	bool IsGood() const { return bGood; }

private:
	static constexpr size_t BlockSize = 1 << 16;

	FILE* Stream;
	bool bClearProgress;
	std::string Buffer;
	bool bGood = true;
};

// Holds SIGINT back while it lives, so that a Ctrl-C cannot stop a write half-way; a Ctrl-C that
// arrives meanwhile takes effect when the hold ends.
class FSigintHold
{
public:
	FSigintHold();
	~FSigintHold();
	FSigintHold(const FSigintHold&) = delete;
	FSigintHold& operator=(const FSigintHold&) = delete;

private:
	sigset_t Previous;
};

// Writes Bytes to Stream with SIGINT held back, so that a Ctrl-C can never stop the write half-way;
// a Ctrl-C that arrives meanwhile takes effect once the bytes are out. True when all were written.
bool WriteAllUninterrupted(FILE* Stream, const std::string& Bytes);
