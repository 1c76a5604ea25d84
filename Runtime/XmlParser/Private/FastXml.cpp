// The streaming parser: argument checks, file loading, slow tasks, and the choice of the scan path.
// The rules of the scan are in FastXmlRules.inl, built once per path by FastXmlScan*.cpp.

#include "FastXml.h"

#include "FastXmlFileText.h"
#include "FastXmlScanPaths.h"
#include "FastXmlScanner.h"

#include <new>

namespace FastXmlScanner
{
	namespace
	{
		// Holds pointers to literals only, so the table can be constexpr; MakeMessage builds the
		// FText on each call. Entries must stay in the order of EMessage::Type. If one is left
		// out, the table still compiles, the later entries shift and the last one has null
		// pointers.
		struct FMessageEntry
		{
			const TCHAR* Key;
			const TCHAR* DefaultText;
		};

		// Indexed by EMessage::Type.
		constexpr FMessageEntry MessageTable[EMessage::Count] = {
			{u"NoFileNameOrContentsPassedIn",
				u"ParseXmlFile() was called without either an XML file name or an XML file contents text buffer supplied.  Either XmlFilePath or "
				u"XmlFileContents must be valid in order to call ParseXmlFile()"},
			{u"FileNotFound", u"Couldn't find the specified XML file on disk"},
			{u"ErrorReadingFile", u"Unable to load the XML file"},
			{u"LoadedXMLFileWasEmpty", u"The XML file is empty"},
			{u"LoadingXML", u"Loading XML file..."},
			{u"ProcessingXML", u"Processing XML file..."},
			{u"InvalidFileFormat", u"Invalid file format"},
			{u"ElementDataNotTerminated", u"Data portion of an element wasn't terminated properly"},
			{u"OpenCloseTagsNotMatched", u"Open and closing tags do not match"},
			{u"TooManyAttributes", u"Encountered too many attributes in a single element for this parser to handle"},
			{u"NoClosingQuoteForAttribute", u"Failed to find closing quote for attribute"},
			{u"UserAbortedOnElement", u"User aborted the parsing process"},
			{u"UserAbortedOnAttribute", u"User aborted the parsing process"},
			{u"UserAbortedOnComment", u"User aborted the parsing process"},
			{u"UserAbortedOnFile", u"User cancelled processing of this file"},
			{u"ElementStackOverflow", u"Elements are nested too deeply for this parser to handle (more than 2048 open elements)"},
			{u"DocTypeNotTerminated", u"Failed to find the end of the document type declaration"},
		};

		// The largest total that ScaleProgress may report as int32.
		constexpr int64 MaxInt32 = 0x7FFFFFFF;

		// ---- The scan paths and the choice made at load ----------------------------------------

		struct FScanPaths
		{
			// A null entry means that this build or processor lacks the path. The entry for
			// Default stays null, while Scalar is always set, and Resolve relies on that to end
			// its search.
			const FScanPathFunctions* Functions[EScanPath::Count] = {};
			// The byte scan of each path that has one; the others decode a file first.
			FScanBytesFunction ScanBytes[EScanPath::Count] = {};
			EScanPath::Type Chosen = EScanPath::Scalar;

			FScanPaths()
			{
				Functions[EScanPath::Scalar] = &ScalarPathFunctions;
				ScanBytes[EScanPath::Scalar] = &ScanBytesScalar;
#if FASTXML_HAS_X86_PATHS
				// This constructor runs during static initialisation, possibly before the runtime
				// has filled in the processor data that __builtin_cpu_supports reads, so it is
				// filled in here first.
				__builtin_cpu_init();
				// Set without asking the processor, since SSE2 belongs to the x86-64 baseline.
				Functions[EScanPath::Sse2] = &Sse2PathFunctions;
				// The wider paths all need these bit instructions too, so a processor with AVX2
				// but without BMI2 stays on Sse2.
				const bool bBmi = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
				if (bBmi && __builtin_cpu_supports("avx2"))
				{
					Functions[EScanPath::Avx2] = &Avx2PathFunctions;
				}
				// The test repeats the AVX2 condition, so whenever Avx512 is set Avx2 is set as
				// well, and the paths below a usable one leave no gap.
				if (bBmi && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
					__builtin_cpu_supports("avx512vl"))
				{
					Functions[EScanPath::Avx512] = &Avx512PathFunctions;
					ScanBytes[EScanPath::Avx512] = &ScanBytesAvx512;
					// Nested because this path needs everything the Avx512 path needs, plus one
					// more extension.
					if (__builtin_cpu_supports("avx512vbmi2"))
					{
						Functions[EScanPath::Avx512Vbmi2] = &Avx512Vbmi2PathFunctions;
						ScanBytes[EScanPath::Avx512Vbmi2] = &ScanBytesAvx512Vbmi2;
					}
				}
#endif
				// Goes from the highest value down and takes the first path present, so the enum
				// must list the paths from least to most preferred. Scalar is always there, so the
				// loop finds one before it reaches Default.
				for (int32 Index = EScanPath::Count - 1; Index > EScanPath::Default; --Index)
				{
					if (Functions[Index] != nullptr)
					{
						Chosen = static_cast<EScanPath::Type>(Index);
						break;
					}
				}
			}

