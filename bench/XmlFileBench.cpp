// FXmlFile load, clear, render and save on generated documents; render and save against tinyxml2 in
// the same process. The peers' loads run in XmlPeerBench, a process without this library's
// replacement operator new (here tinyxml2's allocations would go through the host allocator);
// scripts/bench-document.sh runs both and prints the table with the ratios.
//
// Every speed is MB/s of the document's UTF-8 source. The Memory cases load once with the host
// allocator observed and report, as multiples of the UTF-8 input size, the peak of live bytes during
// the load (usable block sizes, beyond what was live before) and the live bytes of the finished tree,
// and the allocator calls (allocations and reallocations) per MB of input.
//
//   XmlFileBench                         all documents (1, 10, 50, 100 MB and small ones)
//   XmlFileBench --benchmark_filter=50MB only the ~50 MB documents
//   XmlFileBench --benchmark_filter=TextRuns --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//                                        the time per run of text added to one element's content, for
//                                        4 Ki to 4 Mi runs (flat when the content grows geometrically)
//
// --profile=KIND,MEGABYTES,METHOD loads one generated document once (METHOD FromFile or FromBuffer)
// and exits, for an instruction count of the load:
//   valgrind --tool=callgrind --toggle-collect='FXmlFile::LoadFile*' XmlFileBench --profile=TextHeavy,4,FromBuffer
// The same load is then destroyed, so --toggle-collect='FXmlFile::Clear*' counts a Clear.
//
// --breakdown=KIND,MEGABYTES loads one generated document from its file and prints the finished tree's
// bytes by kind of block (tag and content strings, attribute arrays, names and values, child arrays)
// in usable block sizes; the nodes' bytes are the rest of the live bytes (the "blocks" column counts
// the nodes themselves):
//   XmlFileBench --breakdown=Mixed,50

#include "BenchDocumentModel.h"
#include "BenchDocuments.h"

