// Streams a file of any size through a window of bounded size, keeping copies of what it needs.
// Usage: stream_any_size_example FILE.xml [WINDOW_BYTES]
#include "XmlParser.h"

#include <cstdio>
#include <cstdlib>

// The strings passed in point into the parse's window and are valid only during the call that
// receives them: the window moves on after it. A string to keep is copied (here into an FString).
class FDeepestHandler : public IFastXmlCallback
{
public:
	bool OnXmlDeclaration(const char16_t*, int32) override { return true; }

	bool OnElement(const char16_t* Name, const char16_t*, int32 Line) override
	{
		++Elements;
		if (++Depth > DeepestDepth)
		{
			DeepestDepth = Depth;
			DeepestName = FString(Name); // a copy: Name itself is gone after this call
			DeepestLine = Line;
		}
		return true;
	}

	bool OnAttribute(const char16_t*, const char16_t*) override { return true; }

	bool OnElementClose(const char16_t*) override
	{
		--Depth;
		return true;
	}

	bool OnComment(const char16_t*) override { return true; }

	int64 Elements = 0;
	int32 Depth = 0;
	int32 DeepestDepth = 0;
	FString DeepestName;
	int32 DeepestLine = 0;
};

int main(int Argc, char** Argv)
{
	if (Argc < 2 || Argc > 3)
	{
		std::fprintf(stderr, "usage: %s FILE.xml [WINDOW_BYTES]\n", Argv[0]);
		return 2;
	}
	FFastXmlStreamOptions Options; // a 1 MiB window by default; an item larger than it grows it
	if (Argc == 3)
	{
		Options.WindowBytes = std::atoll(Argv[2]);
	}
	FDeepestHandler Handler;
	FText Error;
	int64 ErrorLine = 0; // 64-bit: a file of any size may hold more lines than 32 bits count

	const FString Path = FString::FromUtf8(Argv[1]);
	if (!FFastXml::ParseXmlFileStreamed(&Handler, *Path, nullptr, Error, ErrorLine, Options))
	{
		std::fprintf(stderr, "%s:%lld: error: %s\n", Argv[1], static_cast<long long>(ErrorLine), Error.ToString().ToUtf8().c_str());
		return 1;
	}
	std::printf("%lld elements, deepest <%s> at depth %d on line %d\n", static_cast<long long>(Handler.Elements),
		Handler.DeepestName.ToUtf8().c_str(), Handler.DeepestDepth, Handler.DeepestLine);
	return 0;
}
