#pragma once

// Shared by the streaming parser's test programs: an event-log handler, a feedback recorder, guarded
// text buffers and the expected message texts.

#include "CoreMinimal.h"
#include "FastXml.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace FastXmlTest
{
	// A folder of its own for a test's files (named after the process and the test), removed afterwards.
	class FFileFolderTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			Folder = std::filesystem::temp_directory_path() / ("FastXmlTests-" + std::to_string(getpid()) + "-" +
				::testing::UnitTest::GetInstance()->current_test_info()->name());
			std::filesystem::remove_all(Folder);
			std::filesystem::create_directories(Folder);
		}
		void TearDown() override { std::filesystem::remove_all(Folder); }

		// Writes Bytes to the file Name of the folder; its path.
		std::u16string Write(const std::string& Name, const std::string& Bytes)
		{
			std::ofstream(Folder / Name, std::ios::binary) << Bytes;
			return PathOf(Name);
		}
		std::u16string PathOf(const std::string& Name)
		{
			const std::string Utf8 = (Folder / Name).string();
			return std::u16string(Utf8.begin(), Utf8.end()); // temp paths here are ASCII
		}

		std::filesystem::path Folder;
	};

	// UTF-16 to UTF-8, with line breaks and tabs shown as \n, \r and \t so logs stay on one line.
	inline std::string Show(const char16_t* Text)
	{
		if (Text == nullptr)
		{
			return "null";
		}
		std::string Out;
		for (const char16_t* At = Text; *At != 0; ++At)
		{
			uint32 C = *At;
			if (C >= 0xD800 && C < 0xDC00 && At[1] >= 0xDC00 && At[1] < 0xE000)
			{
				C = 0x10000 + ((C - 0xD800) << 10) + (At[1] - 0xDC00);
				++At;
			}
			if (C == '\n')
			{
				Out += "\\n";
			}
			else if (C == '\r')
			{
				Out += "\\r";
			}
			else if (C == '\t')
			{
				Out += "\\t";
			}
			else if (C < 0x80)
			{
				Out += static_cast<char>(C);
			}
			else if (C < 0x800)
			{
				Out += static_cast<char>(0xC0 | (C >> 6));
				Out += static_cast<char>(0x80 | (C & 0x3F));
			}
			else if (C < 0x10000)
			{
				Out += static_cast<char>(0xE0 | (C >> 12));
				Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
				Out += static_cast<char>(0x80 | (C & 0x3F));
			}
			else
			{
				Out += static_cast<char>(0xF0 | (C >> 18));
				Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
				Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
				Out += static_cast<char>(0x80 | (C & 0x3F));
			}
		}
		return Out;
	}

	inline std::string Quoted(const char16_t* Text)
	{
		return Text == nullptr ? "null" : std::string("\"") + Show(Text) + "\"";
	}

	// Which callback returns false (after recording its event).
	enum class EFailOn
	{
		Nothing,
		Declaration,
		Element,
		Attribute,
		ElementClose,
		Comment,
	};

	// Records every event as E(name,text,line) A(name,value) C(name) D(line) K(text), space-separated.
	class FEventLog : public IFastXmlCallback
	{
	public:
		explicit FEventLog(EFailOn InFailOn = EFailOn::Nothing)
			: FailOn(InFailOn)
		{
		}

		bool OnXmlDeclaration(const char16_t* ElementData, int32 Line) override
		{
			Add("D(" + std::to_string(Line) + ")");
			if (ElementData != nullptr)
			{
				Add("D-with-data!");
			}
			return FailOn != EFailOn::Declaration;
		}
		bool OnElement(const char16_t* Name, const char16_t* Data, int32 Line) override
		{
			Add("E(" + Show(Name) + "," + Quoted(Data) + "," + std::to_string(Line) + ")");
			return FailOn != EFailOn::Element;
		}
		bool OnAttribute(const char16_t* Name, const char16_t* Value) override
		{
			Add("A(" + Show(Name) + "," + Quoted(Value) + ")");
			return FailOn != EFailOn::Attribute;
		}
		bool OnElementClose(const char16_t* Name) override
		{
			Add("C(" + Show(Name) + ")");
			return FailOn != EFailOn::ElementClose;
		}
		bool OnComment(const char16_t* Text) override
		{
			Add("K(" + Quoted(Text) + ")");
			return FailOn != EFailOn::Comment;
		}

		std::string Log;
		int32 Count = 0;

	private:
		void Add(const std::string& Event)
		{
			if (!Log.empty())
			{
				Log += ' ';
			}
			Log += Event;
			++Count;
		}

		EFailOn FailOn;
	};

	// Records slow tasks, progress and cancel queries: Begin(title,dialog,cancel) End P(n,d) Q.
	// The cancel request becomes pending at query number CancelAtQuery (1-based; 0 never).
	class FFeedbackLog : public FFeedbackContext
	{
	public:
		explicit FFeedbackLog(int32 InCancelAtQuery = 0)
			: CancelAtQuery(InCancelAtQuery)
		{
		}

		void BeginSlowTask(const FText& Task, bool bShowProgressDialog, bool bShowCancelButton) override
		{
			FFeedbackContext::BeginSlowTask(Task, bShowProgressDialog, bShowCancelButton);
			Add("Begin(" + Show(*Task.ToString()) + "," + (bShowProgressDialog ? "1" : "0") + "," + (bShowCancelButton ? "1" : "0") + ")");
			if (Task.GetNamespace() != FString(u"FastXml"))
			{
				Add("BadNamespace");
			}
			MaxDepth = GetSlowTaskDepth() > MaxDepth ? GetSlowTaskDepth() : MaxDepth;
		}
		void EndSlowTask() override
		{
			FFeedbackContext::EndSlowTask();
			Add("End");
		}
		void UpdateProgress(int32 Numerator, int32 Denominator) override
		{
			Add("P(" + std::to_string(Numerator) + "," + std::to_string(Denominator) + ")");
		}
		bool ReceivedUserCancel() override
		{
			++Queries;
			Add("Q");
			return CancelAtQuery != 0 && Queries >= CancelAtQuery;
		}

		std::string Log;
		int32 Queries = 0;
		int32 MaxDepth = 0;

	private:
		void Add(const std::string& Entry)
		{
			if (!Log.empty())
			{
				Log += ' ';
			}
			Log += Entry;
		}

		int32 CancelAtQuery;
	};

	// A NUL-terminated copy of a text in its own pages, with an inaccessible page on each side and
	// the text placed flush against one of them, so that any read before its first code unit or
	// after its terminating NUL faults.
	class FGuardedText
	{
	public:
		enum class EPlacement
		{
			FlushEnd,   // the NUL is the last code unit before the guard page
			FlushStart, // the first code unit follows the guard page
		};

		FGuardedText(std::u16string_view Text, EPlacement Placement)
		{
			PageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
			const size_t Bytes = (Text.size() + 1) * sizeof(char16_t);
			const size_t DataPages = (Bytes + PageSize - 1) / PageSize;
			TotalSize = (DataPages + 2) * PageSize;
			void* Mapped = mmap(nullptr, TotalSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
			EXPECT_NE(Mapped, MAP_FAILED);
			Base = static_cast<char*>(Mapped);
			mprotect(Base, PageSize, PROT_NONE);
			mprotect(Base + (DataPages + 1) * PageSize, PageSize, PROT_NONE);
			char* const DataStart = Base + PageSize;
			char* const DataEnd = DataStart + DataPages * PageSize;
			Chars = reinterpret_cast<char16_t*>(Placement == EPlacement::FlushEnd ? DataEnd - Bytes : DataStart);
			std::memcpy(Chars, Text.data(), Text.size() * sizeof(char16_t));
			Chars[Text.size()] = 0;
			Length = Text.size();
		}
		~FGuardedText() { munmap(Base, TotalSize); }
		FGuardedText(const FGuardedText&) = delete;
		FGuardedText& operator=(const FGuardedText&) = delete;

		char16_t* Get() const { return Chars; }
		size_t Len() const { return Length; }

	private:
		size_t PageSize = 0;
		size_t TotalSize = 0;
		char* Base = nullptr;
		char16_t* Chars = nullptr;
		size_t Length = 0;
	};

	inline const char* PlacementName(FGuardedText::EPlacement Placement)
	{
		return Placement == FGuardedText::EPlacement::FlushEnd ? "FlushEnd" : "FlushStart";
	}

	// The default text of each message key, written out independently of the library's table.
	inline std::u16string ExpectedText(std::u16string_view Key)
	{
		struct FRow
		{
			std::u16string_view Key;
			std::u16string_view Text;
		};
		static const FRow Rows[] = {
			{u"NoFileNameOrContentsPassedIn",
				u"ParseXmlFile() was called without either an XML file name or an XML file contents text buffer supplied.  Either XmlFilePath or XmlFileContents must be valid in order to call ParseXmlFile()"},
			{u"FileNotFound", u"Couldn't find the specified XML file on disk"},
			{u"ErrorReadingFile", u"Unable to load the XML file"},
			{u"LoadedXMLFileWasEmpty", u"The XML file is empty"},
			{u"InvalidFileFormat", u"Invalid file format"},
			{u"ElementDataNotTerminated", u"Data portion of an element wasn't terminated properly"},
			{u"OpenCloseTagsNotMatched", u"Open and closing tags do not match"},
			{u"TooManyAttributes", u"Encountered too many attributes in a single element for this parser to handle"},
			{u"NoClosingQuoteForAttribute", u"Failed to find closing quote for attribute"},
			{u"UserAbortedOnElement", u"User aborted the parsing process"},
			{u"UserAbortedOnAttribute", u"User aborted the parsing process"},
			{u"UserAbortedOnComment", u"User aborted the parsing process"},
			{u"UserAbortedOnFile", u"User cancelled processing of this file"},
			{u"ElementStackOverflow", u"Elements are nested too deeply for this parser to handle (more than 2048 open elements)"},
			{u"DocTypeNotTerminated", u"Failed to find the end of the document type declaration"},
		};
		for (const FRow& Row : Rows)
		{
			if (Row.Key == Key)
			{
				return std::u16string(Row.Text);
			}
		}
		ADD_FAILURE() << "no expected text for key " << Show(std::u16string(Key).c_str());
		return {};
	}

	// Checks a message: empty for an empty key, otherwise namespace "FastXml", the key and its text.
	inline void ExpectMessage(const FText& Message, const char16_t* Key)
	{
		if (Key == nullptr || Key[0] == 0)
		{
			EXPECT_TRUE(Message.IsEmpty()) << "unexpected message: " << Show(*Message.ToString());
			EXPECT_EQ(Show(*Message.GetKey()), "");
			return;
		}
		EXPECT_EQ(Show(*Message.GetNamespace()), "FastXml");
		EXPECT_EQ(Show(*Message.GetKey()), Show(Key));
		EXPECT_EQ(Show(*Message.ToString()), Show(ExpectedText(Key).c_str()));
	}
}