#include "CoreMinimal.h"
#include "XmlFile.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
	using BenchDocuments::FDocumentShape;

	using BenchDocumentModel::FDocument;
	using BenchDocumentModel::FPeakMemoryObserver;

	std::filesystem::path ScratchFolder()
	{
		return BenchDocumentModel::ScratchFolder("XmlFileBench");
	}

	FDocument& GetDocument(const FDocumentShape& Shape)
	{
		return BenchDocumentModel::GetDocument("XmlFileBench", Shape);
	}

	void SetBytes(benchmark::State& State, const FDocument& Document)
	{
		State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Document.Utf8.size()));
	}

	// One observed load: its peak and its finished tree as multiples of the UTF-8 input size (the
	// source text itself is live before the load starts and is not counted), and its allocator calls
	// per MB of input.
	void MeasureLoadMemory(benchmark::State& State, const FDocumentShape& Shape, EConstructMethod::Type Method)
	{
		FDocument& Document = GetDocument(Shape);
		const FString Source = Method == EConstructMethod::FromFile ? FString::FromUtf8(Document.Path) : Document.Text;
		const double InputBytes = static_cast<double>(Document.Utf8.size());
		for (auto _ : State)
		{
			FPeakMemoryObserver Observer;
			FXmlFile File(Source, Method);
			if (!File.IsValid())
			{
				State.SkipWithError("load failed");
				break;
			}
			State.counters["PeakMemX"] = static_cast<double>(Observer.PeakBytes()) / InputBytes;
			State.counters["TreeMemX"] = static_cast<double>(Observer.LiveBytes()) / InputBytes;
			State.counters["AllocsPerMB"] = static_cast<double>(Observer.Calls()) / (InputBytes / 1.0e6);
		}
	}

	void MemoryFXmlFileFromFile(benchmark::State& State, const FDocumentShape* Shape)
	{
		MeasureLoadMemory(State, *Shape, EConstructMethod::FromFile);
	}

	void MemoryFXmlFileFromBuffer(benchmark::State& State, const FDocumentShape* Shape)
	{
		MeasureLoadMemory(State, *Shape, EConstructMethod::FromBuffer);
	}

	// Clear of a loaded document; each load is outside the timing.
	void ClearFXmlFile(benchmark::State& State, const FDocumentShape* Shape)
	{
		FDocument& Document = GetDocument(*Shape);
		for (auto _ : State)
		{
			State.PauseTiming();
			FXmlFile File(Document.Text, EConstructMethod::FromBuffer);
			State.ResumeTiming();
			File.Clear();
			benchmark::DoNotOptimize(File.GetRootNode());
		}
		SetBytes(State, Document);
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
		{"Clear", "FXmlFile_Clear", ClearFXmlFile},
		{"Memory", "FXmlFile_FromFile", MemoryFXmlFileFromFile},
		{"Memory", "FXmlFile_FromBuffer", MemoryFXmlFileFromBuffer},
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
				std::map<std::string, double>& Figures = ByName[Result.run_name.function_name];
				for (const auto& [Name, Counter] : Result.counters)
				{
					Figures[Name] = Name == "bytes_per_second" ? Counter.value / 1.0e6 : Counter.value;
				}
			}
			ConsoleReporter::ReportRuns(Runs);
		}

		// A counter of a case, or 0 when the case did not run.
		double Get(const char* Group, const char* Reader, const FDocumentShape& Shape, const char* Counter) const
		{
			const auto Found = ByName.find(std::string(Group) + "/" + Reader + "/" + Shape.Name);
			if (Found == ByName.end())
			{
				return 0.0;
			}
			const auto Value = Found->second.find(Counter);
			return Value == Found->second.end() ? 0.0 : Value->second;
		}

		std::map<std::string, std::map<std::string, double>> ByName;
	};

	void PrintSummary(const FSummaryReporter& Reporter)
	{
		auto Ratio = [](double A, double B) {
			return B > 0 ? A / B : 0.0;
		};
		std::printf("\nSummary: MB/s of UTF-8 input; memory as multiples of the input; render and save ratios to tinyxml2 in this process\n");
		std::printf("%-20s %9s %9s %9s | %6s %6s %6s %8s | %9s %9s %7s | %9s %9s %7s\n", "document", "FromFile", "FromBuf", "Clear", "peakF", "peakB", "tree",
			"allocs/MB", "Render", "tx2 Print", "x tx2", "Save", "tx2 Save", "x tx2");
		for (const FDocumentShape& Shape : BenchDocuments::LoadShapes)
		{
			const double FromFile = Reporter.Get("Load", "FXmlFile_FromFile", Shape, "bytes_per_second");
			const double FromBuffer = Reporter.Get("Load", "FXmlFile_FromBuffer", Shape, "bytes_per_second");
			const double Clear = Reporter.Get("Clear", "FXmlFile_Clear", Shape, "bytes_per_second");
			const double PeakFile = Reporter.Get("Memory", "FXmlFile_FromFile", Shape, "PeakMemX");
			const double PeakBuffer = Reporter.Get("Memory", "FXmlFile_FromBuffer", Shape, "PeakMemX");
			const double Tree = Reporter.Get("Memory", "FXmlFile_FromFile", Shape, "TreeMemX");
			const double Allocs = Reporter.Get("Memory", "FXmlFile_FromFile", Shape, "AllocsPerMB");
			const double Render = Reporter.Get("Render", "FXmlFile_WriteNodeHierarchy", Shape, "bytes_per_second");
			const double Printer = Reporter.Get("Render", "tinyxml2_XMLPrinter", Shape, "bytes_per_second");
			const double Save = Reporter.Get("Save", "FXmlFile_Save", Shape, "bytes_per_second");
			const double TinySave = Reporter.Get("Save", "tinyxml2_SaveFile", Shape, "bytes_per_second");
			if (FromFile == 0 && FromBuffer == 0 && Clear == 0 && PeakFile == 0 && Render == 0 && Save == 0)
			{
				continue;
			}
			std::printf("%-20s %9.1f %9.1f %9.1f | %6.2f %6.2f %6.2f %8.0f | %9.1f %9.1f %7.2f | %9.1f %9.1f %7.2f\n", Shape.Name, FromFile, FromBuffer, Clear,
				PeakFile, PeakBuffer, Tree, Allocs, Render, Printer, Ratio(Render, Printer), Save, TinySave, Ratio(Save, TinySave));
		}
		std::printf("peakF / peakB: high-water of live bytes during a FromFile / FromBuffer load; tree: live bytes of the loaded tree;\n"
					"allocs/MB: allocator calls of a FromFile load. Save flushes the file to disk before renaming it; SaveFile does not.\n");
	}
}

