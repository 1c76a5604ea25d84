// Throughput of the streaming parser against peer parsers and a limit, on the same generated
// documents held in memory in each parser's native encoding (UTF-16 for FFastXml, UTF-8 for the
// peers). In-place parsers get a fresh copy of the document for every iteration; the copy is made
// with the timer paused. Times are the process's CPU time.
//
// FFastXml runs once per scan path that this build has and this processor runs (the path the module
// chose at load is named in the table), and more on the default path: decoding the UTF-8 into a
// reused buffer and then scanning it (the fair match for peers that read UTF-8), by path from a file,
// and streamed from the file through its bounded window. A floor row replays the events that the
// document gives, with the same strings copied out once, through the same virtual calls, without
// parsing: what the calls alone cost. The file rows count the peak of the host allocator's live bytes
// during a parse (PeakMB). After the runs a table gives MB/s of UTF-8 source and the ratios of each
// FFastXml row to each peer and to an SSE2 search for "<", from the medians of the repetitions, all
// measured in this one run.
//
// --large=GIGABYTES adds one streamed run over a file of that size (the 50 MB mixed document written
// again and again; the file is deleted after the runs): mind the free space of TMPDIR.
//
// --profile=KIND,MEGABYTES,PATH scans one document once and exits, for an instruction count:
//   valgrind --tool=callgrind --branch-sim=yes --toggle-collect='*ScanMarkup*' FastXmlBench --profile=Mixed,4,Sse2

#include "BenchDocuments.h"
#include "CoreMinimal.h"
#include "FastXml.h"
#include "FastXmlFileText.h"
#include "FastXmlScanner.h"

