#pragma once

// Shared pieces of the corpus tests: finding the corpus, reading its class list and the checked-in list
// of expected differences, and a small lexical look at a document that names the dialect features it
// uses (the features that explain why a reader may legitimately disagree with a full XML parser).

#include "CoreMinimal.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace CorpusSupport
{
	// One document of the corpus as CLASSES.tsv lists it.
	struct FCorpusFile
	{
		std::string Name;
		std::string Path;
		bool bSubset = false;
		std::string Reasons; // why classify.py put it outside the subset
	};

	// The corpus named by XMLPARSER_CORPUS_DIR; empty when the variable is unset.
	std::string CorpusDir();

	// Every file listed in CLASSES.tsv, in its order. False with a message when the list cannot be read.
	bool ReadCorpus(const std::string& Dir, std::vector<FCorpusFile>& OutFiles, std::string& OutError);

	// The raw bytes of a file; false when it cannot be read.
	bool ReadBytes(const std::string& Path, std::string& OutBytes);

	// The list of expected differences (expected-differences.txt): reason lines
	//   reason<TAB>KEY<TAB>one line telling why the dialect reads such documents differently
	// and file lines
	//   document|streaming<TAB>FILE<TAB>KEY[,KEY...]
	struct FExpectedDifferences
	{
		std::map<std::string, std::string> Reasons;                        // key -> explanation
		std::map<std::string, std::vector<std::string>> DocumentFiles;     // file -> reason keys
		std::map<std::string, std::vector<std::string>> StreamingFiles;    // file -> reason keys
	};
	bool ReadExpectedDifferences(const std::string& Path, FExpectedDifferences& Out, std::string& OutError);

	// The dialect features that a document uses, found by a lexical scan of its decoded text. The keys are
	// the reason keys of expected-differences.txt.
	std::set<std::string> FindDialectFeatures(const std::u16string& Text);

	// Whether a full parser finds the document well-formed (the conformance suite's malformed files are
	// partly inside classify.py's subset, since its check is rough).
	bool IsWellFormed(const std::string& Bytes);

	std::string ToUtf8(const std::u16string& Text);
	std::u16string FromUtf8(const std::string& Text);
	std::u16string FromFString(const FString& Text);

	// A short printable excerpt: line breaks and tabs shown as \n, \r and \t, cut after Max characters.
	std::string Excerpt(const std::u16string& Text, size_t Max = 80);

	// Outcome counts of one differential run, printed as the run's closing note.
	struct FTally
	{
		int Compared = 0;
		int Equal = 0;
		int Skipped = 0; // outside what this comparison covers (counted, not compared)
		std::map<std::string, int> ListedByReason;
		std::vector<std::string> Unlisted;   // "file: first difference [features]"
		std::vector<std::string> Suggested;  // lines to paste into expected-differences.txt
		std::vector<std::string> Stale;      // listed files that now agree
		void Print(const char* Title) const;
	};

	// Decides one disagreement: listed (with a reason that the document's features confirm) or not.
	void Judge(FTally& Tally, const char* Reader, const std::string& File, const std::map<std::string, std::vector<std::string>>& Listed,
		const std::set<std::string>& Features, const std::string& Difference);
}

// The base of the corpus tests: reads the corpus's file list and the expected differences before each
// test, and skips the test when no corpus is set.
class FCorpusTestBase : public ::testing::Test
{
protected:
	void SetUp() override
	{
		const std::string Dir = CorpusSupport::CorpusDir();
		if (Dir.empty())
		{
			GTEST_SKIP() << "XMLPARSER_CORPUS_DIR is not set";
		}
		std::string Error;
		ASSERT_TRUE(CorpusSupport::ReadCorpus(Dir, Files, Error)) << Error;
		ASSERT_TRUE(CorpusSupport::ReadExpectedDifferences(XMLPARSER_CORPUS_EXPECTED, Listed, Error)) << Error;
	}

	std::vector<CorpusSupport::FCorpusFile> Files;
	CorpusSupport::FExpectedDifferences Listed;
};
