// FXmlFile load, render and save against tinyxml2 and pugixml on the same generated documents.
//
// Every figure is MB/s of the document's UTF-8 source. After the run a summary prints each
// reader's throughput, the ratios to tinyxml2 measured in the same run, and the peak memory of one
// FXmlFile load (the high-water mark of live host-allocator bytes, beyond what was live before,
// as a multiple of the UTF-8 input size).
//
//   XmlFileBench                         all documents (1, 10, 50, 100 MB and small ones)
//   XmlFileBench --benchmark_filter=50MB only the ~50 MB mixed document

#include "BenchDocuments.h"

#include "CoreMinimal.h"
#include "XmlFile.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <unistd.h>

namespace
{
	struct FDocumentShape
	{
		const char* Name;
		BenchDocuments::EKind Kind;
		size_t Bytes;
	};

	const FDocumentShape DocumentSpecs[] = {
		{"Mixed_4KB", BenchDocuments::EKind::Mixed, 4 * 1024},
		{"Mixed_64KB", BenchDocuments::EKind::Mixed, 64 * 1024},
		{"AttributeHeavy_64KB", BenchDocuments::EKind::AttributeHeavy, 64 * 1024},
		{"TextHeavy_64KB", BenchDocuments::EKind::TextHeavy, 64 * 1024},
		{"Mixed_1MB", BenchDocuments::EKind::Mixed, 1u << 20},
		{"Mixed_10MB", BenchDocuments::EKind::Mixed, 10u << 20},
		{"Mixed_50MB", BenchDocuments::EKind::Mixed, 50u << 20},
		{"Mixed_100MB", BenchDocuments::EKind::Mixed, 100u << 20},
	};

	// One generated document: its UTF-8 text, a file holding it, and its UTF-16 text for FromBuffer.
	struct FDocument
	{
		std::string Utf8;
		std::string Path;
		FString Text;
	};

	std::filesystem::path ScratchFolder()
	{
		static const std::filesystem::path Folder = []
		{
			std::filesystem::path Path = std::filesystem::temp_directory_path() / ("XmlFileBench-" + std::to_string(getpid()));
			std::filesystem::create_directories(Path);
			return Path;
		}();
		return Folder;
	}

	// Documents are made on first use and kept, so a filtered run generates only what it measures.
	FDocument& GetDocument(const FDocumentShape& Shape)
	{
		static std::map<std::string, std::unique_ptr<FDocument>> Documents;
		std::unique_ptr<FDocument>& Slot = Documents[Shape.Name];
		if (!Slot)
		{
			Slot = std::make_unique<FDocument>();
			Slot->Utf8 = BenchDocuments::Generate(Shape.Kind, Shape.Bytes, 7);
			Slot->Path = (ScratchFolder() / (std::string(Shape.Name) + ".xml")).string();
			std::ofstream(Slot->Path, std::ios::binary).write(Slot->Utf8.data(), static_cast<std::streamsize>(Slot->Utf8.size()));
			const std::u16string Utf16 = BenchDocuments::ToUtf16(Slot->Utf8);
			Slot->Text = FString(static_cast<int32>(Utf16.size()), Utf16.data());
		}
		return *Slot;
	}

	// Live bytes of the host allocator while installed, and their high-water mark. The table of
	// block sizes uses the C allocator directly so that observing never re-enters the allocator.
	template <typename T>
	struct TSystemAllocator
	{
		using value_type = T;
		TSystemAllocator() = default;
		template <typename U>
		TSystemAllocator(const TSystemAllocator<U>&)
		{
		}
		T* allocate(size_t Count) { return static_cast<T*>(std::malloc(Count * sizeof(T))); }
		void deallocate(T* Pointer, size_t) { std::free(Pointer); }
		template <typename U>
		bool operator==(const TSystemAllocator<U>&) const
		{
			return true;
		}
	};

	class FPeakMemoryObserver final : public IMemoryObserver
	{
	public:
		FPeakMemoryObserver() { FMemory::SetObserver(this); }
		~FPeakMemoryObserver() override { FMemory::SetObserver(nullptr); }

		int64_t PeakBytes() const { return Peak; }

