#pragma once

// The document load on several threads. The text is cut into ranges at line ends; each range is
// loaded on its own (XmlFileRangeLoad.h) by one of a group of threads, assuming that no comment, no
// document type declaration and no tag is open where it begins and that some token came before it
// (all true where a line begins with a tag, unless the document fails there), and one serial pass then links the ranges' results in document
// order. That pass checks each range's assumption against where the range before it ended and loads
// again, on the calling thread, a range whose assumption was wrong, so that the result is always the
// serial load's: the same tree, or the same failure at the same line.

#include "XmlFileLoad.h"

namespace XmlFileParallelLoad
{
	// Texts (characters) and files (bytes) smaller than this load serially, whatever is asked: the
	// threads' start and the link pass would cost a small document more than they save.
	constexpr int64 MinParallelSize = 1 << 20;

	struct FPlan
	{
		// Threads at most, the calling thread among them; 1 loads serially.
		int32 Threads = 1;
		// Characters (texts) or bytes (files) per range; 0 chooses from the size and the threads, and
		// loads documents below MinParallelSize serially.
		int64 RangeSize = 0;
		// Cut at every line end that follows RangeSize (tests: comments, declarations, quoted values
		// and tags then cross ranges), instead of before a line that begins with a tag.
		bool bAnyLineEnd = false;
	};

	// As XmlFileLoad::LoadText.
	XmlFileLoad::FResult LoadText(const TCHAR* Chars, int32 Length, const FPlan& Plan, int32& OutThreads);

	// As XmlFileLoad::LoadFile: false when the file cannot be read.
	bool LoadFile(const TCHAR* Path, const FPlan& Plan, XmlFileLoad::FResult& Out, int32& OutThreads);

	// Destroys Root's tree (its nodes in Pool, or nodes of their own) on up to Threads threads: the
	// subtrees below its top levels are shared out, then the top levels go on the calling thread.
	void DestroyTree(FXmlNode* Root, const FXmlNodePool* Pool, int32 Threads);
}