namespace
{
	// Counts reallocations.
	class FReallocObserver final : public IMemoryObserver
	{
	public:
		FReallocObserver() { FMemory::SetObserver(this); }
		~FReallocObserver() override { FMemory::SetObserver(nullptr); }

		void OnMalloc(void*, SIZE_T, uint32) override {}
		void OnRealloc(void*, void*, SIZE_T, uint32) override { ++Reallocs; }
		void OnFree(void*) override {}

		int64_t Reallocs = 0;
	};

	// A root holding N runs of text, one between each pair of children: "<r>" then N times "x<e/>", then
	// "</r>", on one line, loaded from the buffer. Each run is added to the root's content on its own,
	// so the time per run stays flat only if that content grows geometrically. Room is the content's
	// buffer in characters as a multiple of the characters it holds (with its terminator); Reallocs the
	// reallocations of one load per run.
	void LoadTextRuns(benchmark::State& State)
	{
		const int32 Runs = static_cast<int32>(State.range(0));
		FString Text(u"<r>");
		for (int32 Index = 0; Index < Runs; ++Index)
		{
			Text.Append(u"x<e/>");
		}
		Text.Append(u"</r>");
		double Room = 0.0;
		for (auto _ : State)
		{
			FXmlFile File(Text, EConstructMethod::FromBuffer);
			if (!File.IsValid() || File.GetRootNode()->GetContent().Len() != 2 * Runs - 1)
			{
				State.SkipWithError("the document did not load as expected");
				return;
			}
			FString& Content = const_cast<FString&>(File.GetRootNode()->GetContent());
			Room = static_cast<double>(Content.GetCharArray().Max()) / static_cast<double>(Content.Len() + 1);
		}
		int64_t Reallocs = 0;
		{
			FReallocObserver Observer;
			const FXmlFile File(Text, EConstructMethod::FromBuffer);
			Reallocs = Observer.Reallocs;
		}
		State.counters["PerRun"] = benchmark::Counter(static_cast<double>(Runs), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
		State.counters["Room"] = Room;
		State.counters["Reallocs"] = static_cast<double>(Reallocs) / static_cast<double>(Runs);
	}
}

namespace
{
	// --profile=KIND,MEGABYTES,METHOD: one load of one document; 0 when it loaded.
	int Profile(const std::string& Request)
	{
		const size_t First = Request.find(',');
		const size_t Second = First == std::string::npos ? std::string::npos : Request.find(',', First + 1);
		if (Second == std::string::npos)
		{
			std::fprintf(stderr, "--profile=KIND,MEGABYTES,METHOD\n");
			return 2;
		}
		const std::string KindName = Request.substr(0, First);
		const std::string Method = Request.substr(Second + 1);
		BenchDocuments::EKind Kind = BenchDocuments::EKind::Mixed;
		bool bKnown = false;
		for (const BenchDocuments::EKind Candidate : {BenchDocuments::EKind::Mixed, BenchDocuments::EKind::AttributeHeavy, BenchDocuments::EKind::TextHeavy})
		{
			if (KindName == BenchDocuments::KindName(Candidate))
			{
				Kind = Candidate;
				bKnown = true;
			}
		}
		const size_t Megabytes = std::strtoul(Request.substr(First + 1, Second - First - 1).c_str(), nullptr, 10);
		if (!bKnown || Megabytes == 0 || (Method != "FromFile" && Method != "FromBuffer"))
		{
			std::fprintf(stderr, "--profile=KIND,MEGABYTES,METHOD: KIND Mixed, AttributeHeavy or TextHeavy; METHOD FromFile or FromBuffer\n");
			return 2;
		}
		static const std::string Name = KindName + "_profile";
		const FDocumentShape Shape{Name.c_str(), Kind, Megabytes << 20};
		FDocument& Document = GetDocument(Shape);
		const bool bFromFile = Method == "FromFile";
		FXmlFile File;
		const bool bLoaded =
			File.LoadFile(bFromFile ? FString::FromUtf8(Document.Path) : Document.Text, bFromFile ? EConstructMethod::FromFile : EConstructMethod::FromBuffer);
		std::printf("%s: %zu bytes of UTF-8, %s, %s\n", Request.c_str(), Document.Utf8.size(), Method.c_str(), bLoaded ? "loaded" : "not loaded");
		std::error_code Ignored;
		std::filesystem::remove_all(ScratchFolder(), Ignored);
		return bLoaded ? 0 : 1;
	}
}

namespace
{
	// Usable bytes of the block behind an array (0 for none: an empty one owns nothing), or the bytes
	// its elements take in the load's slabs when it borrows them there.
	template <typename T>
	SIZE_T BlockBytes(const TArray<T>& Array)
	{
		return Array.IsBorrowed() ? static_cast<SIZE_T>(Array.Num()) * sizeof(T) : FMemory::GetAllocSize(const_cast<T*>(Array.GetData()));
	}

