#pragma once

// Internals of the streaming parser, shared by FastXml.cpp and the white-box tests (which link the
// static XmlParserInternal library). Nothing here is exported from the shared library.

#include "CoreMinimal.h"
#include "FastXml.h"

// Class of a code unit from U+0000 to U+00FF; every code unit above counts as Other.
namespace ECharClass
{
	enum Type : uint8
	{
		Other = 0,
		Terminator = 1, // U+0000
		Blank = 2,      // space, tab
		TagEnd = 3,     // "/", ">", "?"
		LineBreak = 4,  // carriage return, line feed
	};
}

// Where a scan over one window of a streamed text (FastXmlStream.cpp) ends and goes on. The scan
// notes a resume point before each item and after each event that ends part of one; when it stops
// at StopAt, or finds that an item reaches End before the text does, it stops with bStopped set and
// the last resume point, from which the next window goes on with the text after it.
struct FFastXmlWindow
{
	// How the scan goes on from ResumeAt.
	enum EResume : uint8
	{
		Item,         // at the top of its loop: the next item starts there
		AfterText,    // an element's text ended at the "<" there; what follows the text is read next
		AfterSlash,   // after '<a .../': the code unit there stands for the ">" and is passed over
		Prolog,       // before the root: the next item there is read as the items before the root are
	};

	// The window's NUL: the end of the text only when bLast is set.
	char16_t* End;
	// The scan stops at the first item that starts at or after it.
	const char16_t* StopAt;
	bool bLast;
	bool bStopped;
	EResume ResumeKind;
	char16_t* ResumeAt;
	// Whether the scan goes on before the root, and whether it has passed over the document type:
	// at the resume point, and where the scan is now.
	bool bResumeInProlog;
	bool bResumeDocTypeSkipped;
	bool bInProlog;
	bool bDocTypeSkipped;
	int64 ResumeLine;
	uint32 ResumeStackIndex;
	// Progress by bytes of the file read, of its size.
	int64 ProgressBytes;
	int64 TotalBytes;
};

// The state of one ParseXmlFile call: one block from the host allocator, nothing else.
struct FFastXmlScanState
{
	// The most elements that may be open at once.
	static constexpr uint32 MaxStackDepth = 2048;

	IFastXmlCallback* Handler;
	char16_t* Buffer;
	// Code units before the terminating NUL.
	int64 TextLength;
	FFeedbackContext* Feedback;
	FText ErrorText;
	ECharClass::Type CharClass[256];
	uint32 StackIndex;
	// Line feeds counted so far plus one. The scan counts on from the value it finds here (tests set
	// a large one); what it reports saturates at the largest 32-bit value, see ReportedLine.
	int64 LineNumber;
	// Names of the open elements, outermost first; each points into the text.
	char16_t* ElementStack[MaxStackDepth];
	// Used by the windowed scan only.
	FFastXmlWindow Window;
};

namespace FastXmlScanner
{
	// Entries of the attribute list of one start tag: name and value pointers, so 1024 attributes.
	inline constexpr int32 MaxAttributeEntries = 2048;

	// Which block scanner runs the long runs (element texts, attribute values, comments, names,
	// whitespace). Default is the widest one that this build has and this processor runs, chosen
	// once when the module loads. A forced path that is not available falls back to the next
	// narrower one that is.
	namespace EScanPath
	{
		enum Type
		{
			Default,
			Scalar,
			Sse2,
			Avx2,
			Avx512,      // AVX-512 BW
			Avx512Vbmi2, // AVX-512 BW with VBMI2, which compacts texts by compress
			Count,
		};
	}

	// Whether this build has the SSE2 block scanner.
	bool HasSse2Path();

	// Whether Path is built and runs on this processor (Default always is).
	bool HasScanPath(EScanPath::Type Path);

	// The path that Default stands for, and the path a forced one falls back to.
	EScanPath::Type ResolveScanPath(EScanPath::Type Path);

	// "Scalar", "Sse2", "Avx2", "Avx512", "Avx512Vbmi2" or "Default".
	const char* ScanPathName(EScanPath::Type Path);

	// Every message of the streaming parser, in one table (namespace "FastXml").
	namespace EMessage
	{
		enum Type
		{
			NoFileNameOrContentsPassedIn,
			FileNotFound,
			ErrorReadingFile,
			LoadedXMLFileWasEmpty,
			LoadingXML,
			ProcessingXML,
			InvalidFileFormat,
			ElementDataNotTerminated,
			OpenCloseTagsNotMatched,
			TooManyAttributes,
			NoClosingQuoteForAttribute,
			UserAbortedOnElement,
			UserAbortedOnAttribute,
			UserAbortedOnComment,
			UserAbortedOnFile,
			ElementStackOverflow,
			DocTypeNotTerminated,
			Count,
		};
	}
	FText MakeMessage(EMessage::Type Message);

