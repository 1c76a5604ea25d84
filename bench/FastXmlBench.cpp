// Throughput of the streaming parser against peer parsers and two limits, on the same generated
// documents held in memory in each parser's native encoding (UTF-16 for FFastXml, UTF-8 for the
// peers). In-place parsers get a fresh copy of the document for every iteration; the copy is made
// with the timer paused. Times are the process's CPU time. After the runs a table gives characters
// per second and the ratios of FFastXml to each peer and limit, all measured in this one run.

#include "BenchDocuments.h"
#include "CoreMinimal.h"
#include "FastXml.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>
#include <pugixml.hpp>
#include <rapidxml/rapidxml.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
	using BenchDocuments::EKind;

	struct FDocument
	{
		std::string Utf8;
		std::u16string Utf16;
	};

	const FDocument& GetDocument(EKind Kind, size_t Megabytes)
	{
		static std::map<std::pair<int, size_t>, std::unique_ptr<FDocument>> Cache;
		std::unique_ptr<FDocument>& Slot = Cache[{static_cast<int>(Kind), Megabytes}];
		if (!Slot)
		{
			Slot = std::make_unique<FDocument>();
			Slot->Utf8 = BenchDocuments::Generate(Kind, Megabytes << 20, 7);
			Slot->Utf16 = BenchDocuments::ToUtf16(Slot->Utf8);
		}
		return *Slot;
	}

	void SetCounters(benchmark::State& State, const FDocument& Doc)
	{
		State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Doc.Utf8.size()));
		State.counters["chars/s"] = benchmark::Counter(static_cast<double>(Doc.Utf16.size()) * static_cast<double>(State.iterations()),
			benchmark::Counter::kIsRate);
	}

	// ---- FFastXml ----

	class FNullHandler : public IFastXmlCallback
	{
	public:
		bool OnXmlDeclaration(const char16_t*, int32) override { return true; }
		bool OnElement(const char16_t*, const char16_t*, int32) override { return true; }
		bool OnAttribute(const char16_t*, const char16_t*) override { return true; }
		bool OnElementClose(const char16_t*) override { return true; }
		bool OnComment(const char16_t*) override { return true; }
	};

	void BM_FastXml(benchmark::State& State, EKind Kind, size_t Megabytes)
	{
		const FDocument& Doc = GetDocument(Kind, Megabytes);
		std::vector<char16_t> Buffer(Doc.Utf16.size() + 1);
		FNullHandler Handler;
		for (auto _ : State)
		{
			State.PauseTiming();
			std::memcpy(Buffer.data(), Doc.Utf16.data(), (Doc.Utf16.size() + 1) * sizeof(char16_t));
			State.ResumeTiming();
			FText Message;
			int32 Line = 0;
			const bool bOk = FFastXml::ParseXmlFile(&Handler, nullptr, Buffer.data(), nullptr, false, false, Message, Line);
			if (!bOk)
			{
				State.SkipWithError("FFastXml failed");
				break;
			}
		}
		SetCounters(State, Doc);
	}

	// ---- Peers ----

	void BM_RapidXml(benchmark::State& State, EKind Kind, size_t Megabytes)
	{
		const FDocument& Doc = GetDocument(Kind, Megabytes);
		std::vector<char> Buffer(Doc.Utf8.size() + 1);
		for (auto _ : State)
		{
			State.PauseTiming();
			std::memcpy(Buffer.data(), Doc.Utf8.c_str(), Doc.Utf8.size() + 1);
			State.ResumeTiming();
			rapidxml::xml_document<> Parsed;
			Parsed.parse<0>(Buffer.data());
			benchmark::DoNotOptimize(Parsed.first_node());
		}
		SetCounters(State, Doc);
	}

	void BM_Pugixml(benchmark::State& State, EKind Kind, size_t Megabytes)
	{
		const FDocument& Doc = GetDocument(Kind, Megabytes);
		std::vector<char> Buffer(Doc.Utf8.size());
		for (auto _ : State)
		{
			State.PauseTiming();
			std::memcpy(Buffer.data(), Doc.Utf8.data(), Doc.Utf8.size());
			State.ResumeTiming();
			pugi::xml_document Parsed;
			const pugi::xml_parse_result Result = Parsed.load_buffer_inplace(Buffer.data(), Buffer.size());
			if (!Result)
			{
				State.SkipWithError("pugixml failed");
				break;
			}
		}
		SetCounters(State, Doc);
	}

	void XMLCALL ExpatStart(void*, const XML_Char*, const XML_Char**) {}
	void XMLCALL ExpatEnd(void*, const XML_Char*) {}
	void XMLCALL ExpatText(void*, const XML_Char*, int) {}
	void XMLCALL ExpatComment(void*, const XML_Char*) {}

	void BM_Expat(benchmark::State& State, EKind Kind, size_t Megabytes)
	{
		const FDocument& Doc = GetDocument(Kind, Megabytes);
		for (auto _ : State)
		{
			XML_Parser Parser = XML_ParserCreate(nullptr);
			XML_SetElementHandler(Parser, ExpatStart, ExpatEnd);
			XML_SetCharacterDataHandler(Parser, ExpatText);
			XML_SetCommentHandler(Parser, ExpatComment);
			const XML_Status Status = XML_Parse(Parser, Doc.Utf8.data(), static_cast<int>(Doc.Utf8.size()), 1);
			XML_ParserFree(Parser);
			if (Status != XML_STATUS_OK)
			{
				State.SkipWithError("expat failed");
				break;
			}
		}
		SetCounters(State, Doc);
	}

	void LibxmlStart(void*, const xmlChar*, const xmlChar**) {}
	void LibxmlEnd(void*, const xmlChar*) {}
	void LibxmlText(void*, const xmlChar*, int) {}
	void LibxmlComment(void*, const xmlChar*) {}

	void BM_Libxml2Sax(benchmark::State& State, EKind Kind, size_t Megabytes)
	{
		const FDocument& Doc = GetDocument(Kind, Megabytes);
		xmlSAXHandler Handler;
		std::memset(&Handler, 0, sizeof(Handler));
		Handler.startElement = LibxmlStart;
		Handler.endElement = LibxmlEnd;
		Handler.characters = LibxmlText;
		Handler.comment = LibxmlComment;
		for (auto _ : State)
		{
			const int Result = xmlSAXUserParseMemory(&Handler, nullptr, Doc.Utf8.data(), static_cast<int>(Doc.Utf8.size()));
			if (Result != 0)
			{
				State.SkipWithError("libxml2 failed");
				break;
			}
		}
		SetCounters(State, Doc);
	}

	// ---- Limits ----

	// One scalar pass counting "<" code units, kept scalar so it stands for a plain one-pass loop.
