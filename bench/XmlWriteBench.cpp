// The document writer against tinyxml2 and pugixml on the same generated documents: rendering a
// loaded tree into memory, and saving it to a file.
//
//   Render: FXmlFile::WriteNodeHierarchy of the root into a fresh FString; tinyxml2 XMLPrinter;
//           pugixml xml_document::save into a fresh std::string.
//   Save:   FXmlFile::Save (render, UTF-8 encode, safe write: temporary file, fsync, rename, fsync
//           of the folder); tinyxml2 SaveFile; pugixml save_file (both write the file without fsync).
//
// Every figure is MB/s of the document's UTF-8 source, the best of the repetitions. Render is timed
// by CPU time; Save by wall-clock time (its fsync waits for the disk) and, beside it, by CPU time.
// After the run a summary prints the figures and the ratios to the peers measured in the same run.
//
//   XmlWriteBench --benchmark_repetitions=3        every document (50 MB and small ones of each shape)
//   XmlWriteBench --benchmark_filter=AttributeHeavy_50MB
//
// --profile=KIND,MEGABYTES loads one generated document and saves it once with FXmlFile::Save, for an
// instruction count of the save that shared-machine noise does not move:
//   valgrind --tool=callgrind --toggle-collect='FXmlFile::Save*' XmlWriteBench --profile=Mixed,4
//
// The peers allocate through the C++ library's operator new here, not through the module's
// replacement (see bench/CMakeLists.txt); the summary counts their allocations that reached FMemory.

#include "BenchDocuments.h"

