// The streamed parse by path: the file is decoded a window at a time and the scan runs over each
// window in turn, keeping its state (line, open elements) from one to the next.
//
// Two blocks hold the window: Source, the text as decoded, and Work, the copy that the scan rewrites
// (terminators, compacted texts). The scan of a window stops at the first item that starts in the
// window's last part, or as soon as an item reaches the window's end before the text's end; in both
// cases it leaves a resume point before which everything was reported and nothing after it. The next
// window is Source from that point on (plus the one code unit before it, which the scan looks back at)
// and the text read after it; when that still fills most of the window, the window doubles first, up
// to the bound in the options. The open elements' names are copied out of Work before it changes.

#include "FastXml.h"

#include "CoreFileReader.h"
#include "FastXmlScanner.h"

#include <new>

namespace FastXmlScanner
{
	namespace
	{
		// The widest block of any scan path, in code units. The names are compared by blocks, which may
		// be read past a name's NUL.
		constexpr int64 MostBlockUnits = 64;
		constexpr int64 NamePadding = MostBlockUnits;
		// Room past the capacity for the units after a NUL (see Fill).
		constexpr int64 TailSlack = MostBlockUnits + 8;

		FText MakeItemTooLargeMessage()
		{
			return FInternationalization::ForUseOnlyByLocMacroAndGraphNodeTextLiterals_CreateText(
				u"An item of the XML file is larger than the streaming window allows", u"FastXml", u"ItemLargerThanWindow");
		}

		// A block of code units with room for a NUL and the padding after Units.
		struct FUnitBlock
		{
			char16_t* Data = nullptr;
			int64 Units = 0;

			~FUnitBlock() { FMemory::Free(Data); }

			void Allocate(int64 InUnits)
			{
				FMemory::Free(Data);
				Units = InUnits;
				Data = static_cast<char16_t*>(FMemory::Malloc(static_cast<SIZE_T>(Units + 1 + NamePadding) * sizeof(char16_t)));
				FMemory::Memzero(Data + Units, static_cast<SIZE_T>(1 + NamePadding) * sizeof(char16_t));
			}

			void Grow(int64 InUnits, int64 Keep)
			{
				char16_t* const Old = Data;
				Data = nullptr;
				Allocate(InUnits);
				FMemory::Memcpy(Data, Old, static_cast<SIZE_T>(Keep) * sizeof(char16_t));
				FMemory::Free(Old);
			}
		};

		class FStreamedParse
		{
		public:
			FStreamedParse(FFastXmlScanState& InState, const FFastXmlStreamOptions& Options, EScanPath::Type InPath)
				: State(InState)
				, Path(InPath)
			{
				const int64 Window = (Options.WindowBytes < 16 ? 16 : Options.WindowBytes) / 2;
				const int64 MostWindow = Options.MaxWindowBytes / 2;
				Capacity = Window;
				MaxCapacity = MostWindow > Window ? MostWindow : Window;
				Source.Allocate(Capacity + TailSlack);
				Work.Allocate(Capacity + TailSlack);
			}

			bool Open(const TCHAR* Path16) { return Reader.Open(Path16); }

			// Fills Source up to its capacity. False after a read error.
			bool Fill()
			{
				while (!bEnded)
				{
					// The text ends at its first NUL, as the scan of a whole text does; the block scans
					// of a whole text still see the units after it, so the last window keeps as many of
					// them as one block holds.
					if (NulIndex >= 0 && Length >= NulIndex + MostBlockUnits)
					{
						break;
					}
					const int64 Room = (NulIndex >= 0 ? Capacity + TailSlack : Capacity) - Length;
					if (Room < 4)
					{
						break;
					}
					const int64 Got = Reader.Read(Source.Data + Length, Room);
					if (Got < 0)
					{
						return false;
					}
					if (Got == 0)
					{
						bEnded = true;
						break;
					}
					DecodedUnits += Got;
					if (NulIndex < 0)
					{
						Source.Data[Length + Got] = 0;
						const int64 Before = MeasureText(Source.Data + Length, Path);
						if (Before < Got)
						{
							NulIndex = Length + Before;
						}
					}
					Length += Got;
				}
				bEnded = bEnded || NulIndex >= 0;
				Source.Data[Length] = 0;
				return true;
			}