			EScanPath::Type Resolve(EScanPath::Type Path) const
			{
				if (Path == EScanPath::Default)
				{
					return Chosen;
				}
				// A value outside the enum is treated as Scalar and never used as an index.
				int32 Index = Path > EScanPath::Default && Path < EScanPath::Count ? Path : EScanPath::Scalar;
				// Steps down to the nearest path that exists. On a processor with AVX2 but no
				// AVX-512, a request for Avx512Vbmi2 passes Avx512 and ends at Avx2. The walk
				// cannot pass Scalar, whose entry is always set.
				while (Functions[Index] == nullptr)
				{
					--Index;
				}
				return static_cast<EScanPath::Type>(Index);
			}

			const FScanPathFunctions& Get(EScanPath::Type Path) const
			{
				return *Functions[Resolve(Path)];
			}
		};

		// Chosen once, when the module loads.
		const FScanPaths ScanPaths;
	}

	bool HasSse2Path()
	{
		// Answers for the build, not the processor, which is enough because the constructor sets
		// Sse2 whenever the x86 paths are built.
		return FASTXML_HAS_X86_PATHS;
	}

	bool HasScanPath(EScanPath::Type Path)
	{
		// Default counts as present because it always resolves to something. The range is checked
		// before the value is used as an index.
		return Path == EScanPath::Default || (Path > EScanPath::Default && Path < EScanPath::Count && ScanPaths.Functions[Path] != nullptr);
	}

	EScanPath::Type ResolveScanPath(EScanPath::Type Path)
	{
		return ScanPaths.Resolve(Path);
	}

	const char* ScanPathName(EScanPath::Type Path)
	{
		static const char* const Names[EScanPath::Count] = {"Default", "Scalar", "Sse2", "Avx2", "Avx512", "Avx512Vbmi2"};
		// The names follow the enum's order, and a value outside it gives "?" so that messages can
		// print any value.
		return Path >= 0 && Path < EScanPath::Count ? Names[Path] : "?";
	}

	FText MakeMessage(EMessage::Type Message)
	{
		// There is no range check. EMessage::Count, which the loaders below use for "no failure",
		// would read past the table, so callers must rule it out first.
		const FMessageEntry& Entry = MessageTable[Message];
		return FInternationalization::ForUseOnlyByLocMacroAndGraphNodeTextLiterals_CreateText(Entry.DefaultText, u"FastXml", Entry.Key);
	}

	void ConstructScanState(FFastXmlScanState* State, IFastXmlCallback* Handler, char16_t* Buffer, int64 TextLength, FFeedbackContext* Feedback)
	{
		// State is raw memory from Malloc and no constructor has run on it, so the fields the scan
		// relies on are set one by one. A field added to the struct needs its starting value here
		// as well.
		State->Handler = Handler;
		State->Buffer = Buffer;
		State->TextLength = TextLength;
		State->Feedback = Feedback;
		// ErrorText has a constructor and must be built in place; assigning to it in raw memory
		// would treat garbage as a live text. DestructScanState is the counterpart.
		new (&State->ErrorText) FText();
		// Clearing comes first because the lines below mark only the characters that can end or
		// split a token; all others keep class 0.
		FMemory::Memzero(State->CharClass, sizeof(State->CharClass));
		// Giving the zero character a class of its own lets a table lookup notice the end of the
		// text as well.
		State->CharClass[0] = ECharClass::Terminator;
		State->CharClass[u' '] = ECharClass::Blank;
		State->CharClass[u'\t'] = ECharClass::Blank;
		State->CharClass[u'/'] = ECharClass::TagEnd;
		State->CharClass[u'>'] = ECharClass::TagEnd;
		State->CharClass[u'?'] = ECharClass::TagEnd;
		State->CharClass[u'\r'] = ECharClass::LineBreak;
		State->CharClass[u'\n'] = ECharClass::LineBreak;
		State->StackIndex = 0;
		// Lines are counted from 1, which matches the line number reported for failures before the
		// scan.
		State->LineNumber = 1;
		FMemory::Memzero(State->ElementStack, sizeof(State->ElementStack));
		FMemory::Memzero(&State->Window, sizeof(State->Window));
	}