#include "CoreMinimal.h"
#include "XmlFile.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <tinyxml2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
	using BenchDocuments::FDocumentShape;

	const FDocumentShape DocumentSpecs[] = {
		{"Mixed_4KB", BenchDocuments::EKind::Mixed, 4 * 1024},
		{"Mixed_64KB", BenchDocuments::EKind::Mixed, 64 * 1024},
		{"AttributeHeavy_64KB", BenchDocuments::EKind::AttributeHeavy, 64 * 1024},
		{"TextHeavy_64KB", BenchDocuments::EKind::TextHeavy, 64 * 1024},
		{"Mixed_50MB", BenchDocuments::EKind::Mixed, 50u << 20},
		{"AttributeHeavy_50MB", BenchDocuments::EKind::AttributeHeavy, 50u << 20},
		{"TextHeavy_50MB", BenchDocuments::EKind::TextHeavy, 50u << 20},
	};

	std::filesystem::path ScratchFolder()
	{
		static const std::filesystem::path Folder = [] {
			std::filesystem::path Path = std::filesystem::temp_directory_path() / ("XmlWriteBench-" + std::to_string(getpid()));
			std::filesystem::create_directories(Path);
			return Path;
		}();
		return Folder;
	}

	// One generated document, loaded by each of the three libraries. Only the document in use is kept,
	// so the 50 MB trees do not pile up.
	struct FDocument
	{
		std::string Name;
		size_t Utf8Bytes = 0;
		FXmlFile File;
		tinyxml2::XMLDocument Tiny;
		pugi::xml_document Pugi;
	};

	// The UTF-8 size of every document generated so far, for the summary.
	std::map<std::string, size_t>& DocumentBytes()
	{
		static std::map<std::string, size_t> Bytes;
		return Bytes;
	}

	FDocument& GetDocument(const FDocumentShape& Shape)
	{
		static std::unique_ptr<FDocument> Current;
		if (!Current || Current->Name != Shape.Name)
		{
			Current.reset();
			Current = std::make_unique<FDocument>();
			const std::string Utf8 = BenchDocuments::Generate(Shape.Kind, Shape.Bytes, 7);
			const std::u16string Utf16 = BenchDocuments::ToUtf16(Utf8);
			Current->Name = Shape.Name;
			Current->Utf8Bytes = Utf8.size();
			DocumentBytes()[Shape.Name] = Utf8.size();
			Current->File.LoadFile(FString(static_cast<int32>(Utf16.size()), Utf16.data()), EConstructMethod::FromBuffer);
			Current->Tiny.Parse(Utf8.data(), Utf8.size());
			Current->Pugi.load_buffer(Utf8.data(), Utf8.size());
			if (!Current->File.IsValid() || Current->Tiny.Error() || !Current->Pugi.first_child())
			{
				std::fprintf(stderr, "%s: a library could not load the document\n", Shape.Name);
				std::exit(1);
			}
		}
		return *Current;
	}

	void SetBytes(benchmark::State& State, const FDocument& Document)
	{
		State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Document.Utf8Bytes));
	}

	void RenderFXmlFile(benchmark::State& State, const FDocumentShape* Shape)
	{
		FDocument& Document = GetDocument(*Shape);
		for (auto _ : State)
		{
			FString Output;
			FXmlFile::WriteNodeHierarchy(*Document.File.GetRootNode(), FString(), Output);
			benchmark::DoNotOptimize(*Output);
		}
		SetBytes(State, Document);
	}

	void RenderTinyxml2Printer(benchmark::State& State, const FDocumentShape* Shape)
	{
		FDocument& Document = GetDocument(*Shape);
		for (auto _ : State)
		{
			tinyxml2::XMLPrinter Printer;
			Document.Tiny.Print(&Printer);
			benchmark::DoNotOptimize(Printer.CStr());
		}
		SetBytes(State, Document);
	}

	class FStringWriter final : public pugi::xml_writer
	{
	public:
		void write(const void* Data, size_t Size) override { Text.append(static_cast<const char*>(Data), Size); }
		std::string Text;
	};

	void RenderPugixmlSave(benchmark::State& State, const FDocumentShape* Shape)
	{
		FDocument& Document = GetDocument(*Shape);
		for (auto _ : State)
		{
			FStringWriter Writer;
			Document.Pugi.save(Writer, "\t");
			benchmark::DoNotOptimize(Writer.Text.data());
		}
		SetBytes(State, Document);
	}

	void SaveFXmlFile(benchmark::State& State, const FDocumentShape* Shape)
	{
		FDocument& Document = GetDocument(*Shape);
		const FString Path = FString::FromUtf8((ScratchFolder() / "saved-fxmlfile.xml").string());
		for (auto _ : State)
		{
			if (!Document.File.Save(Path))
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
		const std::string Path = (ScratchFolder() / "saved-tinyxml2.xml").string();
		for (auto _ : State)
		{
			if (Document.Tiny.SaveFile(Path.c_str()) != tinyxml2::XML_SUCCESS)
			{
				State.SkipWithError("save failed");
				break;
			}
		}
		SetBytes(State, Document);
	}

	void SavePugixmlSaveFile(benchmark::State& State, const FDocumentShape* Shape)
	{
		FDocument& Document = GetDocument(*Shape);
		const std::string Path = (ScratchFolder() / "saved-pugixml.xml").string();
		for (auto _ : State)
		{
			if (!Document.Pugi.save_file(Path.c_str(), "\t"))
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
		const char* Writer;
		void (*Function)(benchmark::State&, const FDocumentShape*);
	};

	const FCase Cases[] = {
		{"Render", "FXmlFile_WriteNodeHierarchy", RenderFXmlFile},
		{"Render", "tinyxml2_XMLPrinter", RenderTinyxml2Printer},
		{"Render", "pugixml_save", RenderPugixmlSave},
		{"Save", "FXmlFile_Save", SaveFXmlFile},
		{"Save", "tinyxml2_SaveFile", SaveTinyxml2SaveFile},
		{"Save", "pugixml_save_file", SavePugixmlSaveFile},
	};

	std::string CaseName(const FCase& Case, const FDocumentShape& Shape)
	{
		return std::string(Case.Group) + "/" + Case.Writer + "/" + Shape.Name;
	}

	// Keeps the best wall-clock and CPU time per iteration of every benchmark over its repetitions,
	// and reports as the console does.
	class FSummaryReporter final : public benchmark::ConsoleReporter
	{
	public:
		struct FBest
		{
			double RealSeconds = 0;
			double CpuSeconds = 0;
		};

		void ReportRuns(const std::vector<Run>& Runs) override
		{
			for (const Run& Result : Runs)
			{
				if (Result.error_occurred || Result.run_type != Run::RT_Iteration || Result.iterations <= 0)
				{
					continue;
				}
				FBest& Best = ByName[Result.run_name.function_name];
				const double Iterations = static_cast<double>(Result.iterations);
				const double Real = Result.real_accumulated_time / Iterations;
				const double Cpu = Result.cpu_accumulated_time / Iterations;
				Best.RealSeconds = Best.RealSeconds == 0 || Real < Best.RealSeconds ? Real : Best.RealSeconds;
				Best.CpuSeconds = Best.CpuSeconds == 0 || Cpu < Best.CpuSeconds ? Cpu : Best.CpuSeconds;
			}
			ConsoleReporter::ReportRuns(Runs);
		}

		const FBest* Find(const std::string& Name) const
		{
			const auto Found = ByName.find(Name);
			return Found == ByName.end() ? nullptr : &Found->second;
		}

	private:
		std::map<std::string, FBest> ByName;
	};

	// Counts the FMemory allocations made while installed.
	class FAllocationCounter final : public IMemoryObserver
	{
	public:
		FAllocationCounter()
			: Previous(FMemory::GetObserver())
		{
			FMemory::SetObserver(this);
		}
		~FAllocationCounter() override { FMemory::SetObserver(Previous); }

		void OnMalloc(void*, SIZE_T, uint32) override { ++Count; }
		void OnRealloc(void*, void*, SIZE_T, uint32) override { ++Count; }
		void OnFree(void*) override {}

		std::atomic<int64_t> Count{0};

	private:
		IMemoryObserver* Previous;
	};

	// How many allocations of one tinyxml2 render of a small document went through FMemory: 0 when
	// the peers use the C++ library's allocator, as intended.
	int64_t PeerAllocationsThroughFMemory()
	{
		tinyxml2::XMLDocument Xml;
		Xml.Parse("<r><a k=\"v\">text</a></r>");
		FAllocationCounter Counter;
		{
			tinyxml2::XMLPrinter Printer;
			Xml.Print(&Printer);
			std::string Copy(4096, 'x');
			benchmark::DoNotOptimize(Copy.data());
		}
		return Counter.Count;
	}

	void PrintSummary(const FSummaryReporter& Reporter)
	{
		std::map<std::string, size_t>& Bytes = DocumentBytes();
		auto Speed = [&](const char* Group, const char* Writer, const FDocumentShape& Shape, bool bCpu) {
			const FSummaryReporter::FBest* Best = Reporter.Find(std::string(Group) + "/" + Writer + "/" + Shape.Name);
			const double Seconds = Best ? (bCpu ? Best->CpuSeconds : Best->RealSeconds) : 0.0;
			return Seconds > 0 ? static_cast<double>(Bytes[Shape.Name]) / Seconds / 1.0e6 : 0.0;
		};
		auto Ratio = [](double A, double B) {
			return B > 0 ? A / B : 0.0;
		};

		std::printf("\nSummary: MB/s of UTF-8 source, best of the repetitions; x = ratio to the peer in this run\n");
		std::printf("%-20s | %8s %8s %8s %6s %6s | %8s %8s %8s %6s %6s | %8s %8s %8s %6s %6s\n", "document", "Render", "tx2Print", "pugiSave", "x tx2",
			"x pugi", "Save", "tx2Save", "pugiFile", "x tx2", "x pugi", "SaveCPU", "tx2CPU", "pugiCPU", "x tx2", "x pugi");
		for (const FDocumentShape& Shape : DocumentSpecs)
		{
			const double Render = Speed("Render", "FXmlFile_WriteNodeHierarchy", Shape, true);
			const double Printer = Speed("Render", "tinyxml2_XMLPrinter", Shape, true);
			const double PugiRender = Speed("Render", "pugixml_save", Shape, true);
			const double Save = Speed("Save", "FXmlFile_Save", Shape, false);
			const double TinySave = Speed("Save", "tinyxml2_SaveFile", Shape, false);
			const double PugiSave = Speed("Save", "pugixml_save_file", Shape, false);
			const double SaveCpu = Speed("Save", "FXmlFile_Save", Shape, true);
			const double TinySaveCpu = Speed("Save", "tinyxml2_SaveFile", Shape, true);
			const double PugiSaveCpu = Speed("Save", "pugixml_save_file", Shape, true);
			if (Render == 0 && Printer == 0 && PugiRender == 0 && Save == 0 && TinySave == 0 && PugiSave == 0)
			{
				continue;
			}
			std::printf("%-20s | %8.1f %8.1f %8.1f %6.2f %6.2f | %8.1f %8.1f %8.1f %6.2f %6.2f | %8.1f %8.1f %8.1f %6.2f %6.2f\n", Shape.Name, Render, Printer,
				PugiRender, Ratio(Render, Printer), Ratio(Render, PugiRender), Save, TinySave, PugiSave, Ratio(Save, TinySave), Ratio(Save, PugiSave), SaveCpu,
				TinySaveCpu, PugiSaveCpu, Ratio(SaveCpu, TinySaveCpu), Ratio(SaveCpu, PugiSaveCpu));
		}
		std::printf("Render: CPU time. Save: wall-clock time; SaveCPU: the same saves by CPU time. FXmlFile_Save flushes the file and its folder\n"
					"to disk; the peers do not. Peer allocations through FMemory (expected 0): %lld\n",
			static_cast<long long>(PeerAllocationsThroughFMemory()));
	}
}

namespace
{
	// --profile=KIND,MEGABYTES: one save of one document; 0 when it saved.
	int Profile(const std::string& Request)
	{
		const size_t Comma = Request.find(',');
		const std::string KindName = Request.substr(0, Comma);
		const size_t Megabytes = Comma == std::string::npos ? 0 : std::strtoul(Request.substr(Comma + 1).c_str(), nullptr, 10);
		const BenchDocuments::EKind Kinds[] = {BenchDocuments::EKind::Mixed, BenchDocuments::EKind::AttributeHeavy, BenchDocuments::EKind::TextHeavy};
		const BenchDocuments::EKind* Kind = nullptr;
		for (const BenchDocuments::EKind& Candidate : Kinds)
		{
			Kind = KindName == BenchDocuments::KindName(Candidate) ? &Candidate : Kind;
		}
		if (Kind == nullptr || Megabytes == 0)
		{
			std::fprintf(stderr, "--profile=KIND,MEGABYTES: KIND Mixed, AttributeHeavy or TextHeavy\n");
			return 2;
		}
		static const std::string Name = KindName + "_profile";
		static const FDocumentShape Shape{Name.c_str(), *Kind, Megabytes << 20};
		FDocument& Document = GetDocument(Shape);
		const bool bSaved = Document.File.Save(FString::FromUtf8((ScratchFolder() / "profile.xml").string()));
		std::printf("%s: %zu bytes of UTF-8, %s\n", Request.c_str(), Document.Utf8Bytes, bSaved ? "saved" : "not saved");
		std::error_code Ignored;
		std::filesystem::remove_all(ScratchFolder(), Ignored);
		return bSaved ? 0 : 1;
	}
}

int main(int argc, char** argv)
{
	for (int Index = 1; Index < argc; ++Index)
	{
		const std::string Argument = argv[Index];
		if (Argument.rfind("--profile=", 0) == 0)
		{
			return Profile(Argument.substr(10));
		}
	}

	for (const FDocumentShape& Shape : DocumentSpecs)
	{
		const bool bLarge = Shape.Bytes >= (10u << 20);
		for (const FCase& Case : Cases)
		{
			benchmark::internal::Benchmark* Registered = benchmark::RegisterBenchmark(CaseName(Case, Shape).c_str(), Case.Function, &Shape);
			Registered->Unit(benchmark::kMillisecond);
			if (std::string(Case.Group) == "Save")
			{
				Registered->UseRealTime();
			}
			if (bLarge)
			{
				Registered->Iterations(5);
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
