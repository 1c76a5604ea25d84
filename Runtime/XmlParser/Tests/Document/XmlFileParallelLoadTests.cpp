// The parallel load cuts a document into ranges at line ends, loads each range on its own and links
// what the ranges built. Whatever crosses a cut (a comment, a declaration, a tag, a quoted value over
// lines, text) it must give what the serial load gives: validity, message, malformed flag, error line
// and tree. Tests force tiny ranges, cut at every line end, so that everything crosses one somewhere.

#include "XmlDocumentTestSupport.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
	class FXmlFileParallelLoad : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			Folder = std::filesystem::temp_directory_path() /
				("XmlParallelLoadTests-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
			std::filesystem::create_directories(Folder);
		}
		void TearDown() override { std::filesystem::remove_all(Folder); }

		FString Write(const FString& Text)
		{
			const std::filesystem::path Path = Folder / "doc.xml";
			std::ofstream(Path, std::ios::binary) << Text.ToUtf8();
			return FString::FromUtf8(Path.string());
		}

		static void ExpectSame(const FXmlFile& Actual, const FXmlFile& Expected)
		{
			EXPECT_EQ(Actual.IsValid(), Expected.IsValid());
			EXPECT_EQ(Actual.GetLastError(), Expected.GetLastError());
			EXPECT_EQ(Actual.GetLastErrorLine(), Expected.GetLastErrorLine());
			EXPECT_EQ(FXmlFileTestAccess::IsMalformed(Actual), FXmlFileTestAccess::IsMalformed(Expected));
			if (Actual.IsValid() && Expected.IsValid())
			{
				ExpectSameTree(*Actual.GetRootNode(), *Expected.GetRootNode());
			}
		}

		// The text and its file loaded in ranges of every given size, on one thread and on several,
		// against the serial load of the same text.
		void ExpectSameAsSerial(const FString& Text, std::initializer_list<int64> RangeSizes)
		{
			const FXmlFile Expected(Text, EConstructMethod::FromBuffer);
			const FString Path = Write(Text);
			for (const int64 RangeSize : RangeSizes)
			{
				for (const int32 Threads : {1, 3})
				{
					SCOPED_TRACE("range size " + std::to_string(RangeSize) + ", threads " + std::to_string(Threads));
					FXmlFile FromText;
					EXPECT_EQ(FXmlFileTestAccess::LoadInRanges(FromText, Text, EConstructMethod::FromBuffer, Threads, RangeSize), Expected.IsValid());
					ExpectSame(FromText, Expected);
					FXmlFile FromFile;
					EXPECT_EQ(FXmlFileTestAccess::LoadInRanges(FromFile, Path, EConstructMethod::FromFile, Threads, RangeSize), Expected.IsValid());
					ExpectSame(FromFile, Expected);
					if (FromFile.IsValid())
					{
						EXPECT_EQ(FXmlFileTestAccess::LoadedFilePath(FromFile), Path);
					}
				}
			}
		}

		std::filesystem::path Folder;
	};
}

