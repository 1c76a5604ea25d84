// FXmlFile's load on several threads (FXmlLoadOptions::MaxThreads) against its serial load, in one
// process, on the generated documents of XmlFileBench: the scaling from 1 to 15 threads on 10 and
// 100 MB mixed and attribute-heavy files, small documents with 4 threads against 1 (they stay below
// the threshold and load serially), and the peak memory of a 4-thread load. The peers' loads of the
// same documents run in XmlPeerBench; bench/parallel-scaling.py runs both, prints the table and
// writes bench/parallel-scaling.svg.
//
// Every speed is MB/s of the document's UTF-8 source over wall-clock time (the calling thread's CPU
// time would leave out its waits on the other threads); threads:1 is the serial load. Each load's
// time includes the destruction of its tree, as the peers' does.
//   XmlParallelBench --benchmark_filter='^Parallel/FromFile/Mixed_100MB/' --benchmark_repetitions=3
//   XmlParallelBench --benchmark_filter='^Memory/' (peak of live bytes during the load, as a multiple of the file's size)
//   XmlParallelBench --benchmark_filter='^Paired/' (small documents: median of the paired ratios, MaxThreads 4 / 1)

#include "BenchDocumentModel.h"
#include "BenchDocuments.h"

#include "CoreMinimal.h"
#include "XmlFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <unistd.h>

namespace
{
	using BenchDocuments::EKind;
	using BenchDocuments::FDocumentShape;

	using BenchDocumentModel::FDocument;
	using BenchDocumentModel::FPeakMemoryObserver;

	std::filesystem::path ScratchFolder()
	{
		return BenchDocumentModel::ScratchFolder("XmlParallelBench");
	}

	FDocument& GetDocument(const FDocumentShape& Shape)
	{
		return BenchDocumentModel::GetDocument("XmlParallelBench", Shape);
	}

	struct FCase
	{
		FDocumentShape Shape;
		EConstructMethod::Type Method;
		int32 Threads;
	};

	void Load(benchmark::State& State, const FCase* Case)
	{
		FDocument& Document = GetDocument(Case->Shape);
		const FString Source = Case->Method == EConstructMethod::FromFile ? FString::FromUtf8(Document.Path) : Document.Text;
		FXmlLoadOptions Options;
		Options.MaxThreads = Case->Threads;
		int32 Used = 0;
		for (auto _ : State)
		{
			FXmlFile File;
			if (!File.LoadFile(Source, Case->Method, Options))
			{
				State.SkipWithError("load failed");
				break;
			}
			Used = File.GetLastLoadThreads();
			benchmark::DoNotOptimize(File.GetRootNode());
		}
		State.counters["used"] = Used;
		State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Document.Utf8.size()));
	}

	// One observed load: its peak of live bytes as a multiple of the file's size.
	void Memory(benchmark::State& State, const FCase* Case)
	{
		FDocument& Document = GetDocument(Case->Shape);
		const FString Path = FString::FromUtf8(Document.Path);
		FXmlLoadOptions Options;
		Options.MaxThreads = Case->Threads;
		for (auto _ : State)
		{
			FPeakMemoryObserver Observer;
			FXmlFile File;
			if (!File.LoadFile(Path, EConstructMethod::FromFile, Options))
			{
				State.SkipWithError("load failed");
				break;
			}
			State.counters["PeakMemX"] = static_cast<double>(Observer.PeakBytes()) / static_cast<double>(Document.Utf8.size());
		}
	}

	// A small document's load with MaxThreads 1 and 4 in turns, each timed on its own, the order
	// swapped every iteration: both sides see the same state of the machine, so the median of the
	// iterations' ratios (threads 4 / threads 1) shows a real difference rather than a busy spell.
	void Paired(benchmark::State& State, const FCase* Case)
	{
		FDocument& Document = GetDocument(Case->Shape);
		const FString Source = Case->Method == EConstructMethod::FromFile ? FString::FromUtf8(Document.Path) : Document.Text;
		FXmlLoadOptions Options[2];
		Options[0].MaxThreads = 1;
		Options[1].MaxThreads = Case->Threads;
		std::vector<double> Ratios;
		double Seconds[2] = {0, 0};
		int32 Used = 0;
		bool bSwap = false;
		for (auto _ : State)
		{
			double Side[2] = {0, 0};
			for (int32 Turn = 0; Turn < 2; ++Turn)
			{
				const int32 Which = bSwap ? 1 - Turn : Turn;
				const auto Begin = std::chrono::steady_clock::now();
				{
					FXmlFile File;
					if (!File.LoadFile(Source, Case->Method, Options[Which]))
					{
						State.SkipWithError("load failed");
						return;
					}
					if (Which == 1)
					{
						Used = File.GetLastLoadThreads();
					}
					benchmark::DoNotOptimize(File.GetRootNode());
				}
				Side[Which] = std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
			}
			bSwap = !bSwap;
			Seconds[0] += Side[0];
			Seconds[1] += Side[1];
			Ratios.push_back(Side[1] / Side[0]);
			State.SetIterationTime(Side[0] + Side[1]);
		}
		if (Ratios.empty())
		{
			return;
		}
		std::nth_element(Ratios.begin(), Ratios.begin() + Ratios.size() / 2, Ratios.end());
		const double Iterations = static_cast<double>(State.iterations());
		State.counters["ratio"] = Ratios[Ratios.size() / 2];
		State.counters["ms1"] = Seconds[0] / Iterations * 1e3;
		State.counters["ms4"] = Seconds[1] / Iterations * 1e3;
		State.counters["used"] = Used;
	}

	std::string Name(const char* Group, const FCase& Case)
	{
		return std::string(Group) + "/" + (Case.Method == EConstructMethod::FromFile ? "FromFile/" : "FromBuffer/") + Case.Shape.Name + "/threads:" +
			std::to_string(Case.Threads);
	}
}