			bool IsEmpty() const { return DecodedUnits == 0; }

			// Scans the window; false when the parse is over (Result tells how), true when the next
			// window is ready.
			bool ScanOne(bool& OutResult, FText& OutFailure)
			{
#if defined(__SANITIZE_ADDRESS__)
				// A fresh block for every window, so that the address checker reports a string kept
				// past the call that received it once the window has moved on.
				Work.Allocate(Capacity + TailSlack);
#endif
				FMemory::Memcpy(Work.Data, Source.Data, static_cast<SIZE_T>(Length + 1) * sizeof(char16_t));
				FFastXmlWindow& Window = State.Window;
				State.Buffer = Work.Data;
				State.TextLength = Length;
				Window.End = Work.Data + Length;
				Window.bLast = bEnded;
				Window.StopAt = bEnded ? Window.End + 1 : Window.End - (Capacity / 8 < 16384 ? Capacity / 8 : 16384);
				Window.bStopped = false;
				Window.ResumeKind = ResumeKind;
				Window.ResumeAt = Work.Data + ResumeIndex;
				Window.ProgressBytes = Reader.GetBytesRead();
				Window.TotalBytes = Reader.GetFileSize() > Window.ProgressBytes ? Reader.GetFileSize() : Window.ProgressBytes;

				const bool bResult = ScanWindow(State, Path);
				if (!Window.bStopped)
				{
					OutResult = bResult;
					return false;
				}
				// Back to the resume point: nothing after it was reported.
				const int64 Resume = Window.ResumeAt - Work.Data;
				ResumeKind = Window.ResumeKind;
				State.LineNumber = Window.ResumeLine;
				State.StackIndex = Window.ResumeStackIndex;
				KeepOpenNames();

				// The next window: the code unit before the resume point, then the text from it on.
				if (Resume > 0)
				{
					Source.Data[0] = Work.Data[Resume - 1];
					FMemory::Memmove(Source.Data + 1, Source.Data + Resume, static_cast<SIZE_T>(Length - Resume) * sizeof(char16_t));
					Length = Length - Resume + 1;
					ResumeIndex = 1;
				}
				if (Length > Capacity / 2)
				{
					if (Capacity >= MaxCapacity && Capacity - Length < 4)
					{
						OutFailure = MakeItemTooLargeMessage();
						OutResult = false;
						return false;
					}
					if (Capacity < MaxCapacity)
					{
						Capacity = Capacity * 2 < MaxCapacity ? Capacity * 2 : MaxCapacity;
						Source.Grow(Capacity + TailSlack, Length);
						Work.Allocate(Capacity + TailSlack);
					}
				}
				if (!Fill())
				{
					OutFailure = MakeMessage(EMessage::ErrorReadingFile);
					OutResult = false;
					return false;
				}
				return true;
			}

		private:
			// Copies the names of the open elements into a block of their own, as Work is about to
			// change; the names already there are copied too, so that the block only ever holds names
			// that are open.
			void KeepOpenNames()
			{
				int64 Units = 0;
				for (uint32 Index = 0; Index < State.StackIndex; ++Index)
				{
					Units += MeasureText(State.ElementStack[Index], EScanPath::Scalar) + 1;
				}
				FUnitBlock Fresh;
				Fresh.Allocate(Units);
				char16_t* At = Fresh.Data;
				for (uint32 Index = 0; Index < State.StackIndex; ++Index)
				{
					const int64 NameUnits = MeasureText(State.ElementStack[Index], EScanPath::Scalar) + 1;
					FMemory::Memcpy(At, State.ElementStack[Index], static_cast<SIZE_T>(NameUnits) * sizeof(char16_t));
					State.ElementStack[Index] = At;
					At += NameUnits;
				}
				char16_t* const Old = Names.Data;
				Names.Data = Fresh.Data;
				Names.Units = Fresh.Units;
				Fresh.Data = Old;
			}

