// Small fixtures for faults that the corpus runs found in the readers.

#include "FastXml.h"
#include "XmlFile.h"
#include "XmlNode.h"

#include <gtest/gtest.h>

#include <string>

// Found while checking deep corpus-shaped trees: the writer indents each line with one tab per level,
// so a tree nested some 46,400 levels deep renders to more than 2^31 characters (the text grows with
// the square of the depth). The render then trips the host string's size check and the process aborts
// inside Save, although the same tree loads fine (its source is under 300 KB). Sound behaviour: Save
// returns false with "Failed to save the file" and the quoted path. Disabled: it needs several GB of
// memory and currently aborts the test program.
TEST(FXmlFileCorpusRegression, DISABLED_SavingATreeTooDeepToRenderFailsInsteadOfAborting)
{
	constexpr int32 Depth = 47000;
	FString Text;
	for (int32 I = 0; I < Depth; ++I)
	{
		Text += u"<a>";
	}
	for (int32 I = 0; I < Depth; ++I)
	{
		Text += u"</a>";
	}
	FXmlFile Document(Text, EConstructMethod::FromBuffer);
	ASSERT_TRUE(Document.IsValid());

	const FString Path(u"/tmp/xmlparser-corpus-regression-deep.xml");
	EXPECT_FALSE(Document.Save(Path));
	EXPECT_TRUE(Document.GetLastError().StartsWith(FString(u"Failed to save the file")));
}