int main(int argc, char** argv)
{
	static std::vector<FCase> Cases;
	const FDocumentShape Large[] = {
		{"Mixed_10MB", EKind::Mixed, 10u << 20},
		{"AttributeHeavy_10MB", EKind::AttributeHeavy, 10u << 20},
		{"Mixed_100MB", EKind::Mixed, 100u << 20},
		{"AttributeHeavy_100MB", EKind::AttributeHeavy, 100u << 20},
	};
	for (const FDocumentShape& Shape : Large)
	{
		for (int32 Threads = 1; Threads <= 15; ++Threads)
		{
			Cases.push_back({Shape, EConstructMethod::FromFile, Threads});
		}
	}
	// Under the threshold (1 MiB) and just over it.
	const FDocumentShape Small[] = {
		{"Mixed_4KB", EKind::Mixed, 4 * 1024},
		{"Mixed_64KB", EKind::Mixed, 64 * 1024},
		{"AttributeHeavy_64KB", EKind::AttributeHeavy, 64 * 1024},
		{"TextHeavy_64KB", EKind::TextHeavy, 64 * 1024},
		{"Mixed_512KB", EKind::Mixed, 512 * 1024},
		{"Mixed_1000KB", EKind::Mixed, 1000 * 1024},
		{"Mixed_2MB", EKind::Mixed, 2u << 20},
	};
	const size_t LoadCases = Cases.size();
	for (const FDocumentShape& Shape : Small)
	{
		for (const EConstructMethod::Type Method : {EConstructMethod::FromFile, EConstructMethod::FromBuffer})
		{
			Cases.push_back({Shape, Method, 4});
		}
	}
	const size_t PairedCases = Cases.size();
	for (const FDocumentShape& Shape : Large)
	{
		for (const int32 Threads : {1, 4, 8})
		{
			Cases.push_back({Shape, EConstructMethod::FromFile, Threads});
		}
	}
	for (size_t Index = 0; Index < Cases.size(); ++Index)
	{
		const FCase& Case = Cases[Index];
		benchmark::internal::Benchmark* Registered = nullptr;
		if (Index < LoadCases)
		{
			Registered = benchmark::RegisterBenchmark(Name("Parallel", Case).c_str(), Load, &Case);
			Registered->UseRealTime()->Iterations(Case.Shape.Bytes >= (100u << 20) ? 3 : 10);
		}
		else if (Index < PairedCases)
		{
			// A pair's name carries the document and method; its threads are those of the second side.
			Registered = benchmark::RegisterBenchmark(Name("Paired", Case).c_str(), Paired, &Case);
			Registered->UseManualTime()->MinTime(Case.Shape.Bytes >= (512u << 10) ? 2.0 : 1.0);
		}
		else
		{
			Registered = benchmark::RegisterBenchmark(Name("Memory", Case).c_str(), Memory, &Case);
			Registered->Iterations(1);
		}
		Registered->Unit(benchmark::kMillisecond);
	}

	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
	{
		return 1;
	}
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	std::error_code Ignored;
	std::filesystem::remove_all(ScratchFolder(), Ignored);
	return 0;
}