		void OnMalloc(void* Result, SIZE_T Size, uint32) override { Add(Result, Size); }
		void OnRealloc(void* Original, void* Result, SIZE_T Size, uint32) override
		{
			Remove(Original);
			Add(Result, Size);
		}
		void OnFree(void* Original) override { Remove(Original); }

	private:
		void Add(void* Block, SIZE_T Size)
		{
			if (Block == nullptr)
			{
				return;
			}
			Sizes[Block] = Size;
			Live += static_cast<int64_t>(Size);
			Peak = Live > Peak ? Live : Peak;
		}

		void Remove(void* Block)
		{
			const auto Found = Block ? Sizes.find(Block) : Sizes.end();
			if (Found != Sizes.end())
			{
				Live -= static_cast<int64_t>(Found->second);
				Sizes.erase(Found);
			}
		}

		std::unordered_map<void*, SIZE_T, std::hash<void*>, std::equal_to<void*>, TSystemAllocator<std::pair<void* const, SIZE_T>>> Sizes;
		int64_t Live = 0;
		int64_t Peak = 0;
	};

	// Peak memory of one load as a multiple of the UTF-8 input size (the source text itself is
	// live before the load starts and is not counted).
	double PeakLoadMultiple(const FDocumentShape& Shape, EConstructMethod::Type Method)
	{
		FDocument& Document = GetDocument(Shape);
		const FString Source = Method == EConstructMethod::FromFile ? FString::FromUtf8(Document.Path) : Document.Text;
		FPeakMemoryObserver Observer;
		{
			FXmlFile File(Source, Method);
			if (!File.IsValid())
			{
				std::fprintf(stderr, "load failed: %s\n", File.GetLastError().ToUtf8().c_str());
			}
		}
		return static_cast<double>(Observer.PeakBytes()) / static_cast<double>(Document.Utf8.size());
	}

