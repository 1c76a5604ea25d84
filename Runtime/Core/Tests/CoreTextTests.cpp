/*
 * Checks FText and the shared translation table behind FInternationalization. A text made by
 * NSLOCTEXT picks up its translation when it is made, so the outcome of each check depends on
 * whether AddTranslation or RemoveTranslation ran before or after that point. The table outlives a
 * single test, which is why the fixture clears it after each one.
 */
#include "CoreTestUtil.h"

#include <thread>
#include <vector>

using CoreTest::Std;

namespace
{
	class FTextTest : public testing::Test
	{
	protected:
		void TearDown() override { FInternationalization::ClearTranslations(); }
	};
}

TEST_F(FTextTest, KeepsNamespaceKeyAndDefaultText)
{
	const FText Text = NSLOCTEXT(u"XmlParser", u"FileLoadFail", u"Failed to load the file");
	EXPECT_EQ(Std(Text.ToString()), u"Failed to load the file");
	EXPECT_EQ(Std(Text.GetNamespace()), u"XmlParser");
	EXPECT_EQ(Std(Text.GetKey()), u"FileLoadFail");
	EXPECT_FALSE(Text.IsEmpty());
}

TEST_F(FTextTest, DefaultAndEmptyTextsAreEmpty)
{
	const FText Default;
	EXPECT_TRUE(Default.IsEmpty());
	EXPECT_TRUE(Default.GetNamespace().IsEmpty());
	EXPECT_TRUE(Default.GetKey().IsEmpty());
	EXPECT_TRUE(FText::GetEmpty().IsEmpty());
	EXPECT_TRUE(FText::FromString(FString(u"shown")).ToString() == u"shown");
	EXPECT_TRUE(FText::FromString(FString(u"shown")).GetKey().IsEmpty());
}

TEST_F(FTextTest, RegisteredTranslationShowsInTextsMadeAfterwards)
{
	const FText Before = NSLOCTEXT(u"FastXml", u"Cancelled", u"Cancelled");
	FInternationalization::AddTranslation(u"FastXml", u"Cancelled", u"Abgebrochen");
	const FText After = NSLOCTEXT(u"FastXml", u"Cancelled", u"Cancelled");
	const FText OtherKey = NSLOCTEXT(u"FastXml", u"Other", u"Other");
	const FText OtherNamespace = NSLOCTEXT(u"XmlParser", u"Cancelled", u"Cancelled");
	EXPECT_EQ(Std(Before.ToString()), u"Cancelled");
	EXPECT_EQ(Std(After.ToString()), u"Abgebrochen");
	EXPECT_EQ(Std(After.GetKey()), u"Cancelled");
	EXPECT_EQ(Std(OtherKey.ToString()), u"Other");
	EXPECT_EQ(Std(OtherNamespace.ToString()), u"Cancelled");
	// Both texts have the same namespace and key, so this holds only if EqualTo looks at more than
	// those two.
	EXPECT_FALSE(Before.EqualTo(After));

	FInternationalization::AddTranslation(u"FastXml", u"Cancelled", u"Annul\u00e9");
	EXPECT_EQ(Std(NSLOCTEXT(u"FastXml", u"Cancelled", u"Cancelled").ToString()), u"Annul\u00e9");
	FInternationalization::RemoveTranslation(u"FastXml", u"Cancelled");
	EXPECT_EQ(Std(NSLOCTEXT(u"FastXml", u"Cancelled", u"Cancelled").ToString()), u"Cancelled");
}

TEST_F(FTextTest, RegistryIsSafeAcrossThreads)
{
	std::vector<std::thread> Threads;
	for (int T = 0; T < 4; ++T)
	{
		// T is captured by value because the loop goes on changing it while earlier threads run.
		// Only thread 0 registers translations, so the others may see the default text until its
		// first write lands.
		Threads.emplace_back([T] {
			for (int I = 0; I < 2000; ++I)
			{
				if (T == 0)
				{
					FInternationalization::AddTranslation(u"Ns", u"Key", (I & 1) ? u"odd" : u"even");
				}
				const FText Text = NSLOCTEXT(u"Ns", u"Key", u"default");
				const FString& Shown = Text.ToString();
				// Inside the lambda ASSERT_TRUE leaves this thread's function only; the other
				// threads run on and are still joined.
				ASSERT_TRUE(Shown == u"odd" || Shown == u"even" || Shown == u"default");
			}
		});
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}
}
