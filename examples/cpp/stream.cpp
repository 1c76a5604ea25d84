// Streams a file through a handler, with progress and cancellation.
// Usage: stream_example FILE.xml [CANCEL_AFTER_N_TAGS]
#include "XmlParser.h"

#include <cstdio>
#include <cstdlib>

// Receives the events. The strings point into the parsed text and live only during the call.
class FTitleHandler : public IFastXmlCallback
{
public:
	bool OnXmlDeclaration(const char16_t*, int32) override { return true; }

	bool OnElement(const char16_t* Name, const char16_t* Text, int32 Line) override
	{
		++Elements;
		if (FString(Name).Equals(u"title") && Text)
		{
			std::printf("line %d: %s\n", Line, FString(Text).ToUtf8().c_str());
		}
		return true; // false would stop the parse
	}

	bool OnAttribute(const char16_t*, const char16_t*) override { return true; }
	bool OnElementClose(const char16_t*) override { return true; }
	bool OnComment(const char16_t*) override { return true; }

	int32 Elements = 0;
};

// The parser reports progress after each start tag and then asks whether to cancel. A terminal
// program would pass FConsoleFeedbackContext (a progress bar; Ctrl-C cancels); this one counts the
// reports and asks to cancel after a given number of them.
class FCountingFeedback : public FFeedbackContext
{
public:
	explicit FCountingFeedback(int32 InCancelAfter)
		: CancelAfter(InCancelAfter)
	{
	}

	void UpdateProgress(int32 Done, int32 Total) override
	{
		++Updates;
		Percent = Total > 0 ? static_cast<int32>(int64(Done) * 100 / Total) : 100;
	}

	bool ReceivedUserCancel() override { return CancelAfter > 0 && Updates >= CancelAfter; }

	int32 CancelAfter;
	int32 Updates = 0;
	int32 Percent = 0;
};

int main(int Argc, char** Argv)
{
	if (Argc < 2 || Argc > 3)
	{
		std::fprintf(stderr, "usage: %s FILE.xml [CANCEL_AFTER_N_TAGS]\n", Argv[0]);
		return 2;
	}
	FTitleHandler Handler;
	FCountingFeedback Feedback(Argc == 3 ? std::atoi(Argv[2]) : 0);
	FText Error;
	int32 ErrorLine = 0;

	const FString Path = FString::FromUtf8(Argv[1]);
	const bool bParsed = FFastXml::ParseXmlFile(&Handler, *Path, nullptr, &Feedback, true, true, Error, ErrorLine);
	if (!bParsed)
	{
		std::fprintf(stderr, "%s:%d: error: %s\n", Argv[1], ErrorLine, Error.ToString().ToUtf8().c_str());
		return 1;
	}
	std::printf("%d elements, %d progress reports, last at %d%%\n", Handler.Elements, Feedback.Updates, Feedback.Percent);
	return 0;
}