TEST_F(FXmlFileParallelLoad, WhateverCrossesARangeCutLoadsAsTheSerialLoad)
{
	struct FRow
	{
		const char* Name;
		const char16_t* Text;
	};
	const FRow Rows[] = {
		{"elements on lines", u"<r>\n<a>one</a>\n<b x=\"1\"/>\n</r>\n"},
		{"text over lines and children", u"<r>\nwords on\nseveral lines\n<c/>\nmore\ntext\n</r>"},
		{"text of the root between children", u"<r>head\n<a/>\nmiddle\n<b>\ninner\n</b>tail\n</r>\n"},
		{"comment over lines with tags inside", u"<r>\n<!-- a comment\n<a>not read</a>\n-->\n<b/>\n</r>\n"},
		{"comment opened after a tag, closed before one", u"<r>\n<a/><!-- one\n<x/>\ntwo --><b/>\n</r>\n"},
		{"comments one after another", u"<r>\n<!-- one\n-->\n<!-- two\n\n<x>\n-->\n<c/></r>"},
		{"comment never closed", u"<r>\n<a/>\n<!-- open\n<b/>\n</r>\n"},
		{"comment never closed before the root", u"<!-- open\n<r>\n</r>\n"},
		{"terminator split over lines", u"<r>\n<!-- a -\n->\n<b/>\n-->\n</r>\n"},
		{"declarations", u"<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n<r>\n<?xml stray?>\n<a/>\n</r>\n"},
		{"document type over lines", u"<!DOCTYPE r [\n<!ELEMENT r ANY>\n<x>\n]>\n<r>\n</r>\n"},
		{"document type after blank lines and comments", u"\n<!-- a\n-->\n\n<!DOCTYPE r [\n'>'\n]><r>\n</r>\n"},
		{"document type never closed", u"<?xml version='1.0'?>\n<!DOCTYPE r [\n<r>\n</r>\n"},
		{"second document type", u"<!DOCTYPE r>\n<!DOCTYPE s [\n<r>\n</r>\n"},
		{"document type inside the root", u"<r>\n<!DOCTYPE s [\n<a/>\n]>\n</r>\n"},
		{"root on the declaration's line", u"<?xml version=\"1.0\"?><r>\n<a/>\n</r>\n"},
		{"start tag over lines", u"<r>\n<a\n x=\"1\"\n y='2'\n/>\n</r>\n"},
		{"quoted value over lines", u"<r>\n<a x=\"one\ntwo\" y=\"3\">t</a>\n</r>\n"},
		{"name alone on a line", u"<r>\n<\na>\n</\na>\n</r>\n"},
		{"closing tag over lines", u"<r>\n<a>\n</a\n junk\n>\n</r>\n"},
		{"line ends of every kind", u"<r>\r\n<a>x</a>\r<b>y\r\nz</b>\n</r>\r\n"},
		{"names matched ignoring case", u"<Root>\n<A>\n</a>\n</ROOT>\n"},
		{"indentation", u"<r>\n\t<a>\n\t\t<b/>\n\t</a>\n    text\n</r>\n"},
		{"deep nesting", u"<a>\n<b>\n<c>\n<d>deep\n</d>\n</c>\n</b>\nafter\n</a>\n"},
		{"entities in values", u"<r>\n<a v=\"&amp;lt;\"\n w='&quot;'/>\n&amp;\n</r>\n"},
		{"text after the root", u"<r>\n</r>\ntrailing words\n<s/>\n"},
		{"malformed text after the root", u"<r/>\n<s>\n>\n"},
		{"mismatched closing tag", u"<r>\n<a>\n</b>\n</r>\n"},
		{"closing tag of an element of an earlier line", u"<r>\n<a>\n<b>\n</a>\n</r>\n"},
		{"word before the root", u"words\n<r/>\n"},
		{"closing tag before the root", u"\n</r>\n<r/>\n"},
		{"element open at the end", u"<r>\n<a>\n"},
		{"tag open at the end", u"<r>\n<a\n"},
		{"closing tag open at the end", u"<r>\n</r x\n"},
		{"'>' where a tag should begin", u"<r>\n>\n</r>\n"},
		{"'<' inside a start tag", u"<r>\n<a\n<b/>\n</r>\n"},
		{"empty", u""},
		{"blank lines", u"\n\n \n\t\n"},
		{"a comment only", u"<!-- only\na comment -->\n"},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		ExpectSameAsSerial(FString(Row.Text), {1, 2, 3, 5, 8, 13, 40});
	}
}

