// Loads a document on up to THREADS threads (default 8) and prints what its root holds.
// Usage: parallel_example FILE.xml [THREADS]
#include "XmlParser.h"

#include <cstdio>
#include <cstdlib>

int main(int Argc, char** Argv)
{
	if (Argc != 2 && Argc != 3)
	{
		std::fprintf(stderr, "usage: %s FILE.xml [THREADS]\n", Argv[0]);
		return 2;
	}

	// The same tree as the serial load, or the same failure; files below 1 MiB load serially anyway.
	FXmlLoadOptions Options;
	Options.MaxThreads = Argc == 3 ? std::atoi(Argv[2]) : 8;
	FXmlFile Document;
	if (!Document.LoadFile(FString::FromUtf8(Argv[1]), EConstructMethod::FromFile, Options))
	{
		std::fprintf(stderr, "%s:%d: error: %s\n", Argv[1], Document.GetLastErrorLine(), Document.GetLastError().ToUtf8().c_str());
		return 1;
	}
	std::printf("<%s> with %d children, loaded on %d thread(s)\n", Document.GetRootNode()->GetTag().ToUtf8().c_str(),
		Document.GetRootNode()->GetChildrenNodes().Num(), Document.GetLastLoadThreads());
	return 0;
}
