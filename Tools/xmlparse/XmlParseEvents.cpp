#include "XmlParseCommands.h"
#include "XmlParseInput.h"
#include "XmlParseOutput.h"
#include "XmlParseScan.h"

#include "CoreMinimal.h"
#include "XmlParser.h"

#include <string>

namespace
{
	// Prints each event as one line: tab-separated fields or one JSON object.
	class FEventPrinter final : public IFastXmlCallback
	{
	public:
		FEventPrinter(FOutput& InOutput, bool bInJson)
			: Output(InOutput)
			, bJson(bInJson)
		{
		}

		bool OnXmlDeclaration(const char16_t*, int32 Line) override
		{
			LastLine = Line;
			Emit("declaration", nullptr, nullptr, nullptr);
			return true;
		}

		bool OnElement(const char16_t* Name, const char16_t* Text, int32 Line) override
		{
			LastLine = Line;
			Emit("element", Name, "text", Text);
			return true;
		}

		bool OnAttribute(const char16_t* Name, const char16_t* Value) override
		{
			Emit("attribute", Name, "value", Value ? Value : u"");
			return true;
		}

		bool OnElementClose(const char16_t* Name) override
		{
			Emit("close", Name, nullptr, nullptr);
			return true;
		}

		bool OnComment(const char16_t* Text) override
		{
			Emit("comment", nullptr, "text", Text ? Text : u"");
			return true;
		}

	private:
		// ValueKey names the JSON member of Value; a null Value of an element is JSON null.
		void Emit(const char* Kind, const char16_t* Name, const char* ValueKey, const char16_t* Value)
		{
			std::string& Out = Output.GetBuffer();
			if (bJson)
			{
				Out += "{\"line\":";
				Out += std::to_string(LastLine);
				Out += ",\"kind\":\"";
				Out += Kind;
				Out += '"';
				if (Name)
				{
					Out += ",\"name\":\"";
					AppendEscaped(Out, Name, -1, EEscape::Json);
					Out += '"';
				}
				if (ValueKey)
				{
					Out += ",\"";
					Out += ValueKey;
					Out += "\":";
					if (Value)
					{
						Out += '"';
						AppendEscaped(Out, Value, -1, EEscape::Json);
						Out += '"';
					}
					else
					{
						Out += "null";
					}
				}
				Out += "}\n";
			}
			else
			{
				Out += std::to_string(LastLine);
				Out += '\t';
				Out += Kind;
				Out += '\t';
				AppendEscaped(Out, Name, -1, EEscape::Plain);
				Out += '\t';
				AppendEscaped(Out, Value, -1, EEscape::Plain);
				Out += '\n';
			}
			Output.FlushIfFull();
		}

		FOutput& Output;
		bool bJson;
		// The reader passes a line only with declarations and elements; the other events take the
		// line of the latest one.
		int32 LastLine = 1;
	};
}

int RunEvents(const std::string& File, bool bJson)
{
	FConsoleFeedbackContext Feedback;
	FCancelScope CancelScope(Feedback);
	std::string Err;
	FInput Input;
	// A regular file of any size: the streamed parse reads it through a bounded window.
	if (!OpenInput(File, false, Input, Err, EInputBound::AnySizeFile))
	{
		WriteStderr(Err);
		return EExitCode::DocumentFailed;
	}
	FOutput Output(stdout, Feedback.IsDrawing() && StdoutSharesTheTerminal());
	FEventPrinter Printer(Output, bJson);
	const FStreamOutcome Outcome = StreamInput(Input, Printer, &Feedback);
	const bool bWritten = Output.Flush();
	if (!Outcome.bSucceeded)
	{
		AppendDiagnostic(Err, Input.Name, StreamErrorLine(Outcome), "error", StreamErrorText(Outcome));
		if (!Outcome.bCancelled && LoadText(Input))
		{
			AppendStreamNotes(Err, Input.Name, ScanText(*Input.Text, Input.Text.Len()), Outcome);
		}
		WriteStderr(Err);
		return Outcome.bCancelled ? EExitCode::Cancelled : EExitCode::DocumentFailed;
	}
	return bWritten ? EExitCode::Success : ReportStdoutFailure();
}