	// Fills a fresh state in place (the block is uninitialized memory) and destroys it again.
	void ConstructScanState(FFastXmlScanState* State, IFastXmlCallback* Handler, char16_t* Buffer, int64 TextLength, FFeedbackContext* Feedback);
	void DestructScanState(FFastXmlScanState* State);

	// Runs the scan over State.Window's window of a streamed text, from State.Window.ResumeAt.
	bool ScanWindow(FFastXmlScanState& State, EScanPath::Type Path = EScanPath::Default);

	// Runs the scan over State. With EScanPath::Scalar the scan never reads TextLength except for
	// progress values, so tests may give it a larger length than the text has.
	bool ScanMarkup(FFastXmlScanState& State, EScanPath::Type Path = EScanPath::Default);

	// The progress values sent for a position: both fit 32 bits; for texts longer than
	// 2,147,483,647 code units both are scaled down by the same power of two, so the numerator
	// still never decreases and never exceeds the denominator.
	struct FProgress
	{
		int32 Numerator;
		int32 Denominator;
	};
	FProgress ScaleProgress(int64 Position, int64 TextLength);

	// The line reported to the handler and to the caller: the count, or 2,147,483,647 once a
	// caller's text holds that many line feeds.
	inline int32 ReportedLine(int64 LineNumber)
	{
		return LineNumber < 0x7FFFFFFF ? static_cast<int32>(LineNumber) : 0x7FFFFFFF;
	}

	// Code units before the terminating NUL.
	int64 MeasureText(const char16_t* Text, EScanPath::Type Path = EScanPath::Default);

	// The block scanners, for tests. Limit is the text's terminating NUL; every search stops at a NUL
	// at the latest, and reads nothing at or after Limit + 1.
	char16_t* FindTextStop(char16_t* At, const char16_t* Limit, EScanPath::Type Path);                 // "<", NUL, CR or LF
	char16_t* FindCharOrEnd(char16_t* At, const char16_t* Limit, char16_t Char, EScanPath::Type Path); // Char or NUL

	// ParseXmlFileStreamed with a chosen scan path.
	bool ParseXmlFileStreamed(IFastXmlCallback* Callback, const TCHAR* XmlFilePath, FFeedbackContext* FeedbackContext, FText& OutErrorMessage,
		int64& OutErrorLineNumber, const FFastXmlStreamOptions& Options, EScanPath::Type Path);

	// What ParseXmlFile does by path without a feedback context once the file's Size bytes are read:
	// on a path with a byte scan (Scalar, Avx512, Avx512Vbmi2) well-formed UTF-8 is scanned as bytes,
	// anything else is decoded as the host decodes a file and scanned as UTF-16; on the other paths
	// the decoded text is scanned. For tests and fuzzing, which compare it with the decoded text's scan.
	bool ParseXmlBytes(IFastXmlCallback* Callback, const uint8* Data, int64 Size, FText& OutErrorMessage, int32& OutErrorLineNumber, EScanPath::Type Path);

	// Whether Path (resolved as ParseXmlFile resolves it) has a byte scan on this processor.
	bool HasByteScan(EScanPath::Type Path);

	// The byte scan of Path (which has one) over Count (> 0) bytes of well-formed UTF-8 at Bytes,
	// followed by a NUL and room up to FastXmlScanner::BytesPadding bytes in all, with Out where
	// FFileBytes::Place puts it for a capacity of Count (or apart) and FFileBytes::NamesSize(Count)
	// bytes at Names. For tests, which place the blocks against guard pages.
	bool ScanUtf8Bytes(IFastXmlCallback* Callback, uint8* Bytes, int64 Count, char16_t* Out, uint8* Names, FText& OutErrorMessage,
		int32& OutErrorLineNumber, EScanPath::Type Path);

	// ParseXmlFile with a chosen scan path. With bScanBytes, by path without a feedback context on a
	// path with a byte scan (Scalar, Avx512, Avx512Vbmi2), a file of well-formed UTF-8 is scanned as
	// its bytes, each string handed decoded into one UTF-16 block, with the same results as the
	// decoded text's scan; anything else is read as without it. Not the default: on FastXmlBench's
	// 50 MB documents (FastXmlBytesFromFile against FastXmlFromFile) the decode of each string handed
	// and the UTF-8 check cost about as much as the whole-file decode and the longer scan save.
	bool ParseXmlFile(IFastXmlCallback* Callback, const char16_t* XmlFilePath, char16_t* XmlFileContents, FFeedbackContext* FeedbackContext,
		bool bShowSlowTaskDialog, bool bShowCancelButton, FText& OutErrorMessage, int32& OutErrorLineNumber, EScanPath::Type Path,
		bool bScanBytes = false);
}