	void DestructScanState(FFastXmlScanState* State)
	{
		// Ends the life of ErrorText only. The memory still belongs to the caller, who must copy
		// the message out before this call and free the block after it.
		State->ErrorText.~FText();
	}

	bool ScanMarkup(FFastXmlScanState& State, EScanPath::Type Path)
	{
		return ScanPaths.Get(Path).ScanMarkup(State);
	}

	bool ScanWindow(FFastXmlScanState& State, EScanPath::Type Path)
	{
		return ScanPaths.Get(Path).ScanWindow(State);
	}

	FProgress ScaleProgress(int64 Position, int64 TextLength)
	{
		int32 Shift = 0;
		// Both values are shifted by the same amount, which keeps their ratio. A total of
		// 6000000000 needs Shift 2 and becomes 1500000000; a position of 3000000000 then becomes
		// 750000000, still one half. Position must not exceed TextLength, or its checked cast may
		// not fit.
		while ((TextLength >> Shift) > MaxInt32)
		{
			++Shift;
		}
		return FProgress{IntCastChecked<int32>(Position >> Shift), IntCastChecked<int32>(TextLength >> Shift)};
	}

	int64 MeasureText(const char16_t* Text, EScanPath::Type Path)
	{
		return ScanPaths.Get(Path).MeasureText(Text);
	}

	char16_t* FindTextStop(char16_t* At, const char16_t* Limit, EScanPath::Type Path)
	{
		return ScanPaths.Get(Path).FindTextStop(At, Limit);
	}

	char16_t* FindCharOrEnd(char16_t* At, const char16_t* Limit, char16_t Char, EScanPath::Type Path)
	{
		return ScanPaths.Get(Path).FindCharOrEnd(At, Limit, Char);
	}

	FScanBytesFunction GetScanBytes(EScanPath::Type Path)
	{
		// The result is null if the resolved path has no byte scan. Resolve looks at Functions
		// only, so a request that ends at Sse2 or Avx2 gives null and does not fall back to the
		// scalar byte scan.
		return ScanPaths.ScanBytes[ScanPaths.Resolve(Path)];
	}

	namespace
	{
		bool ScanWith(FScanBytesFunction Scan, IFastXmlCallback* Callback, uint8* Bytes, int64 Count, char16_t* Out, uint8* Names,
			FText& OutErrorMessage, int32& OutErrorLineNumber)
		{
			// The explicit alignment is passed only when the type needs more than 16 bytes; 0
			// leaves the choice to the allocator.
			FFastXmlScanState* State = static_cast<FFastXmlScanState*>(
				FMemory::Malloc(sizeof(FFastXmlScanState), alignof(FFastXmlScanState) > 16 ? alignof(FFastXmlScanState) : 0));
			// Buffer and feedback are null because the byte scan gets its input and output room as
			// arguments and is used only without a feedback context.
			ConstructScanState(State, Callback, nullptr, Count, nullptr);
			const bool bResult = Scan(*State, Bytes, Out, Names);
			// Copied out before DestructScanState ends the life of ErrorText.
			OutErrorMessage = State->ErrorText;
			OutErrorLineNumber = ReportedLine(State->LineNumber);
			DestructScanState(State);
			FMemory::Free(State);
			return bResult;
		}

		enum class EByteScan
		{
			Done,       // scanned: OutResult holds the result
			Failed,     // not loaded: OutFailure tells why
			Decoded,    // not well-formed UTF-8: OutText holds the text as the host decodes it
			NotHandled, // read the file the other way
		};

