// Declarations and the document type declaration: what is removed from the lines that hold them, and
// what the rest of the document then loads as. Every row goes through the one-pass load from a text,
// from a file in chunks of every size from one byte, and through the stages run one after the other.

#include "XmlDocumentTestSupport.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
	// A tree on one line: tag, attributes as [name=value], the content in quotes when there is some,
	// and the children in braces.
	std::string Dump(const FXmlNode& Node)
	{
		// For example, <r a="1">t<b/></r> becomes r[a=1]"t"{b}. Attributes and children keep their
		// order in the tree, so a changed order shows as a difference.
		std::string Result = Node.GetTag().ToUtf8();
		for (const FXmlAttribute& Attribute : Node.GetAttributes())
		{
			Result.append(1, '[').append(Attribute.GetTag().ToUtf8()).append(1, '=').append(Attribute.GetValue().ToUtf8()).append(1, ']');
		}
		if (!Node.GetContent().IsEmpty())
		{
			Result.append(1, '"').append(Node.GetContent().ToUtf8()).append(1, '"');
		}
		if (!Node.GetChildrenNodes().IsEmpty())
		{
			Result.append(1, '{');
			for (const FXmlNode* Child : Node.GetChildrenNodes())
			{
				// Only the first child finds the '{' just written at the end. In r{a"t" b} the
				// text ends with a quote when b's turn comes, so a space goes in between.
				if (Result.back() != '{')
				{
					Result.append(1, ' ');
				}
				Result.append(Dump(*Child));
			}
			Result.append(1, '}');
		}
		return Result;
	}

	// The outcome of a load: the tree, or "FAIL at LINE" with the load's failure message. The stages
	// report no line and leave the message of the load before them on success: "FAIL" or the tree.
	std::string Outcome(const FXmlFile& File, bool bLoad)
	{
		if (File.IsValid())
		{
			if (bLoad)
			{
				// The expectations in this function do not stop it: a wrong message is reported,
				// and the tree or failure text is still returned for the caller to compare.
				EXPECT_EQ(File.GetLastError(), FString(u"XmlFile was loaded successfully"));
			}
			return Dump(*File.GetRootNode());
		}
		EXPECT_EQ(File.GetLastError(), FString(u"Failed to parse the loaded document"));
		return bLoad ? "FAIL at " + std::to_string(File.GetLastErrorLine()) : "FAIL";
	}

	std::string StagedOutcome(const std::u16string& Text)
	{
		FXmlFile File(FString(), EConstructMethod::FromBuffer);
		TArray<FString> Lines;
		// The length is passed so that the text is not measured by a terminator. The false keeps
		// empty lines in the array.
		FString(static_cast<int32>(Text.size()), Text.data()).ParseIntoArrayLines(Lines, false);
		// The stages depend on this order: PreProcessInput edits Lines in place, Tokenize reads
		// the edited lines, and CreateNodes builds the tree from the tokens. Without the first
		// stage, the markup of declarations would reach CreateNodes as tokens.
		FXmlFileTestAccess::PreProcessInput(File, Lines);
		FXmlFileTestAccess::CreateNodes(File, FXmlFileTestAccess::Tokenize(File, Lines));
		return Outcome(File, false);
	}

	// Gives each test a folder of its own for the document file, and checks one text against one
	// expected outcome by all the ways of loading.
	class FXmlFileDeclarations : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			Folder = std::filesystem::temp_directory_path() /
				("XmlDocumentTests-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
			std::filesystem::create_directories(Folder);
		}
		void TearDown() override { std::filesystem::remove_all(Folder); }

		// Every way of loading Text gives Expected; the stages give it without the line of a failure.
		void ExpectLoads(const std::u16string& Text, const std::string& Expected)
		{
			const FString Source(static_cast<int32>(Text.size()), Text.data());
			EXPECT_EQ(Outcome(FXmlFile(Source, EConstructMethod::FromBuffer), true), Expected) << "FromBuffer";
			const std::filesystem::path Path = Folder / "doc.xml";
			// The stream is a temporary, closed at the end of the statement, so the whole text is
			// on disk before the first load. Opening it also empties the file that the row before
			// wrote.
			std::ofstream(Path, std::ios::binary) << Source.ToUtf8();
			// The small sizes cut inside markers such as "<?xml", "?>" and "]>", which must still
			// be recognised; the last one takes any row whole.
			for (const int64 ChunkBytes : {1, 2, 3, 5, 7, 64 * 1024})
			{
				FXmlFile File;
				// The returned flag is not needed, since Outcome reads the validity from File.
				FXmlFileTestAccess::LoadInChunks(File, FString::FromUtf8(Path.string()), ChunkBytes);
				EXPECT_EQ(Outcome(File, true), Expected) << "FromFile in chunks of " << ChunkBytes;
			}
			// For "FAIL at 5" this is 4, and the stages are compared with "FAIL". For a tree it
			// may find nothing, but then it is not used: the search for "FAIL" from position 0
			// matches only at the very start.
			const size_t At = Expected.rfind(" at ");
			EXPECT_EQ(StagedOutcome(Text), Expected.rfind("FAIL", 0) == 0 ? Expected.substr(0, At) : Expected) << "stages";
		}

		std::filesystem::path Folder;
	};
}