namespace
{
	// Count elements under the root on their own lines, each with attributes, text over two lines and
	// a child; every Comment-th a comment over three lines, so that cuts before a line that begins
	// with a tag fall inside some. With bBreak the last element's closing tag is misspelt.
	FString LargeDocument(int32 Count, int32 Comment, bool bBreak)
	{
		FString Xml(u"<?xml version=\"1.0\"?>\n<root kind=\"generated\">\n");
		for (int32 Index = 0; Index < Count; ++Index)
		{
			const FString Number = FString::FromUtf8(std::to_string(Index));
			Xml += u"  <item id=\"";
			Xml += Number;
			Xml += u"\" name='n";
			Xml += Number;
			Xml += u"'>text of ";
			Xml += Number;
			Xml += u"\n    and more <sub a=\"1 > 0\"/> tail</item";
			Xml += bBreak && Index + 1 == Count ? u"x>\n" : u">\n";
			if (Comment > 0 && Index % Comment == 0)
			{
				Xml += u"  <!-- commented out\n  <item id=\"none\">\n  </item> -->\n";
			}
		}
		Xml += u"</root>\n";
		return Xml;
	}
}

// Above the threshold a load with several threads cuts the document as it sees fit: the same tree, or
// the same failure; below it, or with one thread, the load stays on the calling thread.
TEST_F(FXmlFileParallelLoad, LargeDocumentsLoadOnSeveralThreadsAsTheSerialLoad)
{
	struct FRow
	{
		int32 Count;
		int32 Comment;
		bool bBreak;
	};
	// The last rows are large enough (about 12 MB) for ranges above the smallest size, which shrink
	// towards the end: the error on the last line is found in one of those.
	const FRow Rows[] = {{40000, 0, false}, {40000, 7, false}, {40000, 1, false}, {40000, 7, true}, {120000, 7, false}, {120000, 7, true}};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(std::to_string(Row.Comment) + (Row.bBreak ? " broken" : ""));
		const FString Text = LargeDocument(Row.Count, Row.Comment, Row.bBreak);
		ASSERT_GT(Text.Len(), FXmlLoadOptions::ParallelThreshold);
		const FString Path = Write(Text);
		const FXmlFile Expected(Text, EConstructMethod::FromBuffer);
		ASSERT_EQ(Expected.IsValid(), !Row.bBreak);
		FXmlLoadOptions Options;
		Options.MaxThreads = 4;
		for (const EConstructMethod::Type Method : {EConstructMethod::FromBuffer, EConstructMethod::FromFile})
		{
			FXmlFile Actual;
			EXPECT_EQ(Actual.LoadFile(Method == EConstructMethod::FromFile ? Path : Text, Method, Options), Expected.IsValid());
			EXPECT_EQ(Actual.GetLastLoadThreads(), 4);
			ExpectSame(Actual, Expected);
		}
	}

	FXmlLoadOptions Options;
	Options.MaxThreads = 4;
	FXmlFile Small;
	EXPECT_TRUE(Small.LoadFile(LargeDocument(100, 7, false), EConstructMethod::FromBuffer, Options));
	EXPECT_EQ(Small.GetLastLoadThreads(), 1);
	Options.MaxThreads = 1;
	FXmlFile Serial;
	EXPECT_TRUE(Serial.LoadFile(LargeDocument(40000, 7, false), EConstructMethod::FromBuffer, Options));
	EXPECT_EQ(Serial.GetLastLoadThreads(), 1);
}

TEST_F(FXmlFileParallelLoad, AnUnreadableFileFailsAsTheSerialLoadDoes)
{
	FXmlFile File;
	const FString Missing = FString::FromUtf8((Folder / "missing.xml").string());
	EXPECT_FALSE(FXmlFileTestAccess::LoadInRanges(File, Missing, EConstructMethod::FromFile, 3, 4));
	EXPECT_EQ(File.GetLastError(), FXmlFile(Missing, EConstructMethod::FromFile).GetLastError());
	EXPECT_EQ(File.GetLastErrorLine(), 0);
	// A UTF-16 file is loaded serially.
	const std::filesystem::path Wide = Folder / "wide.xml";
	std::ofstream(Wide, std::ios::binary) << std::string("\xFF\xFE<\0r\0/\0>\0\n\0", 12);
	EXPECT_TRUE(FXmlFileTestAccess::LoadInRanges(File, FString::FromUtf8(Wide.string()), EConstructMethod::FromFile, 3, 4));
	EXPECT_EQ(File.GetRootNode()->GetTag(), FString(u"r"));
}