#if defined(__clang__)
	size_t CountLessThan(const char16_t* Text, size_t Count)
	{
		size_t Found = 0;
#pragma clang loop vectorize(disable) interleave(disable)
		for (size_t Index = 0; Index < Count; ++Index)
		{
			Found += Text[Index] == u'<';
		}
		return Found;
	}
#else
	__attribute__((optimize("no-tree-vectorize"), noinline)) size_t CountLessThan(const char16_t* Text, size_t Count)
	{
		size_t Found = 0;
		for (size_t Index = 0; Index < Count; ++Index)
		{
			Found += Text[Index] == u'<';
		}
		return Found;
	}
#endif

	void BM_ScalarLessThanCount(benchmark::State& State, EKind Kind, size_t Megabytes)
	{
		const FDocument& Doc = GetDocument(Kind, Megabytes);
		for (auto _ : State)
		{
			benchmark::DoNotOptimize(CountLessThan(Doc.Utf16.data(), Doc.Utf16.size()));
		}
		SetCounters(State, Doc);
	}

	void BM_Memcpy(benchmark::State& State, EKind Kind, size_t Megabytes)
	{
		const FDocument& Doc = GetDocument(Kind, Megabytes);
		std::vector<char16_t> Buffer(Doc.Utf16.size() + 1);
		for (auto _ : State)
		{
			std::memcpy(Buffer.data(), Doc.Utf16.data(), Doc.Utf16.size() * sizeof(char16_t));
			benchmark::ClobberMemory();
		}
		SetCounters(State, Doc);
	}

	// ---- Registration and the ratio table ----

	struct FParser
	{
		const char* Name;
		void (*Function)(benchmark::State&, EKind, size_t);
	};

	const FParser Parsers[] = {
		{"FastXml", BM_FastXml},
		{"RapidXmlInSitu", BM_RapidXml},
		{"PugixmlInPlace", BM_Pugixml},
		{"Expat", BM_Expat},
		{"Libxml2Sax", BM_Libxml2Sax},
		{"ScalarLessThanCount", BM_ScalarLessThanCount},
		{"Memcpy", BM_Memcpy},
	};

	struct FDocumentShape
	{
		EKind Kind;
		size_t Megabytes;
	};

	std::string Key(const char* Parser, const FDocumentShape& Shape)
	{
		return std::string(Parser) + "/" + BenchDocuments::KindName(Shape.Kind) + "/" + std::to_string(Shape.Megabytes) + "MB";
	}

	// Keeps CPU seconds per iteration of every run for the table (CPU time, not wall time: on a shared
	// machine it leaves out the time the process waited for a core).
	class FRatioReporter : public benchmark::ConsoleReporter
	{
	public:
		void ReportRuns(const std::vector<Run>& Runs) override
		{
			ConsoleReporter::ReportRuns(Runs);
			for (const Run& Result : Runs)
			{
				if (Result.run_type == Run::RT_Iteration && !Result.error_occurred && Result.iterations > 0)
				{
					Seconds[Result.benchmark_name()] = Result.cpu_accumulated_time / static_cast<double>(Result.iterations);
				}
			}
		}
		std::map<std::string, double> Seconds;
	};
}