#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <expat.h>
#include <libxml/parser.h>
#include <pugixml.hpp>
#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
	using BenchDocuments::EKind;
	namespace EScanPath = FastXmlScanner::EScanPath;

	struct FDocument
	{
		std::string Utf8;
		std::u16string Utf16;
		std::string Path; // the UTF-8 text as a file, for the by-path run
	};

	std::string TempFolder()
	{
		static std::string Folder;
		if (Folder.empty())
		{
			const char* Base = std::getenv("TMPDIR");
			std::string Template = std::string(Base != nullptr && Base[0] != 0 ? Base : "/tmp") + "/FastXmlBench.XXXXXX";
			std::vector<char> Name(Template.begin(), Template.end());
			Name.push_back(0);
			if (::mkdtemp(Name.data()) == nullptr)
			{
				std::perror("mkdtemp");
				std::exit(1);
			}
			Folder = Name.data();
		}
		return Folder;
	}

	std::vector<std::string>& WrittenFiles()
	{
		static std::vector<std::string> Files;
		return Files;
	}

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

	const std::string& GetDocumentFile(EKind Kind, size_t Megabytes)
	{
		FDocument& Doc = const_cast<FDocument&>(GetDocument(Kind, Megabytes));
		if (Doc.Path.empty())
		{
			Doc.Path = TempFolder() + "/" + BenchDocuments::KindName(Kind) + std::to_string(Megabytes) + ".xml";
			std::FILE* File = std::fopen(Doc.Path.c_str(), "wb");
			if (File == nullptr || std::fwrite(Doc.Utf8.data(), 1, Doc.Utf8.size(), File) != Doc.Utf8.size() || std::fclose(File) != 0)
			{
				std::perror("writing the document file");
				std::exit(1);
			}
			WrittenFiles().push_back(Doc.Path);
		}
		return Doc.Path;
	}

	void SetCounters(benchmark::State& State, const FDocument& Doc)
	{
		State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Doc.Utf8.size()));
		State.counters["chars/s"] =
			benchmark::Counter(static_cast<double>(Doc.Utf16.size()) * static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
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

	bool ScanBuffer(char16_t* Buffer, EScanPath::Type Path)
	{
		FNullHandler Handler;
		FText Message;
		int32 Line = 0;
		return FastXmlScanner::ParseXmlFile(&Handler, nullptr, Buffer, nullptr, false, false, Message, Line, Path);
	}

	// The peak of the host allocator's live bytes between Start and Stop.
	class FPeakMemory : public IMemoryObserver
	{
	public:
		void Start()
		{
			Live = 0;
			Peak = 0;
			Sizes.clear();
			FMemory::SetObserver(this);
		}
		double StopMegabytes()
		{
			FMemory::SetObserver(nullptr);
			return static_cast<double>(Peak) / (1 << 20);
		}
		// The table's own blocks come from the same allocator (the library replaces operator new):
		// those made while the table changes are not counted.
		void OnMalloc(void* Result, SIZE_T Size, uint32) override
		{
			FGuard Guard;
			if (Guard.bFirst)
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				Add(Result, Size);
			}
		}
		void OnRealloc(void* Original, void* Result, SIZE_T Size, uint32) override
		{
			FGuard Guard;
			if (Guard.bFirst)
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				Remove(Original);
				Add(Result, Size);
			}
		}
		void OnFree(void* Original) override
		{
			FGuard Guard;
			if (Guard.bFirst)
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				Remove(Original);
			}
		}

	private:
		struct FGuard
		{
			static inline thread_local bool bInside = false;
			const bool bFirst;
			FGuard()
				: bFirst(!bInside)
			{
				bInside = true;
			}
			~FGuard() { bInside = !bFirst; }
		};

		void Add(void* Block, SIZE_T Size)
		{
			if (Block != nullptr)
			{
				Sizes[Block] = Size;
				Live += Size;
				Peak = Live > Peak ? Live : Peak;
			}
		}
		void Remove(void* Block)
		{
			const auto Found = Sizes.find(Block);
			if (Found != Sizes.end())
			{
				Live -= Found->second;
				Sizes.erase(Found);
			}
		}

		std::mutex Mutex;
		std::unordered_map<void*, SIZE_T> Sizes;
		SIZE_T Live = 0;
		SIZE_T Peak = 0;
	};

	// Runs one parse of File under the observer (not timed) and records its peak as "PeakMB".
	template <typename FParse>
	void CountPeak(benchmark::State& State, FParse&& Parse)
	{
		static FPeakMemory Observer;
		Observer.Start();
		const bool bOk = Parse();
		const double Megabytes = Observer.StopMegabytes();
		State.counters["PeakMB"] = bOk ? Megabytes : -1;
	}

	// A caller's UTF-16 buffer, scanned on one path.
	void BM_FastXml(benchmark::State& State, EKind Kind, size_t Megabytes, EScanPath::Type Path)
	{
		const FDocument& Doc = GetDocument(Kind, Megabytes);
		std::vector<char16_t> Buffer(Doc.Utf16.size() + 1);
		for (auto _ : State)
		{
			State.PauseTiming();
			std::memcpy(Buffer.data(), Doc.Utf16.data(), (Doc.Utf16.size() + 1) * sizeof(char16_t));
			State.ResumeTiming();
			if (!ScanBuffer(Buffer.data(), Path))
			{
				State.SkipWithError("FFastXml failed");
				break;
			}
		}
		SetCounters(State, Doc);
	}

	// The UTF-8 text decoded by the host into a reused buffer, then scanned on the default path.
	void BM_FastXmlDecodeAndScan(benchmark::State& State, EKind Kind, size_t Megabytes)
	{
		const FDocument& Doc = GetDocument(Kind, Megabytes);
		TArray<TCHAR> Buffer;
		Buffer.Reserve(static_cast<int32>(Doc.Utf8.size() + 1));
		for (auto _ : State)
		{
			Buffer.Reset();
			FUtf::Utf8ToUtf16(reinterpret_cast<const uint8*>(Doc.Utf8.data()), static_cast<int64>(Doc.Utf8.size()), Buffer);
			Buffer.Add(0);
			if (!ScanBuffer(Buffer.GetData(), EScanPath::Default))
			{
				State.SkipWithError("FFastXml failed");
				break;
			}
		}
		SetCounters(State, Doc);
	}

	// ParseXmlFile by path: the file is read and decoded by the parser itself. With bScanBytes, the
	// internal byte scan: the file's bytes scanned as they are, only the strings handed decoded.
	void BM_FastXmlFromFile(benchmark::State& State, EKind Kind, size_t Megabytes, bool bScanBytes)
	{
		const FDocument& Doc = GetDocument(Kind, Megabytes);
		const std::string& Path8 = GetDocumentFile(Kind, Megabytes);
		const std::u16string Path(Path8.begin(), Path8.end());
		FNullHandler Handler;
		const auto Parse = [&] {
			FText Message;
			int32 Line = 0;
			if (bScanBytes)
			{
				return FastXmlScanner::ParseXmlFile(&Handler, Path.c_str(), nullptr, nullptr, false, false, Message, Line, EScanPath::Default, true);
			}
			return FFastXml::ParseXmlFile(&Handler, Path.c_str(), nullptr, nullptr, false, false, Message, Line);
		};
		for (auto _ : State)
		{
			if (!Parse())
			{
				State.SkipWithError("FFastXml failed");
				break;
			}
		}
		SetCounters(State, Doc);
		CountPeak(State, Parse);
	}

	// What every parse by path pays before it decodes or scans anything, so that the two readings
	// show how much of the by-path time is left to the scan: the file's bytes read from the page cache
	// in the by-path load's 256 KiB pieces into one reused buffer, and a fresh block for the text's
	// UTF-16 units (asked for in large pages, as the load asks) faulted in by one write per 4 KiB
	// page. The handed strings' pointers outlive their calls, so a parse by path holds that block
	// whole; a ready buffer's caller made it before the timing started.
	void BM_FastXmlFileFloor(benchmark::State& State, EKind Kind, size_t Megabytes)
	{
		const FDocument& Doc = GetDocument(Kind, Megabytes);
		const std::string& Path = GetDocumentFile(Kind, Megabytes);
		constexpr size_t Piece = 256 * 1024;
		std::vector<char> Buffer(Piece);
		for (auto _ : State)
		{
			const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
			struct stat Info;
			if (Fd < 0 || ::fstat(Fd, &Info) != 0)
			{
				State.SkipWithError("cannot open the document file");
				break;
			}
			const SIZE_T Room = (static_cast<SIZE_T>(Info.st_size) + 1) * sizeof(char16_t);
			char* Block = static_cast<char*>(FMemory::Malloc(Room));
			FastXmlScanner::AdviseLargePages(Block, Room);
			SIZE_T Done = 0;
			for (ssize_t Got; (Got = ::read(Fd, Buffer.data(), Piece)) > 0;)
			{
				// The pages of the room that this piece's units fill.
				const SIZE_T End = (Done + static_cast<SIZE_T>(Got)) * sizeof(char16_t);
				for (SIZE_T At = (Done * sizeof(char16_t) + 4095) & ~SIZE_T(4095); At < End; At += 4096)
				{
					Block[At] = Buffer[(At / sizeof(char16_t) - Done) % static_cast<SIZE_T>(Got)];
				}
				Done += static_cast<SIZE_T>(Got);
			}
			::close(Fd);
			benchmark::DoNotOptimize(Block);
			FMemory::Free(Block);
		}
		SetCounters(State, Doc);
	}

	// ParseXmlFileStreamed: the file read through the default window.
	void StreamFile(benchmark::State& State, const std::string& Path8, double Bytes, double Units)
	{
		const std::u16string Path(Path8.begin(), Path8.end());
		FNullHandler Handler;
		const auto Parse = [&] {
			FText Message;
			int64 Line = 0;
			return FFastXml::ParseXmlFileStreamed(&Handler, Path.c_str(), nullptr, Message, Line);
		};
		for (auto _ : State)
		{
			if (!Parse())
			{
				State.SkipWithError("FFastXml failed");
				break;
			}
		}
		State.SetBytesProcessed(static_cast<int64_t>(static_cast<double>(State.iterations()) * Bytes));
		State.counters["chars/s"] = benchmark::Counter(Units * static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
		CountPeak(State, Parse);
	}

	void BM_FastXmlStreamed(benchmark::State& State, EKind Kind, size_t Megabytes)
	{
		const FDocument& Doc = GetDocument(Kind, Megabytes);
		StreamFile(State, GetDocumentFile(Kind, Megabytes), static_cast<double>(Doc.Utf8.size()), static_cast<double>(Doc.Utf16.size()));
	}

	// The large file of --large: the 50 MB mixed document Copies times over.
	struct FLargeFile
	{
		std::string Path;
		size_t Copies = 0;
	};

	FLargeFile& GetLargeFile()
	{
		static FLargeFile File;
		return File;
	}

	void BM_FastXmlStreamedLarge(benchmark::State& State)
	{
		const FDocument& Doc = GetDocument(EKind::Mixed, 50);
		const FLargeFile& File = GetLargeFile();
		StreamFile(State, File.Path, static_cast<double>(Doc.Utf8.size() * File.Copies), static_cast<double>(Doc.Utf16.size() * File.Copies));
	}

	// ---- The floor of the calls ----

	// Records the events of a document once, with its strings copied out, so that the floor row can
	// make the same calls with the same strings again without parsing.
	class FRecordedEvents : public IFastXmlCallback
	{
	public:
		enum class EKindOfEvent : uint8
		{
			Declaration,
			Element,
			Attribute,
			Close,
			Comment,
		};
		struct FEvent
		{
			EKindOfEvent Kind;
			int32 Line;
			size_t First;  // offsets into Strings; SIZE_MAX for a null string
			size_t Second;
		};

		bool OnXmlDeclaration(const char16_t*, int32 Line) override { return Add(EKindOfEvent::Declaration, nullptr, nullptr, Line); }
		bool OnElement(const char16_t* Name, const char16_t* Data, int32 Line) override { return Add(EKindOfEvent::Element, Name, Data, Line); }
		bool OnAttribute(const char16_t* Name, const char16_t* Value) override { return Add(EKindOfEvent::Attribute, Name, Value, 0); }
		bool OnElementClose(const char16_t* Name) override { return Add(EKindOfEvent::Close, Name, nullptr, 0); }
		bool OnComment(const char16_t* Text) override { return Add(EKindOfEvent::Comment, Text, nullptr, 0); }

		// Makes every call of the recording on Handler; false as soon as one returns false.
		__attribute__((noinline)) bool Replay(IFastXmlCallback* Handler) const
		{
			const char16_t* const Base = Strings.data();
			const auto At = [Base](size_t Offset) { return Offset == SIZE_MAX ? nullptr : Base + Offset; };
			for (const FEvent& Event : Events)
			{
				bool bGoOn = true;
				switch (Event.Kind)
				{
				case EKindOfEvent::Declaration:
					bGoOn = Handler->OnXmlDeclaration(nullptr, Event.Line);
					break;
				case EKindOfEvent::Element:
					bGoOn = Handler->OnElement(At(Event.First), At(Event.Second), Event.Line);
					break;
				case EKindOfEvent::Attribute:
					bGoOn = Handler->OnAttribute(At(Event.First), At(Event.Second));
					break;
				case EKindOfEvent::Close:
					bGoOn = Handler->OnElementClose(At(Event.First));
					break;
				case EKindOfEvent::Comment:
					bGoOn = Handler->OnComment(At(Event.First));
					break;
				}
				if (!bGoOn)
				{
					return false;
				}
			}
			return true;
		}

		size_t Count() const { return Events.size(); }

	private:
		size_t Keep(const char16_t* Text)
		{
			if (Text == nullptr)
			{
				return SIZE_MAX;
			}
			const size_t Offset = Strings.size();
			for (; *Text != 0; ++Text)
			{
				Strings.push_back(*Text);
			}
			Strings.push_back(0);
			return Offset;
		}
		bool Add(EKindOfEvent Kind, const char16_t* First, const char16_t* Second, int32 Line)
		{
			Events.push_back(FEvent{Kind, Line, Keep(First), Keep(Second)});
			return true;
		}

		std::vector<FEvent> Events;
		std::u16string Strings;
	};

	void BM_FastXmlCallFloor(benchmark::State& State, EKind Kind, size_t Megabytes)
	{
		const FDocument& Doc = GetDocument(Kind, Megabytes);
		FRecordedEvents Recording;
		{
			std::u16string Buffer = Doc.Utf16;
			FText Message;
			int32 Line = 0;
			if (!FastXmlScanner::ParseXmlFile(&Recording, nullptr, Buffer.data(), nullptr, false, false, Message, Line, EScanPath::Default))
			{
				State.SkipWithError("FFastXml failed");
				return;
			}
		}
		FNullHandler Null;
		IFastXmlCallback* Handler = &Null;
		for (auto _ : State)
		{
			// The handler is opaque to the compiler, so every call stays a virtual call.
			benchmark::DoNotOptimize(Handler);
			if (!Recording.Replay(Handler))
			{
				State.SkipWithError("the replay stopped");
				break;
			}
		}
		SetCounters(State, Doc);
		State.counters["events"] = static_cast<double>(Recording.Count());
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

	// ---- The limit ----

	// Counts the "<" code units of the UTF-16 text with SSE2, 16 code units a step: the least work a
	// scan that looks at every code unit can do.
	__attribute__((noinline)) size_t CountLessThanSse2(const char16_t* Text, size_t Count)
	{
		const __m128i Lt = _mm_set1_epi16(u'<');
		size_t Found = 0;
		size_t Index = 0;
		for (; Index + 16 <= Count; Index += 16)
		{
			const __m128i A = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Text + Index)), Lt);
			const __m128i B = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Text + Index + 8)), Lt);
			Found += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(A, B)))));
		}
		for (; Index < Count; ++Index)
		{
			Found += Text[Index] == u'<';
		}
		return Found;
	}

	void BM_Sse2LessThanSearch(benchmark::State& State, EKind Kind, size_t Megabytes)
	{
		const FDocument& Doc = GetDocument(Kind, Megabytes);
		for (auto _ : State)
		{
			benchmark::DoNotOptimize(CountLessThanSse2(Doc.Utf16.data(), Doc.Utf16.size()));
		}
		SetCounters(State, Doc);
	}

	// ---- Registration and the ratio table ----

	struct FDocumentShape
	{
		EKind Kind;
		size_t Megabytes;
	};

	std::string ShapeName(const FDocumentShape& Shape)
	{
		return std::string(BenchDocuments::KindName(Shape.Kind)) + "/" + std::to_string(Shape.Megabytes) + "MB";
	}

	std::string Key(const std::string& Runner, const FDocumentShape& Shape)
	{
		return Runner + "/" + ShapeName(Shape);
	}

	// Keeps CPU seconds per iteration of every repetition of every run (CPU time, not wall time: on a
	// shared machine it leaves out the time the process waited for a core); the table takes the median
	// of each run's repetitions.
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
					Repetitions[Result.benchmark_name()].push_back(Result.cpu_accumulated_time / static_cast<double>(Result.iterations));
				}
			}
		}

		// The median seconds per iteration of each run (of an even count, the mean of the middle two).
		std::map<std::string, double> Medians() const
		{
			std::map<std::string, double> Out;
			for (const auto& [Name, Times] : Repetitions)
			{
				std::vector<double> Sorted = Times;
				std::sort(Sorted.begin(), Sorted.end());
				const size_t Middle = Sorted.size() / 2;
				Out[Name] = Sorted.size() % 2 == 1 ? Sorted[Middle] : (Sorted[Middle - 1] + Sorted[Middle]) / 2;
			}
			return Out;
		}

	private:
		std::map<std::string, std::vector<double>> Repetitions;
	};

	EKind KindFromName(const std::string& Name)
	{
		for (EKind Kind : {EKind::Mixed, EKind::AttributeHeavy, EKind::TextHeavy})
		{
			if (Name == BenchDocuments::KindName(Kind))
			{
				return Kind;
			}
		}
		std::fprintf(stderr, "unknown document kind %s\n", Name.c_str());
		std::exit(2);
	}

	// --profile=KIND,MEGABYTES,PATH: one scan of one document on one path.
	int RunProfile(const std::string& Request)
	{
		const size_t FirstComma = Request.find(',');
		const size_t SecondComma = Request.find(',', FirstComma + 1);
		if (FirstComma == std::string::npos || SecondComma == std::string::npos)
		{
			std::fprintf(stderr, "--profile=KIND,MEGABYTES,PATH\n");
			return 2;
		}
		const EKind Kind = KindFromName(Request.substr(0, FirstComma));
		const size_t Megabytes = std::stoul(Request.substr(FirstComma + 1, SecondComma - FirstComma - 1));
		const std::string PathName = Request.substr(SecondComma + 1);
		EScanPath::Type Path = EScanPath::Count;
		for (int32 Index = 0; Index < EScanPath::Count; ++Index)
		{
			if (PathName == FastXmlScanner::ScanPathName(static_cast<EScanPath::Type>(Index)))
			{
				Path = static_cast<EScanPath::Type>(Index);
			}
		}
		if (Path == EScanPath::Count || !FastXmlScanner::HasScanPath(Path))
		{
			std::fprintf(stderr, "scan path %s is not available here\n", PathName.c_str());
			return 2;
		}
		const FDocument& Doc = GetDocument(Kind, Megabytes);
		std::vector<char16_t> Buffer(Doc.Utf16.begin(), Doc.Utf16.end());
		Buffer.push_back(0);
		const bool bOk = ScanBuffer(Buffer.data(), Path);
		std::printf("%s %s: %zu code units, %zu bytes of UTF-8, path %s, %s\n", BenchDocuments::KindName(Kind), Request.c_str(), Doc.Utf16.size(), Doc.Utf8.size(),
			FastXmlScanner::ScanPathName(FastXmlScanner::ResolveScanPath(Path)), bOk ? "ok" : "FAILED");
		return bOk ? 0 : 1;
	}
}

