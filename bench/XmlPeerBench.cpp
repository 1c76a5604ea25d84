// The peer document parsers' loads on the documents that XmlFileBench loads with FXmlFile. This
// process links neither the module nor the host runtime, so the peers allocate with the C library's
// allocator, as they would in their own programs. scripts/bench-document.sh runs both programs and
// prints the ratios.

#include "BenchDocuments.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <tinyxml2.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

namespace
{
	using BenchDocuments::FDocumentShape;

	// Times tinyxml2 and pugixml loading the same generated XML, once from a file and once from
	// memory. main registers every case for every shape in LoadShapes, and the library later calls
	// the load functions, which fetch their document before the timed loop starts. Documents are
	// built on first use and cached by shape name, so the cases of one shape share one text and
	// one file. The files live in a per-process scratch folder that has to last until the
	// benchmarks have run.
	struct FDocument
	{
		std::string Utf8;
		std::string Path;
	};

	std::filesystem::path ScratchFolder()
	{
		static const std::filesystem::path Folder = [] {
			std::filesystem::path Path = std::filesystem::temp_directory_path() / ("XmlPeerBench-" + std::to_string(getpid()));
			std::filesystem::create_directories(Path);
			return Path;
		}();
		return Folder;
	}

	// The name alone is the key: two shapes with the same name would share the first one's text
	// and file.
	FDocument& GetDocument(const FDocumentShape& Shape)
	{
		static std::map<std::string, std::unique_ptr<FDocument>> Documents;
		std::unique_ptr<FDocument>& Slot = Documents[Shape.Name];
		if (!Slot)
		{
			Slot = std::make_unique<FDocument>();
			Slot->Utf8 = BenchDocuments::Generate(Shape.Kind, Shape.Bytes, 7);
			Slot->Path = (ScratchFolder() / (std::string(Shape.Name) + ".xml")).string();
			// The temporary stream is closed at the end of this statement, so the file is complete
			// before a load opens it. Binary mode keeps its bytes equal to Utf8, whose size
			// SetBytes counts for file loads too.
			std::ofstream(Slot->Path, std::ios::binary).write(Slot->Utf8.data(), static_cast<std::streamsize>(Slot->Utf8.size()));
		}
		return *Slot;
	}

	void SetBytes(benchmark::State& State, const FDocument& Document)
	{
		State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Document.Utf8.size()));
	}

	void LoadTinyxml2LoadFile(benchmark::State& State, const FDocumentShape* Shape)
	{
		FDocument& Document = GetDocument(*Shape);
		for (auto _ : State)
		{
			// Constructed inside the loop, so each iteration fills an empty tree, and freeing that
			// tree is timed as well.
			tinyxml2::XMLDocument Xml;
			if (Xml.LoadFile(Document.Path.c_str()) != tinyxml2::XML_SUCCESS)
			{
				State.SkipWithError("load failed");
				break;
			}
			benchmark::DoNotOptimize(Xml.RootElement());
		}
		SetBytes(State, Document);
	}

	void LoadTinyxml2Parse(benchmark::State& State, const FDocumentShape* Shape)
	{
		FDocument& Document = GetDocument(*Shape);
		for (auto _ : State)
		{
			tinyxml2::XMLDocument Xml;
			if (Xml.Parse(Document.Utf8.data(), Document.Utf8.size()) != tinyxml2::XML_SUCCESS)
			{
				State.SkipWithError("parse failed");
				break;
			}
			benchmark::DoNotOptimize(Xml.RootElement());
		}
		SetBytes(State, Document);
	}

	void LoadPugixmlLoadFile(benchmark::State& State, const FDocumentShape* Shape)
	{
		FDocument& Document = GetDocument(*Shape);
		for (auto _ : State)
		{
			pugi::xml_document Xml;
			if (!Xml.load_file(Document.Path.c_str()))
			{
				State.SkipWithError("load failed");
				break;
			}
			benchmark::DoNotOptimize(Xml.first_child());
		}
		SetBytes(State, Document);
	}

	void LoadPugixmlLoadBuffer(benchmark::State& State, const FDocumentShape* Shape)
	{
		FDocument& Document = GetDocument(*Shape);
		for (auto _ : State)
		{
			// load_buffer parses a private copy, which leaves the cached Utf8 intact for the next
			// iteration.
			pugi::xml_document Xml;
			if (!Xml.load_buffer(Document.Utf8.data(), Document.Utf8.size()))
			{
				State.SkipWithError("load failed");
				break;
			}
			benchmark::DoNotOptimize(Xml.first_child());
		}
		SetBytes(State, Document);
	}

	struct FCase
	{
		const char* Reader;
		void (*Function)(benchmark::State&, const FDocumentShape*);
	};

	const FCase Cases[] = {
		{"tinyxml2_LoadFile", LoadTinyxml2LoadFile},
		{"tinyxml2_Parse", LoadTinyxml2Parse},
		{"pugixml_load_file", LoadPugixmlLoadFile},
		{"pugixml_load_buffer", LoadPugixmlLoadBuffer},
	};
}

int main(int argc, char** argv)
{
	for (const FDocumentShape& Shape : BenchDocuments::LoadShapes)
	{
		for (const FCase& Case : Cases)
		{
			// The address of Shape is kept until the run, so the loop must bind by reference, not
			// to a copy.
			benchmark::internal::Benchmark* Registered =
				benchmark::RegisterBenchmark((std::string("Load/") + Case.Reader + "/" + Shape.Name).c_str(), Case.Function, &Shape);
			Registered->Unit(benchmark::kMillisecond);
			if (Shape.Bytes >= (10u << 20))
			{
				// From 50 MiB (52428800 bytes) 3 iterations, from 10 MiB 5; below that the library
				// chooses the count.
				Registered->Iterations(Shape.Bytes >= (50u << 20) ? 3 : 5);
			}
		}
	}

	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
	{
		return 1;
	}
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();

	std::error_code Ignored;
	// With the error code, a failed removal neither throws nor changes the exit status.
	std::filesystem::remove_all(ScratchFolder(), Ignored);
	return 0;
}