	// --breakdown=KIND,MEGABYTES: loads one generated document from its file and prints the finished
	// tree's bytes by kind of block (usable sizes), as multiples of the UTF-8 input too.
	int Breakdown(const std::string& Request)
	{
		const size_t Comma = Request.find(',');
		const std::string KindName = Request.substr(0, Comma);
		BenchDocuments::EKind Kind = BenchDocuments::EKind::Mixed;
		bool bKnown = false;
		for (const BenchDocuments::EKind Candidate : {BenchDocuments::EKind::Mixed, BenchDocuments::EKind::AttributeHeavy, BenchDocuments::EKind::TextHeavy})
		{
			if (KindName == BenchDocuments::KindName(Candidate))
			{
				Kind = Candidate;
				bKnown = true;
			}
		}
		const size_t Megabytes = Comma == std::string::npos ? 0 : std::strtoul(Request.substr(Comma + 1).c_str(), nullptr, 10);
		if (!bKnown || Megabytes == 0)
		{
			std::fprintf(stderr, "--breakdown=KIND,MEGABYTES: KIND Mixed, AttributeHeavy or TextHeavy\n");
			return 2;
		}
		static const std::string Name = KindName + "_breakdown";
		const FDocumentShape Shape{Name.c_str(), Kind, Megabytes << 20};
		FDocument& Document = GetDocument(Shape);
		int64_t Live = 0;
		FXmlFile File;
		bool bLoaded = false;
		{
			FPeakMemoryObserver Observer;
			bLoaded = File.LoadFile(FString::FromUtf8(Document.Path), EConstructMethod::FromFile);
			Live = Observer.LiveBytes();
		}
		std::error_code Ignored;
		std::filesystem::remove_all(ScratchFolder(), Ignored);
		if (!bLoaded)
		{
			std::fprintf(stderr, "not loaded\n");
			return 1;
		}

		struct FKind
		{
			const char* Name;
			uint64_t Blocks = 0;
			uint64_t Bytes = 0;
			// The bytes of strings of at most 7 characters: what 16 bytes could hold inside the string itself.
			uint64_t ShortBytes = 0;
			// Bytes in the load's slabs, borrowed by the strings and arrays there (no block of their own).
			uint64_t SlabBytes = 0;
			void Add(SIZE_T Size, bool bBorrowed = false)
			{
				if (Size != 0)
				{
					Blocks += bBorrowed ? 0 : 1;
					Bytes += Size;
					SlabBytes += bBorrowed ? Size : 0;
				}
			}
			void Add(const FString& String)
			{
				// An inline string holds no block of its own; a borrowed one takes its characters in a slab.
				const TCHAR* Block = String.GetAllocation();
				const SIZE_T Size = String.IsBorrowed() ? (static_cast<SIZE_T>(String.Len()) + 1) * sizeof(TCHAR)
														: (Block != nullptr ? FMemory::GetAllocSize(const_cast<TCHAR*>(Block)) : 0);
				Add(Size, String.IsBorrowed());
				ShortBytes += String.Len() <= 7 ? Size : 0;
			}
		};
		FKind Nodes{"nodes"}, Tags{"tag strings"}, Contents{"content strings"}, AttributeArrays{"attribute arrays"},
			Names{"attribute names"}, Values{"attribute values"}, ChildArrays{"child arrays"};
		uint64_t NodeCount = 0, AttributeCount = 0;
		std::vector<const FXmlNode*> Pending{File.GetRootNode()};
		while (!Pending.empty())
		{
			const FXmlNode* Node = Pending.back();
			Pending.pop_back();
			++NodeCount;
			Tags.Add(Node->GetTag());
			Contents.Add(Node->GetContent());
			AttributeArrays.Add(BlockBytes(Node->GetAttributes()), Node->GetAttributes().IsBorrowed());
			for (const FXmlAttribute& Attribute : Node->GetAttributes())
			{
				++AttributeCount;
				Names.Add(Attribute.GetTag());
				Values.Add(Attribute.GetValue());
			}
			ChildArrays.Add(BlockBytes(Node->GetChildrenNodes()), Node->GetChildrenNodes().IsBorrowed());
			for (const FXmlNode* Child : Node->GetChildrenNodes())
			{
				Pending.push_back(Child);
			}
		}
		// Nodes live side by side in the pool's slabs: theirs are the live bytes that no string or array
		// holds (the room the byte slabs leave unused included).
		Nodes.Blocks = NodeCount;
		for (const FKind* Entry : {&Tags, &Contents, &AttributeArrays, &Names, &Values, &ChildArrays})
		{
			Live -= static_cast<int64_t>(Entry->Bytes);
		}
		Nodes.Bytes = static_cast<uint64_t>(Live);
		Live += static_cast<int64_t>(Tags.Bytes + Contents.Bytes + AttributeArrays.Bytes + Names.Bytes + Values.Bytes + ChildArrays.Bytes);
		const double Input = static_cast<double>(Document.Utf8.size());
		std::printf("%s: %zu bytes of UTF-8, %llu elements, %llu attributes; %lld live bytes after the load (%.3fx)\n", Request.c_str(),
			Document.Utf8.size(), static_cast<unsigned long long>(NodeCount), static_cast<unsigned long long>(AttributeCount),
			static_cast<long long>(Live), static_cast<double>(Live) / Input);
		std::printf("%-18s %10s %12s %7s %7s %12s %12s\n", "kind", "blocks", "bytes", "x input", "B/block", "<=7 chars", "in slabs");
		uint64_t TotalBlocks = 0, TotalBytes = 0, TotalShort = 0;
		for (const FKind* Entry : {&Nodes, &Tags, &Contents, &AttributeArrays, &Names, &Values, &ChildArrays})
		{
			TotalBlocks += Entry->Blocks;
			TotalBytes += Entry->Bytes;
			TotalShort += Entry->ShortBytes;
			std::printf("%-18s %10llu %12llu %7.3f %7.1f %12llu %12llu\n", Entry->Name, static_cast<unsigned long long>(Entry->Blocks),
				static_cast<unsigned long long>(Entry->Bytes), static_cast<double>(Entry->Bytes) / Input,
				Entry->Blocks ? static_cast<double>(Entry->Bytes - Entry->SlabBytes) / static_cast<double>(Entry->Blocks) : 0.0,
				static_cast<unsigned long long>(Entry->ShortBytes), static_cast<unsigned long long>(Entry->SlabBytes));
		}
		std::printf("%-18s %10llu %12llu %7.3f %7s %12llu\n", "total", static_cast<unsigned long long>(TotalBlocks), static_cast<unsigned long long>(TotalBytes),
			static_cast<double>(TotalBytes) / Input, "", static_cast<unsigned long long>(TotalShort));
		std::printf("<=7 chars: bytes of the strings of at most 7 characters, which a string could keep inline in its own 16 bytes;\n"
					"without them the tree would be %.3fx the input.\n", static_cast<double>(TotalBytes - TotalShort) / Input);
		return 0;
	}
}

int main(int argc, char** argv)
{
	for (int Index = 1; Index < argc; ++Index)
	{
		if (std::strncmp(argv[Index], "--profile=", 10) == 0)
		{
			return Profile(argv[Index] + 10);
		}
		if (std::strncmp(argv[Index], "--breakdown=", 12) == 0)
		{
			return Breakdown(argv[Index] + 12);
		}
	}
	for (const FDocumentShape& Shape : BenchDocuments::LoadShapes)
	{
		const bool bLarge = Shape.Bytes >= (10u << 20);
		for (const FCase& Case : Cases)
		{
			benchmark::internal::Benchmark* Registered = benchmark::RegisterBenchmark(CaseName(Case, Shape).c_str(), Case.Function, &Shape);
			Registered->Unit(benchmark::kMillisecond);
			if (std::string(Case.Group) == "Memory")
			{
				Registered->Iterations(1);
			}
			else if (bLarge)
			{
				Registered->Iterations(Shape.Bytes >= (50u << 20) ? 3 : 5);
			}
		}
	}

	benchmark::RegisterBenchmark("TextRuns", LoadTextRuns)->RangeMultiplier(4)->Range(4096, 4194304)->Unit(benchmark::kMillisecond);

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