		// By path without a feedback context, on a path with a byte scan: the file's bytes are
		// scanned as they are, the strings handed decoded into the block's room for them. A file that
		// is not well-formed UTF-8 is decoded as the host decodes it, into OutText, and scanned as UTF-16.
		EByteScan ScanLoadedBytes(IFastXmlCallback* Callback, FFileBytes& Bytes, FScanBytesFunction Scan, FString& OutText, bool& OutResult,
			EMessage::Type& OutFailure, FText& OutErrorMessage, int32& OutErrorLineNumber)
		{
			if (!Bytes.bWellFormed)
			{
				// Steps back over the skipped start, so the host sees the data from its first byte
				// and judges the encoding itself. With a 3-byte mark and 17 bytes of text, it gets
				// the address of the mark and a count of 20.
				if (!FFileHelper::BufferToString(OutText, Bytes.Bytes - Bytes.Skipped, Bytes.Count + Bytes.Skipped))
				{
					OutFailure = EMessage::ErrorReadingFile;
					return EByteScan::Failed;
				}
				return EByteScan::Decoded;
			}
			// Count leaves out the skipped mark, so a file that holds nothing but a mark is
			// reported as empty too.
			if (Bytes.Count == 0)
			{
				OutFailure = EMessage::LoadedXMLFileWasEmpty;
				return EByteScan::Failed;
			}
			OutResult = ScanWith(Scan, Callback, Bytes.Bytes, Bytes.Count, Bytes.Out, Bytes.Names, OutErrorMessage, OutErrorLineNumber);
			return EByteScan::Done;
		}

		EByteScan ScanFileBytes(IFastXmlCallback* Callback, const char16_t* XmlFilePath, FScanBytesFunction Scan, FString& OutText, bool& OutResult,
			EMessage::Type& OutFailure, FText& OutErrorMessage, int32& OutErrorLineNumber)
		{
			// The block lives until this function returns. Strings the handler receives from it
			// are valid only during the parse.
			FFileBytes Bytes;
			const EFileText::Type Loaded = LoadFileBytes(XmlFilePath, Bytes);
			if (Loaded == EFileText::Failed)
			{
				OutFailure = EMessage::ErrorReadingFile;
				return EByteScan::Failed;
			}
			if (Loaded == EFileText::NotHandled)
			{
				return EByteScan::NotHandled;
			}
			return ScanLoadedBytes(Callback, Bytes, Scan, OutText, OutResult, OutFailure, OutErrorMessage, OutErrorLineNumber);
		}
	}

	bool HasByteScan(EScanPath::Type Path)
	{
		// Asks about the path that would really run, so the answer for Default depends on the
		// processor.
		return ScanPaths.ScanBytes[ScanPaths.Resolve(Path)] != nullptr;
	}

	bool ScanUtf8Bytes(IFastXmlCallback* Callback, uint8* Bytes, int64 Count, char16_t* Out, uint8* Names, FText& OutErrorMessage,
		int32& OutErrorLineNumber, EScanPath::Type Path)
	{
		const FScanBytesFunction Scan = GetScanBytes(Path);
		// An empty text has to be turned away by the caller, as ScanLoadedBytes does. Path must be
		// one for which HasByteScan is true.
		CORE_CHECK(Callback != nullptr && Scan != nullptr && Count > 0);
		return ScanWith(Scan, Callback, Bytes, Count, Out, Names, OutErrorMessage, OutErrorLineNumber);
	}