TEST_F(FXmlFileDeclarations, OnlyTheDeclarationLeavesItsLine)
{
	const struct
	{
		const char* Name;
		std::u16string Text;
		// Written as Outcome gives it for a load, with the line of a failure; ExpectLoads takes
		// the line off for the stages.
		std::string Expected;
	} Rows[] = {
		{"root on the declaration's line", u"<?xml version=\"1.0\"?><r>\n<a>t</a>\n<b/>\n</r>\n", "r{a\"t\" b}"},
		{"whole root on the declaration's line", u"<?xml version=\"1.0\"?><r>t</r>", "r\"t\""},
		{"root with an attribute", u"  <?xml version='1.0' encoding='UTF-8'?>  <r a=\"1\">\n</r>", "r[a=1]"},
		{"comment after the declaration", u"<?xml version=\"1.0\"?><!-- c --><r>x</r>", "r\"x\""},
		{"comment from the declaration's line on", u"<?xml version=\"1.0\"?><!-- c\n<r>not</r> -->\n<r>x</r>", "r\"x\""},
		{"stylesheet instruction before the root", u"<?xml-stylesheet href=\"a.xsl\" type=\"text/xsl\"?><r>y</r>", "r\"y\""},
		{"declaration and stylesheet on one line", u"<?xml version=\"1.0\"?><?xml-stylesheet href=\"a\"?><r/>", "r"},
		{"letter case of the declaration", u"<?XML version=\"1.0\"?><r/>", "r"},
		{"declaration alone on its line", u"<?xml version=\"1.0\"?>\n<r/>", "r"},
		{"no end of the declaration on its line: the line goes", u"<?xml version=\"1.0\"\n<r/>", "r"},
		{"no end of the declaration, root on its line", u"<?xml version=\"1.0\" <r>\n<s/>", "s"},
		{"text after the declaration is text before the root", u"<?xml version=\"1.0\"?> junk\n<r/>", "FAIL at 1"},
		{"stylesheet inside the root", u"<r>\n<?xml-stylesheet href=\"a\"?><a/>\n</r>", "r{a}"},
		{"other instructions stay", u"<?xml version=\"1.0\"?><?other x?>\n<r/>", "FAIL at 2"},
	};
	for (const auto& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		ExpectLoads(Row.Text, Row.Expected);
	}
}

TEST_F(FXmlFileDeclarations, OneDocumentTypeDeclarationBeforeTheRootIsSkipped)
{
	const struct
	{
		const char* Name;
		std::u16string Text;
		// Failure lines count from 1 over the original text, including the lines that were
		// skipped: in the row with </s>, three lines of declaration and <r> come first, which
		// gives 5.
		std::string Expected;
	} Rows[] = {
		{"one line", u"<!DOCTYPE r>\n<r/>", "r"},
		{"root on its line", u"<!DOCTYPE r><r>t</r>", "r\"t\""},
		{"after the declaration on its line", u"<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"r.dtd\"><r/>", "r"},
		{"system identifier holding a '>'", u"<!DOCTYPE r SYSTEM \"a>b.dtd\">\n<r/>", "r"},
		{"public identifier over two lines", u"<!DOCTYPE html PUBLIC \"-//A//DTD B//EN\"\n  \"http://example.org/b.dtd\">\n<html>x</html>", "html\"x\""},
		{"single-quoted identifiers", u"<!DOCTYPE r PUBLIC '-//A//\"B' 'b>.dtd'><r/>", "r"},
		{"internal subset over lines",
			u"<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n  <!ELEMENT r (#PCDATA)>\n  <!ATTLIST r a CDATA \"x>y\">\n  <!ENTITY e 'a]>b'>\n]>\n<r a=\"1\">t</r>",
			"r[a=1]\"t\""},
		{"comments in the internal subset", u"<!DOCTYPE r [ <!-- a > ] ' \" -->\n<!-- over\n lines ]> -->\n<!ELEMENT r ANY> ]><r/>", "r"},
		{"root after the subset on its last line", u"<!DOCTYPE r [\n<!ENTITY e \"v\">\n]> <r>\n<a/></r>", "r{a}"},
		{"comment after the declaration on its last line", u"<!DOCTYPE r [\n]><!-- c --><r/>", "r"},
		{"after comments and blank lines", u"<!-- a -->\n\n<!-- b\n c -->\n  <!doctype r [\n]>\n<r/>", "r"},
		{"blank lines stay: error lines are those of the file", u"<!DOCTYPE r [\n<!ENTITY e \"v\">\n]>\n<r>\n</s>", "FAIL at 5"},
		{"never ends", u"<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY e \"v\">\n<r/>\n", "FAIL at 2"},
		{"never ends: a quote left open", u"<!DOCTYPE r SYSTEM \"r.dtd>\n<r/>", "FAIL at 1"},
		{"never ends: a comment left open", u"\n<!DOCTYPE r [ <!-- ]>\n<r/>", "FAIL at 2"},
		{"after the root's start: its line goes", u"<r>\n<!DOCTYPE x>\n<a/>\n</r>", "r{a}"},
		{"after the root's start: only its line goes", u"<r>\n<!DOCTYPE x [\n<a/>\n]>\n</r>", "FAIL at 4"},
		{"a second one: only its line goes", u"<!DOCTYPE r>\n<!DOCTYPE s [\n<!ENTITY e \"v\">\n]>\n<r/>", "FAIL at 5"},
		{"inside an open comment", u"<!-- \n<!DOCTYPE r [\n-->\n<r/>", "r"},
	};
	for (const auto& Row : Rows)
	{
		// The row's name is added to each failure reported below, next to the way of loading that
		// ExpectLoads names.
		SCOPED_TRACE(Row.Name);
		ExpectLoads(Row.Text, Row.Expected);
	}
}