int main(int Argc, char** Argv)
{
	size_t LargeGigabytes = 0;
	for (int Index = 1; Index < Argc; ++Index)
	{
		if (std::strncmp(Argv[Index], "--profile=", 10) == 0)
		{
			return RunProfile(Argv[Index] + 10);
		}
		if (std::strncmp(Argv[Index], "--large=", 8) == 0)
		{
			LargeGigabytes = std::stoul(Argv[Index] + 8);
			// Taken out of the arguments, which the benchmark library reads next.
			for (int Next = Index; Next + 1 < Argc; ++Next)
			{
				Argv[Next] = Argv[Next + 1];
			}
			--Argc;
			--Index;
		}
	}

	const std::vector<FDocumentShape> Shapes = {
		{EKind::Mixed, 50},
		{EKind::AttributeHeavy, 50},
		{EKind::TextHeavy, 50},
		{EKind::Mixed, 10},
		{EKind::Mixed, 1},
	};

	// FFastXml rows of the table: one per available path, then the decode and the file runs.
	std::vector<std::string> OwnRows;
	std::vector<EScanPath::Type> Paths;
	for (int32 Index = EScanPath::Scalar; Index < EScanPath::Count; ++Index)
	{
		const EScanPath::Type Path = static_cast<EScanPath::Type>(Index);
		if (FastXmlScanner::HasScanPath(Path) && FastXmlScanner::ResolveScanPath(Path) == Path)
		{
			Paths.push_back(Path);
		}
	}
	const char* const Chosen = FastXmlScanner::ScanPathName(FastXmlScanner::ResolveScanPath(EScanPath::Default));
	struct FPeer
	{
		const char* Name;
		void (*Function)(benchmark::State&, EKind, size_t);
	};
	const FPeer Peers[] = {
		{"RapidXmlInSitu", BM_RapidXml},
		{"PugixmlInPlace", BM_Pugixml},
		{"Expat", BM_Expat},
		{"Libxml2Sax", BM_Libxml2Sax},
		{"Sse2LessThanSearch", BM_Sse2LessThanSearch},
	};
	for (const FDocumentShape& Shape : Shapes)
	{
		for (EScanPath::Type Path : Paths)
		{
			const std::string Runner = std::string("FastXml/") + FastXmlScanner::ScanPathName(Path);
			benchmark::RegisterBenchmark(Key(Runner, Shape).c_str(), BM_FastXml, Shape.Kind, Shape.Megabytes, Path)->Unit(benchmark::kMillisecond);
		}
		benchmark::RegisterBenchmark(Key("FastXmlDecodeAndScan", Shape).c_str(), BM_FastXmlDecodeAndScan, Shape.Kind, Shape.Megabytes)
			->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark(Key("FastXmlFromFile", Shape).c_str(), BM_FastXmlFromFile, Shape.Kind, Shape.Megabytes, false)
			->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark(Key("FastXmlBytesFromFile", Shape).c_str(), BM_FastXmlFromFile, Shape.Kind, Shape.Megabytes, true)
			->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark(Key("FastXmlStreamed", Shape).c_str(), BM_FastXmlStreamed, Shape.Kind, Shape.Megabytes)->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark(Key("FastXmlCallFloor", Shape).c_str(), BM_FastXmlCallFloor, Shape.Kind, Shape.Megabytes)->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark(Key("FastXmlFileFloor", Shape).c_str(), BM_FastXmlFileFloor, Shape.Kind, Shape.Megabytes)->Unit(benchmark::kMillisecond);
		for (const FPeer& Peer : Peers)
		{
			benchmark::RegisterBenchmark(Key(Peer.Name, Shape).c_str(), Peer.Function, Shape.Kind, Shape.Megabytes)->Unit(benchmark::kMillisecond);
		}
	}
	for (EScanPath::Type Path : Paths)
	{
		OwnRows.push_back(std::string("FastXml/") + FastXmlScanner::ScanPathName(Path));
	}
	OwnRows.push_back("FastXmlDecodeAndScan");
	OwnRows.push_back("FastXmlFromFile");
	OwnRows.push_back("FastXmlBytesFromFile");
	OwnRows.push_back("FastXmlStreamed");
	OwnRows.push_back("FastXmlCallFloor");
	OwnRows.push_back("FastXmlFileFloor");

	// The large file, written before the runs.
	if (LargeGigabytes > 0)
	{
		const FDocument& Doc = GetDocument(EKind::Mixed, 50);
		FLargeFile& Large = GetLargeFile();
		Large.Copies = (LargeGigabytes << 30) / Doc.Utf8.size() + 1;
		Large.Path = TempFolder() + "/Large" + std::to_string(LargeGigabytes) + "GB.xml";
		std::FILE* File = std::fopen(Large.Path.c_str(), "wb");
		bool bWritten = File != nullptr;
		for (size_t Copy = 0; bWritten && Copy < Large.Copies; ++Copy)
		{
			bWritten = std::fwrite(Doc.Utf8.data(), 1, Doc.Utf8.size(), File) == Doc.Utf8.size();
		}
		if (File == nullptr || std::fclose(File) != 0 || !bWritten)
		{
			std::perror("writing the large file");
			std::remove(Large.Path.c_str());
			return 1;
		}
		WrittenFiles().push_back(Large.Path);
		const std::string Name = "FastXmlStreamed/Large/" + std::to_string(LargeGigabytes) + "GB";
		benchmark::RegisterBenchmark(Name.c_str(), BM_FastXmlStreamedLarge)->Unit(benchmark::kMillisecond)->Iterations(1);
	}

	benchmark::Initialize(&Argc, Argv);
	FRatioReporter Reporter;
	benchmark::RunSpecifiedBenchmarks(&Reporter);
	const std::map<std::string, double> Seconds = Reporter.Medians();
	for (const std::string& File : WrittenFiles())
	{
		std::remove(File.c_str());
	}
	::rmdir(TempFolder().c_str());

	std::printf("\nScan path chosen at load: %s. Ratios are peer time / FFastXml time (>1: FFastXml faster); the last column is the\n"
				"fraction of the SSE2 \"<\" search's speed that the row reaches. DecodeAndScan, FromFile and Streamed run the chosen path;\n"
				"CallFloor makes the document's calls without parsing; FileFloor reads the file and faults in its text's room without\n"
				"decoding or scanning. Each figure is the median of the repetitions.\n\n",
		Chosen);
	std::printf("%-20s %-22s %9s %9s |", "document", "FFastXml", "MB/s", "Mchars/s");
	for (const FPeer& Peer : Peers)
	{
		std::printf(" %18s", Peer.Name);
	}
	std::printf(" %14s\n", "÷ ready buffer");
	for (const FDocumentShape& Shape : Shapes)
	{
		const FDocument& Doc = GetDocument(Shape.Kind, Shape.Megabytes);
		const auto Ready = Seconds.find(Key(std::string("FastXml/") + Chosen, Shape));
		for (const std::string& Row : OwnRows)
		{
			const auto Own = Seconds.find(Key(Row, Shape));
			if (Own == Seconds.end())
			{
				continue;
			}
			std::printf("%-20s %-22s %9.0f %9.0f |", ShapeName(Shape).c_str(), Row.c_str(), static_cast<double>(Doc.Utf8.size()) / Own->second / 1e6,
				static_cast<double>(Doc.Utf16.size()) / Own->second / 1e6);
			for (const FPeer& Peer : Peers)
			{
				const auto Other = Seconds.find(Key(Peer.Name, Shape));
				if (Other == Seconds.end())
				{
					std::printf(" %18s", "-");
				}
				else
				{
					std::printf(" %17.2fx", Other->second / Own->second);
				}
			}
			if (Ready != Seconds.end())
			{
				std::printf(" %13.2fx", Ready->second / Own->second);
			}
			std::printf("\n");
		}
	}

	// The parse by path split into what reading the file costs any parse and what is left for the
	// decode and the scan, beside the scan of a ready buffer.
	std::printf("\n%-20s %14s %14s %14s %16s\n", "document", "FromFile ms", "FileFloor ms", "rest ms", "ready buffer ms");
	for (const FDocumentShape& Shape : Shapes)
	{
		const auto Whole = Seconds.find(Key("FastXmlFromFile", Shape));
		const auto Floor = Seconds.find(Key("FastXmlFileFloor", Shape));
		const auto Ready = Seconds.find(Key(std::string("FastXml/") + Chosen, Shape));
		if (Whole != Seconds.end() && Floor != Seconds.end())
		{
			std::printf("%-20s %14.1f %14.1f %14.1f", ShapeName(Shape).c_str(), Whole->second * 1e3, Floor->second * 1e3, (Whole->second - Floor->second) * 1e3);
			if (Ready != Seconds.end())
			{
				std::printf(" %16.1f", Ready->second * 1e3);
			}
			std::printf("\n");
		}
	}

	// The streamed parse against the parse of the whole file, and its speed on the large file.
	std::printf("\n%-20s %22s %22s\n", "document", "Streamed ÷ FromFile", "Streamed MB/s");
	for (const FDocumentShape& Shape : Shapes)
	{
		const auto Streamed = Seconds.find(Key("FastXmlStreamed", Shape));
		const auto Whole = Seconds.find(Key("FastXmlFromFile", Shape));
		if (Streamed != Seconds.end() && Whole != Seconds.end())
		{
			const FDocument& Doc = GetDocument(Shape.Kind, Shape.Megabytes);
			std::printf("%-20s %21.3fx %22.0f\n", ShapeName(Shape).c_str(), Streamed->second / Whole->second,
				static_cast<double>(Doc.Utf8.size()) / Streamed->second / 1e6);
		}
	}
	if (LargeGigabytes > 0)
	{
		const auto Large = Seconds.find("FastXmlStreamed/Large/" + std::to_string(LargeGigabytes) + "GB/iterations:1");
		if (Large != Seconds.end())
		{
			const double Bytes = static_cast<double>(GetDocument(EKind::Mixed, 50).Utf8.size() * GetLargeFile().Copies);
			std::printf("%-20s %22s %22.0f\n", ("Mixed/" + std::to_string(LargeGigabytes) + "GB").c_str(), "-", Bytes / Large->second / 1e6);
		}
	}
	return 0;
}