	void SetBytes(benchmark::State& State, const FDocument& Document)
	{
		State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Document.Utf8.size()));
	}

	void LoadFXmlFileFromFile(benchmark::State& State, const FDocumentShape* Shape)
	{
		FDocument& Document = GetDocument(*Shape);
		const FString Path = FString::FromUtf8(Document.Path);
		for (auto _ : State)
		{
			FXmlFile File(Path, EConstructMethod::FromFile);
			if (!File.IsValid())
			{
				State.SkipWithError("load failed");
				break;
			}
			benchmark::DoNotOptimize(File.GetRootNode());
		}
		SetBytes(State, Document);
		State.counters["PeakMemX"] = PeakLoadMultiple(*Shape, EConstructMethod::FromFile);
	}

	void LoadFXmlFileFromBuffer(benchmark::State& State, const FDocumentShape* Shape)
	{
		FDocument& Document = GetDocument(*Shape);
		for (auto _ : State)
		{
			FXmlFile File(Document.Text, EConstructMethod::FromBuffer);
			if (!File.IsValid())
			{
				State.SkipWithError("load failed");
				break;
			}
			benchmark::DoNotOptimize(File.GetRootNode());
		}
		SetBytes(State, Document);
		State.counters["PeakMemX"] = PeakLoadMultiple(*Shape, EConstructMethod::FromBuffer);
	}

	void LoadTinyxml2LoadFile(benchmark::State& State, const FDocumentShape* Shape)
	{
		FDocument& Document = GetDocument(*Shape);
		for (auto _ : State)
		{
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

	void RenderFXmlFile(benchmark::State& State, const FDocumentShape* Shape)
	{
		FDocument& Document = GetDocument(*Shape);
		FXmlFile File(Document.Text, EConstructMethod::FromBuffer);
		for (auto _ : State)
		{
			FString Output;
			FXmlFile::WriteNodeHierarchy(*File.GetRootNode(), FString(), Output);
			benchmark::DoNotOptimize(*Output);
		}
		SetBytes(State, Document);
	}

	void RenderTinyxml2Printer(benchmark::State& State, const FDocumentShape* Shape)
	{
		FDocument& Document = GetDocument(*Shape);
		tinyxml2::XMLDocument Xml;
		Xml.Parse(Document.Utf8.data(), Document.Utf8.size());
		for (auto _ : State)
		{
			tinyxml2::XMLPrinter Printer;
			Xml.Print(&Printer);
			benchmark::DoNotOptimize(Printer.CStr());
		}
		SetBytes(State, Document);
	}

	void SaveFXmlFile(benchmark::State& State, const FDocumentShape* Shape)
	{
		FDocument& Document = GetDocument(*Shape);
		FXmlFile File(Document.Text, EConstructMethod::FromBuffer);
		const FString Path = FString::FromUtf8((ScratchFolder() / "saved-fxmlfile.xml").string());
		for (auto _ : State)
		{
			if (!File.Save(Path))
			{
				State.SkipWithError("save failed");
				break;
			}
		}
		SetBytes(State, Document);
	}

	void SaveTinyxml2SaveFile(benchmark::State& State, const FDocumentShape* Shape)
	{
		FDocument& Document = GetDocument(*Shape);
		tinyxml2::XMLDocument Xml;
		Xml.Parse(Document.Utf8.data(), Document.Utf8.size());
		const std::string Path = (ScratchFolder() / "saved-tinyxml2.xml").string();
		for (auto _ : State)
		{
			if (Xml.SaveFile(Path.c_str()) != tinyxml2::XML_SUCCESS)
			{
				State.SkipWithError("save failed");
				break;
			}
		}
		SetBytes(State, Document);
	}

	struct FCase
	{
		const char* Group;
		const char* Reader;
		void (*Function)(benchmark::State&, const FDocumentShape*);
	};

	const FCase Cases[] = {
		{"Load", "FXmlFile_FromFile", LoadFXmlFileFromFile},
		{"Load", "FXmlFile_FromBuffer", LoadFXmlFileFromBuffer},
		{"Load", "tinyxml2_LoadFile", LoadTinyxml2LoadFile},
		{"Load", "tinyxml2_Parse", LoadTinyxml2Parse},
		{"Load", "pugixml_load_file", LoadPugixmlLoadFile},
		{"Load", "pugixml_load_buffer", LoadPugixmlLoadBuffer},
		{"Render", "FXmlFile_WriteNodeHierarchy", RenderFXmlFile},
		{"Render", "tinyxml2_XMLPrinter", RenderTinyxml2Printer},
		{"Save", "FXmlFile_Save", SaveFXmlFile},
		{"Save", "tinyxml2_SaveFile", SaveTinyxml2SaveFile},
	};

	std::string CaseName(const FCase& Case, const FDocumentShape& Shape)
	{
		return std::string(Case.Group) + "/" + Case.Reader + "/" + Shape.Name;
	}

	// Keeps every run's throughput and counters for the summary, and reports as the console does.
	class FSummaryReporter final : public benchmark::ConsoleReporter
	{
	public:
		void ReportRuns(const std::vector<Run>& Runs) override
		{
			for (const Run& Result : Runs)
			{
				if (Result.error_occurred || Result.run_type != Run::RT_Iteration)
				{
					continue;
				}
				FFigures& Figures = ByName[Result.run_name.function_name];
				const auto Bytes = Result.counters.find("bytes_per_second");
				if (Bytes != Result.counters.end())
				{
					Figures.MegabytesPerSecond = Bytes->second.value / 1.0e6;
				}
				const auto Peak = Result.counters.find("PeakMemX");
				if (Peak != Result.counters.end())
				{
					Figures.PeakMultiple = Peak->second.value;
				}
			}
			ConsoleReporter::ReportRuns(Runs);
		}

		struct FFigures
		{
			double MegabytesPerSecond = 0;
			double PeakMultiple = 0;
		};
		std::map<std::string, FFigures> ByName;
	};

	void PrintSummary(const FSummaryReporter& Reporter)
	{
		auto Figure = [&Reporter](const std::string& Name) -> const FSummaryReporter::FFigures*
		{
			const auto Found = Reporter.ByName.find(Name);
			return Found == Reporter.ByName.end() ? nullptr : &Found->second;
		};
		auto Speed = [&Figure](const char* Group, const char* Reader, const FDocumentShape& Shape)
		{
			const FSummaryReporter::FFigures* Found = Figure(std::string(Group) + "/" + Reader + "/" + Shape.Name);
			return Found ? Found->MegabytesPerSecond : 0.0;
		};
		auto Ratio = [](double A, double B) { return B > 0 ? A / B : 0.0; };

		std::printf("\nSummary: MB/s of UTF-8 input; ratios to tinyxml2 from this run; peak = load high-water bytes / input bytes\n");
		std::printf("%-20s %9s %9s %9s %9s %9s %9s %7s %7s | %9s %9s %7s | %9s %9s %7s | %6s %6s\n", "document", "FromFile", "FromBuf", "tx2 Load",
			"tx2 Parse", "pugi file", "pugi buf", "x tx2", "x tx2P", "Render", "tx2 Print", "x tx2", "Save", "tx2 Save", "x tx2", "peakF", "peakB");
		for (const FDocumentShape& Shape : DocumentSpecs)
		{
			const double FromFile = Speed("Load", "FXmlFile_FromFile", Shape);
			const double FromBuffer = Speed("Load", "FXmlFile_FromBuffer", Shape);
			const double TinyLoad = Speed("Load", "tinyxml2_LoadFile", Shape);
			const double TinyParse = Speed("Load", "tinyxml2_Parse", Shape);
			const double Render = Speed("Render", "FXmlFile_WriteNodeHierarchy", Shape);
			const double Printer = Speed("Render", "tinyxml2_XMLPrinter", Shape);
			const double Save = Speed("Save", "FXmlFile_Save", Shape);
			const double TinySave = Speed("Save", "tinyxml2_SaveFile", Shape);
			if (FromFile == 0 && FromBuffer == 0 && TinyLoad == 0 && Render == 0 && Save == 0)
			{
				continue;
			}
			const FSummaryReporter::FFigures* PeakFile = Figure(std::string("Load/FXmlFile_FromFile/") + Shape.Name);
			const FSummaryReporter::FFigures* PeakBuffer = Figure(std::string("Load/FXmlFile_FromBuffer/") + Shape.Name);
			std::printf("%-20s %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %7.2f %7.2f | %9.1f %9.1f %7.2f | %9.1f %9.1f %7.2f | %6.2f %6.2f\n", Shape.Name, FromFile,
				FromBuffer, TinyLoad, TinyParse, Speed("Load", "pugixml_load_file", Shape), Speed("Load", "pugixml_load_buffer", Shape), Ratio(FromFile, TinyLoad),
				Ratio(FromBuffer, TinyParse), Render, Printer, Ratio(Render, Printer), Save, TinySave, Ratio(Save, TinySave),
				PeakFile ? PeakFile->PeakMultiple : 0.0, PeakBuffer ? PeakBuffer->PeakMultiple : 0.0);
		}
		std::printf("x tx2: FXmlFile FromFile / tinyxml2 LoadFile (load), WriteNodeHierarchy / XMLPrinter (render), Save / SaveFile (save);\n"
					"x tx2P: FXmlFile FromBuffer / tinyxml2 Parse. Save flushes the file to disk before renaming it; SaveFile does not.\n");
	}
}

int main(int argc, char** argv)
{
	for (const FDocumentShape& Shape : DocumentSpecs)
	{
		const bool bLarge = Shape.Bytes >= (10u << 20);
		for (const FCase& Case : Cases)
		{
			benchmark::internal::Benchmark* Registered = benchmark::RegisterBenchmark(CaseName(Case, Shape).c_str(), Case.Function, &Shape);
			Registered->Unit(benchmark::kMillisecond);
			if (bLarge)
			{
				Registered->Iterations(Shape.Bytes >= (50u << 20) ? 3 : 5);
			}
		}
	}

	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
	{
		return 1;
	}
	FSummaryReporter Reporter;
	benchmark::RunSpecifiedBenchmarks(&Reporter);
	PrintSummary(Reporter);
	benchmark::Shutdown();

	std::error_code Ignored;
	std::filesystem::remove_all(ScratchFolder(), Ignored);
	return 0;
}