int main(int Argc, char** Argv)
{
	std::vector<FDocumentShape> Shapes = {
		{EKind::Mixed, 50},
		{EKind::AttributeHeavy, 50},
		{EKind::TextHeavy, 50},
		{EKind::Mixed, 1},
		{EKind::AttributeHeavy, 1},
		{EKind::TextHeavy, 1},
		{EKind::Mixed, 100},
	};
	for (const FDocumentShape& Shape : Shapes)
	{
		for (const FParser& Parser : Parsers)
		{
			benchmark::RegisterBenchmark(Key(Parser.Name, Shape).c_str(), Parser.Function, Shape.Kind, Shape.Megabytes)->Unit(benchmark::kMillisecond);
		}
	}
	benchmark::Initialize(&Argc, Argv);
	FRatioReporter Reporter;
	benchmark::RunSpecifiedBenchmarks(&Reporter);

	std::printf("\n%-22s %12s %10s | FastXml throughput ratio to each (>1: FastXml faster)\n", "document", "FastXml", "MB/s UTF-8");
	std::printf("%-22s %12s %10s |", "", "Mchars/s", "");
	for (const FParser& Parser : Parsers)
	{
		if (std::strcmp(Parser.Name, "FastXml") != 0)
		{
			std::printf(" %19s", Parser.Name);
		}
	}
	std::printf("\n");
	for (const FDocumentShape& Shape : Shapes)
	{
		const auto Own = Reporter.Seconds.find(Key("FastXml", Shape));
		if (Own == Reporter.Seconds.end())
		{
			continue;
		}
		const FDocument& Doc = GetDocument(Shape.Kind, Shape.Megabytes);
		const std::string Name = std::string(BenchDocuments::KindName(Shape.Kind)) + "/" + std::to_string(Shape.Megabytes) + "MB";
		std::printf("%-22s %12.0f %10.0f |", Name.c_str(), static_cast<double>(Doc.Utf16.size()) / Own->second / 1e6,
			static_cast<double>(Doc.Utf8.size()) / Own->second / 1e6);
		for (const FParser& Parser : Parsers)
		{
			if (std::strcmp(Parser.Name, "FastXml") == 0)
			{
				continue;
			}
			const auto Peer = Reporter.Seconds.find(Key(Parser.Name, Shape));
			if (Peer == Reporter.Seconds.end())
			{
				std::printf(" %19s", "-");
			}
			else
			{
				std::printf(" %18.2fx", Peer->second / Own->second);
			}
		}
		std::printf("\n");
	}
	return 0;
}