	bool ParseXmlBytes(IFastXmlCallback* Callback, const uint8* Data, int64 Size, FText& OutErrorMessage, int32& OutErrorLineNumber, EScanPath::Type Path)
	{
		CORE_CHECK(Callback != nullptr && Size >= 0 && Size < FFileHelper::MaxTextLength);
		const FScanBytesFunction Scan = GetScanBytes(Path);
		// Looks for the UTF-16 marks FF FE and FE FF. The size is tested first, so Data is not
		// read when there are fewer than two bytes.
		const bool bUtf16 = Size >= 2 && ((Data[0] == 0xFF && Data[1] == 0xFE) || (Data[0] == 0xFE && Data[1] == 0xFF));
		FString Text;
		// Count stands for "no failure so far"; any other value names the message to report.
		EMessage::Type Failure = EMessage::Count;
		if (Scan != nullptr && !bUtf16)
		{
			// A block laid out as a file's, with the bytes copied into it: the address checker sees
			// any read past their padding.
			FFileBytes Bytes;
			Bytes.Allocate(Size);
			// The scan takes a writable pointer, and the copy keeps the caller's const data out of
			// its reach.
			FMemory::Memcpy(Bytes.Bytes, Data, static_cast<SIZE_T>(Size));
			const int64 Skip = Size >= 3 && Data[0] == 0xEF && Data[1] == 0xBB && Data[2] == 0xBF ? 3 : 0;
			// Comes after the copy because it sets where the text starts and how long it is, and
			// the UTF-8 check on the next line reads both. For 20 bytes with a mark it gets 3 and
			// 17.
			Bytes.Finish(Skip, Size - Skip);
			Bytes.bWellFormed = IsWellFormedUtf8(Bytes.Bytes, Bytes.Count);
			bool bResult = false;
			const EByteScan Scanned = ScanLoadedBytes(Callback, Bytes, Scan, Text, bResult, Failure, OutErrorMessage, OutErrorLineNumber);
			// Only Done ends here. Failed has set Failure, and Decoded has filled Text, which goes
			// on to the UTF-16 scan below.
			if (Scanned == EByteScan::Done)
			{
				return bResult;
			}
		}
		else if (!FFileHelper::BufferToString(Text, Data, Size))
		{
			Failure = EMessage::ErrorReadingFile;
		}
		// Tested only while no failure is known, since Text is also empty after a failed load and
		// the first reason must be kept.
		if (Failure == EMessage::Count && Text.Len() == 0)
		{
			Failure = EMessage::LoadedXMLFileWasEmpty;
		}
		if (Failure != EMessage::Count)
		{
			OutErrorMessage = MakeMessage(Failure);
			OutErrorLineNumber = 1;
			return false;
		}
		FFastXmlScanState* State =
			static_cast<FFastXmlScanState*>(FMemory::Malloc(sizeof(FFastXmlScanState), alignof(FFastXmlScanState) > 16 ? alignof(FFastXmlScanState) : 0));
		// The state points into Text's own array, so Text must stay alive and unchanged until the
		// scan is over.
		ConstructScanState(State, Callback, Text.GetCharArray().GetData(), Text.Len(), nullptr);
		const bool bResult = ScanMarkup(*State, Path);
		OutErrorMessage = State->ErrorText;
		OutErrorLineNumber = ReportedLine(State->LineNumber);
		DestructScanState(State);
		FMemory::Free(State);
		return bResult;
	}