			FFastXmlScanState& State;
			EScanPath::Type Path;
			FFileTextReader Reader;
			FUnitBlock Source;
			FUnitBlock Work;
			FUnitBlock Names;
			int64 Capacity = 0;
			int64 MaxCapacity = 0;
			// Units of text in Source, and where the scan goes on in it.
			int64 Length = 0;
			int64 ResumeIndex = 0;
			// The first window starts before the root.
			FFastXmlWindow::EResume ResumeKind = FFastXmlWindow::Prolog;
			int64 DecodedUnits = 0;
			// Where the text's first NUL is in Source, once read.
			int64 NulIndex = -1;
			bool bEnded = false;
		};
	}

	bool ParseXmlFileStreamed(IFastXmlCallback* Callback, const TCHAR* XmlFilePath, FFeedbackContext* FeedbackContext, FText& OutErrorMessage,
		int64& OutErrorLineNumber, const FFastXmlStreamOptions& Options, EScanPath::Type Path)
	{
		CORE_CHECK(Callback != nullptr);
		if (XmlFilePath == nullptr || XmlFilePath[0] == 0)
		{
			OutErrorMessage = MakeMessage(EMessage::NoFileNameOrContentsPassedIn);
			OutErrorLineNumber = 1;
			return false;
		}
		if (!FPlatformFileManager::Get().GetPlatformFile().FileExists(XmlFilePath))
		{
			OutErrorMessage = MakeMessage(EMessage::FileNotFound);
			OutErrorLineNumber = 1;
			return false;
		}

		FFastXmlScanState* State =
			static_cast<FFastXmlScanState*>(FMemory::Malloc(sizeof(FFastXmlScanState), alignof(FFastXmlScanState) > 16 ? alignof(FFastXmlScanState) : 0));
		ConstructScanState(State, Callback, nullptr, 0, FeedbackContext);
		bool bResult = false;
		{
			FStreamedParse Parse(*State, Options, Path);

			if (FeedbackContext != nullptr)
			{
				FeedbackContext->BeginSlowTask(MakeMessage(EMessage::LoadingXML), Options.bShowSlowTaskDialog, false);
			}
			EMessage::Type LoadFailure = EMessage::Count;
			if (!Parse.Open(XmlFilePath) || !Parse.Fill())
			{
				LoadFailure = EMessage::ErrorReadingFile;
			}
			else if (Parse.IsEmpty())
			{
				LoadFailure = EMessage::LoadedXMLFileWasEmpty;
			}
			if (FeedbackContext != nullptr)
			{
				FeedbackContext->EndSlowTask();
			}
			if (LoadFailure != EMessage::Count)
			{
				OutErrorMessage = MakeMessage(LoadFailure);
				OutErrorLineNumber = 1;
				DestructScanState(State);
				FMemory::Free(State);
				return false;
			}

			if (FeedbackContext != nullptr)
			{
				FeedbackContext->BeginSlowTask(MakeMessage(EMessage::ProcessingXML), Options.bShowSlowTaskDialog, Options.bShowCancelButton);
			}
			FText Failure;
			while (Parse.ScanOne(bResult, Failure))
			{
			}
			if (!Failure.IsEmpty())
			{
				State->ErrorText = Failure;
			}
			if (bResult && FeedbackContext != nullptr)
			{
				bResult = !FeedbackContext->ReceivedUserCancel();
			}
			OutErrorMessage = State->ErrorText;
			OutErrorLineNumber = State->LineNumber;
			if (FeedbackContext != nullptr)
			{
				FeedbackContext->EndSlowTask();
			}
		}
		DestructScanState(State);
		FMemory::Free(State);
		return bResult;
	}
}

bool FFastXml::ParseXmlFileStreamed(IFastXmlCallback* Callback, const TCHAR* XmlFilePath, FFeedbackContext* FeedbackContext, FText& OutErrorMessage,
	int64& OutErrorLineNumber, const FFastXmlStreamOptions& Options)
{
	return FastXmlScanner::ParseXmlFileStreamed(
		Callback, XmlFilePath, FeedbackContext, OutErrorMessage, OutErrorLineNumber, Options, FastXmlScanner::EScanPath::Default);
}
