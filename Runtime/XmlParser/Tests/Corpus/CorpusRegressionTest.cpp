// Small fixtures for faults that the corpus runs found in the readers.

#include "FastXml.h"
#include "XmlFile.h"
#include "XmlNode.h"

#include <gtest/gtest.h>

#include <string>

// Found while checking deep corpus-shaped trees: the writer indents each line with one tab per level,
// so a tree nested some 46,400 levels deep renders to more than 2^31 characters (the text grows with
// the square of the depth), although the same tree loads fine (its source is under 300 KB). Save used
// to trip the host string's size check and abort; it must report a failed save instead.
TEST(FXmlFileCorpusRegression, SavingATreeTooDeepToRenderFailsInsteadOfAborting)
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
	EXPECT_EQ(Document.GetLastError(), FString(u"Failed to save the file\"/tmp/xmlparser-corpus-regression-deep.xml\""));
}