	bool ParseXmlFile(IFastXmlCallback* Callback, const char16_t* XmlFilePath, char16_t* XmlFileContents, FFeedbackContext* FeedbackContext,
		bool bShowSlowTaskDialog, bool bShowCancelButton, FText& OutErrorMessage, int32& OutErrorLineNumber, EScanPath::Type Path, bool bScanBytes)
	{
		// A handler is required; a null one is a programming error, reported before anything is read.
		CORE_CHECK(Callback != nullptr);

		// Declared out here because Text will point into one of these two, and the scan runs after
		// the loading block has closed.
		TArray<TCHAR> LoadedChars;
		FString LoadedText;
		char16_t* Text = nullptr;
		int64 TextLength = 0;

		// A path that is not empty wins over XmlFileContents. An empty path counts as none, so the
		// contents are used then.
		if (XmlFilePath != nullptr && XmlFilePath[0] != 0)
		{
			// Returns before any slow task has begun, so there is none to end.
			if (!FPlatformFileManager::Get().GetPlatformFile().FileExists(XmlFilePath))
			{
				OutErrorMessage = MakeMessage(EMessage::FileNotFound);
				OutErrorLineNumber = 1;
				return false;
			}
			if (FeedbackContext != nullptr)
			{
				FeedbackContext->BeginSlowTask(MakeMessage(EMessage::LoadingXML), bShowSlowTaskDialog, false);
			}
			EMessage::Type LoadFailure = EMessage::Count;
			// The byte scan is ruled out when there is a feedback context, because it is given
			// none and could not report progress or notice a cancel.
			const FScanBytesFunction ScanBytes = bScanBytes && FeedbackContext == nullptr ? GetScanBytes(Path) : nullptr;
			EByteScan ByteScan = EByteScan::NotHandled;
			if (ScanBytes != nullptr)
			{
				bool bResult = false;
				ByteScan = ScanFileBytes(Callback, XmlFilePath, ScanBytes, LoadedText, bResult, LoadFailure, OutErrorMessage, OutErrorLineNumber);
				if (ByteScan == EByteScan::Done)
				{
					// Leaves without EndSlowTask, which is correct because a byte scan runs only
					// when FeedbackContext is null and no task was begun.
					return bResult;
				}
			}
			// Loads the file only if the byte scan has not already dealt with it. Otherwise the
			// value is a filler, and the first two branches below decide before it is looked at.
			const EFileText::Type Loaded = ByteScan == EByteScan::NotHandled ? LoadFileText(XmlFilePath, LoadedChars) : EFileText::NotHandled;
			// This empty branch is needed: without it a failed byte scan would reach the last
			// else, and "file was empty" would be overwritten by "error reading file".
			if (ByteScan == EByteScan::Failed)
			{
				// LoadFailure tells why.
			}
			else if (ByteScan == EByteScan::Decoded)
			{
				Text = LoadedText.GetCharArray().GetData();
				TextLength = LoadedText.Len();
			}
			else if (Loaded == EFileText::Loaded)
			{
				Text = LoadedChars.GetData();
				// The array includes the terminator, so a text of five characters has Num() 6 and
				// length 5.
				TextLength = LoadedChars.Num() - 1;
			}
			else if (Loaded == EFileText::NotHandled && FFileHelper::LoadFileToString(LoadedText, XmlFilePath, 0, 0))
			{
				Text = LoadedText.GetCharArray().GetData();
				TextLength = LoadedText.Len();
			}
			else
			{
				LoadFailure = EMessage::ErrorReadingFile;
			}
			// Applies only if loading worked. A failed load also leaves TextLength at 0, but its
			// reason must stand.
			if (LoadFailure == EMessage::Count && TextLength == 0)
			{
				LoadFailure = EMessage::LoadedXMLFileWasEmpty;
			}
			if (FeedbackContext != nullptr)
			{
				// Runs before the failure check below, so the loading task is closed on success
				// and on failure alike.
				FeedbackContext->EndSlowTask();
			}
			if (LoadFailure != EMessage::Count)
			{
				OutErrorMessage = MakeMessage(LoadFailure);
				OutErrorLineNumber = 1;
				return false;
			}
		}
		else if (XmlFileContents != nullptr && XmlFileContents[0] != 0)
		{
			// The caller's own buffer goes to the scan without a copy. Its length is not passed
			// in, so it must end with a zero character, which MeasureText looks for.
			Text = XmlFileContents;
			TextLength = MeasureText(XmlFileContents, Path);
		}
		else
		{
			OutErrorMessage = MakeMessage(EMessage::NoFileNameOrContentsPassedIn);
			OutErrorLineNumber = 1;
			return false;
		}

		if (FeedbackContext != nullptr)
		{
			// A second task, separate from loading, which offered no cancel button. Nothing
			// between here and its EndSlowTask returns early.
			FeedbackContext->BeginSlowTask(MakeMessage(EMessage::ProcessingXML), bShowSlowTaskDialog, bShowCancelButton);
		}

		FFastXmlScanState* State =
			static_cast<FFastXmlScanState*>(FMemory::Malloc(sizeof(FFastXmlScanState), alignof(FFastXmlScanState) > 16 ? alignof(FFastXmlScanState) : 0));
		ConstructScanState(State, Callback, Text, TextLength, FeedbackContext);

		bool bResult = ScanMarkup(*State, Path);
		// A scan that ran to its end still gives false if the user has cancelled. The context is
		// not asked when the scan has already failed.
		if (bResult && FeedbackContext != nullptr)
		{
			bResult = !FeedbackContext->ReceivedUserCancel();
		}
		// Both outputs are written on success too, so callers should go by the return value to
		// tell whether there was an error.
		OutErrorMessage = State->ErrorText;
		OutErrorLineNumber = ReportedLine(State->LineNumber);

		if (FeedbackContext != nullptr)
		{
			FeedbackContext->EndSlowTask();
		}
		DestructScanState(State);
		FMemory::Free(State);
		return bResult;
	}
}

bool FFastXml::ParseXmlFile(IFastXmlCallback* Callback, const char16_t* XmlFilePath, char16_t* XmlFileContents, FFeedbackContext* FeedbackContext,
	bool bShowSlowTaskDialog, bool bShowCancelButton, FText& OutErrorMessage, int32& OutErrorLineNumber)
{
	// Default lets the path chosen at load do the work; bScanBytes is left at its declared
	// default.
	return FastXmlScanner::ParseXmlFile(Callback, XmlFilePath, XmlFileContents, FeedbackContext, bShowSlowTaskDialog, bShowCancelButton, OutErrorMessage,
		OutErrorLineNumber, FastXmlScanner::EScanPath::Default);
}
