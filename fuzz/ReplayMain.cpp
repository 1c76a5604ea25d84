// Runs a fuzz target's entry over files without libFuzzer: each argument is a file, or a folder whose
// regular files are replayed in name order. A missing folder replays nothing.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* Argc, char*** Argv);

static bool ReplayFile(const std::filesystem::path& Path)
{
	std::ifstream In(Path, std::ios::binary);
	if (!In)
	{
		std::fprintf(stderr, "cannot read %s\n", Path.c_str());
		return false;
	}
	std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
	// Copy into an exactly sized block so that the sanitizers see any read past the input.
	std::vector<uint8_t> Exact(Bytes.begin(), Bytes.end());
	Exact.shrink_to_fit();
	LLVMFuzzerTestOneInput(Exact.empty() ? nullptr : Exact.data(), Exact.size());
	return true;
}

int main(int Argc, char** Argv)
{
	if (LLVMFuzzerInitialize)
	{
		LLVMFuzzerInitialize(&Argc, &Argv);
	}
	size_t Replayed = 0;
	bool bOk = true;
	for (int I = 1; I < Argc; ++I)
	{
		const std::filesystem::path Arg(Argv[I]);
		std::error_code Error;
		if (std::filesystem::is_directory(Arg, Error))
		{
			std::vector<std::filesystem::path> Files;
			for (const auto& Entry : std::filesystem::directory_iterator(Arg, Error))
			{
				if (Entry.is_regular_file())
				{
					Files.push_back(Entry.path());
				}
			}
			std::sort(Files.begin(), Files.end());
			for (const auto& File : Files)
			{
				bOk = ReplayFile(File) && bOk;
				++Replayed;
			}
		}
		else if (std::filesystem::is_regular_file(Arg, Error))
		{
			bOk = ReplayFile(Arg) && bOk;
			++Replayed;
		}
	}
	std::printf("replayed %zu inputs\n", Replayed);
	return bOk ? 0 : 1;
}
