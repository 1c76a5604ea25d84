/*
 * Exercises the check macros, the function behind them that prints a failed check, and the integer
 * cast that refuses to lose data. Checks meant to fail run in death-test children whose stderr is
 * matched; the others run in process.
 */
#include "CoreTestUtil.h"

TEST(FDebugDeathTest, ReportsExpressionFileLineAndMessage)
{
	CoreTest::UseThreadsafeDeathTests();
	const int32 Value = 7;
	EXPECT_DEATH(CORE_CHECKF(Value == 2, u"value %d name %s", Value, u"abc\u00e9"),
		"Assertion failed: Value == 2 \\[File:.*CoreCheckTests.cpp\\] \\[Line: [0-9]+\\]\nvalue 7 name abc\xC3\xA9");
	EXPECT_DEATH(CORE_CHECK(Value < 0), "Assertion failed: Value < 0 \\[File:");
}

TEST(FDebug, CheckVerifyFailedImplReturnsTrueAndPrints)
{
	testing::internal::CaptureStderr();
	const bool bStop = FDebug::CheckVerifyFailedImpl("A && B", "Some.cpp", 42, nullptr, u"%s=%d", u"x", -3);
	const std::string Printed = testing::internal::GetCapturedStderr();
	EXPECT_TRUE(bStop);
	EXPECT_EQ(Printed, "Assertion failed: A && B [File:Some.cpp] [Line: 42]\nx=-3\n");
}

TEST(FDebug, PassingChecksDoNothing)
{
	CORE_CHECK(1 + 1 == 2);
	CORE_CHECKF(true, u"never shown %d", 1);
	EXPECT_EQ(IntCastChecked<int32>(int64{123}), 123);
}

TEST(FDebugDeathTest, NarrowingThatLosesDataIsAFailedCheck)
{
	CoreTest::UseThreadsafeDeathTests();
	// 2^40 needs 41 bits, and -1 has no unsigned value.
	EXPECT_DEATH(IntCastChecked<int32>(int64{1} << 40), "narrowing");
	EXPECT_DEATH(IntCastChecked<uint32>(int64{-1}), "narrowing");
}
