/*
 * Checks how slow tasks are reported: the base context only tracks nesting depth, a recording
 * subclass shows that calls reach overrides, and the console context draws progress on stderr and
 * turns SIGINT into a cancel request. RunTask drives one task through begin, progress, cancel
 * query and end, the order the contexts expect. Signal behaviour that ends the process runs in
 * death-test children, while handler restoration is checked in process with a handler that sets a
 * flag.
 */
#include "CoreTestUtil.h"

#include <csignal>
#include <string>
#include <unistd.h>

namespace
{
	// A subclass that records every call made through the base interface.
	class FRecordingFeedback : public FFeedbackContext
	{
	public:
		void BeginSlowTask(const FText& Task, bool bShowProgressDialog, bool bShowCancelButton) override
		{
			// The base call keeps the nesting depth, which GetSlowTaskDepth reads; without it the
			// depth check on the recorder would prove nothing.
			FFeedbackContext::BeginSlowTask(Task, bShowProgressDialog, bShowCancelButton);
			Log += "B(" + Task.ToString().ToUtf8() + "," + (bShowProgressDialog ? "1" : "0") + (bShowCancelButton ? "1" : "0") + ") ";
		}
		void EndSlowTask() override
		{
			FFeedbackContext::EndSlowTask();
			Log += "E ";
		}
		void UpdateProgress(int32 Numerator, int32 Denominator) override
		{
			Log += "P(" + std::to_string(Numerator) + "/" + std::to_string(Denominator) + ") ";
		}
		bool ReceivedUserCancel() override
		{
			Log += "C ";
			return bCancel;
		}

		std::string Log;
		bool bCancel = false;
	};

	void RunTask(FFeedbackContext& Context)
	{
		Context.BeginSlowTask(FText::FromString(FString(u"Loading")), true, true);
		Context.UpdateProgress(1, 2);
		const bool bCancel = Context.ReceivedUserCancel();
		Context.EndSlowTask();
		(void)bCancel;
	}

	// A signal handler may portably write only a few kinds of object, volatile sig_atomic_t among
	// them, so the handler does nothing but set this flag.
	volatile sig_atomic_t GPreviousHandlerRan = 0;
	void PreviousHandler(int)
	{
		GPreviousHandlerRan = 1;
	}
}

TEST(FFeedbackContext, BaseCountsOpenTasksAndNeverCancels)
{
	FFeedbackContext Context;
	EXPECT_EQ(Context.GetSlowTaskDepth(), 0);
	Context.BeginSlowTask(FText(), false);
	Context.BeginSlowTask(FText(), true, true);
	EXPECT_EQ(Context.GetSlowTaskDepth(), 2);
	Context.UpdateProgress(5, 10);
	EXPECT_FALSE(Context.ReceivedUserCancel());
	Context.EndSlowTask();
	Context.EndSlowTask();
	// One end more than the two begins: the depth must stay at 0 and not go negative.
	Context.EndSlowTask();
	EXPECT_EQ(Context.GetSlowTaskDepth(), 0);
}

TEST(FFeedbackContext, EveryOperationReachesASubclass)
{
	FRecordingFeedback Recorder;
	RunTask(Recorder);
	EXPECT_EQ(Recorder.Log, "B(Loading,11) P(1/2) C E ");
	EXPECT_EQ(Recorder.GetSlowTaskDepth(), 0);
}

TEST(FConsoleFeedbackContext, DrawsNothingWhenStderrIsNotATerminal)
{
	testing::internal::CaptureStderr();
	{
		FConsoleFeedbackContext Context;
		EXPECT_FALSE(Context.IsDrawing());
		RunTask(Context);
		EXPECT_EQ(Context.GetSlowTaskDepth(), 0);
	}
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FConsoleFeedbackContext, ForcedTerminalDrawsABarWithPercentageAndClearsIt)
{
	testing::internal::CaptureStderr();
	{
		// Passing true forces drawing although the captured stderr is a file and not a terminal.
		FConsoleFeedbackContext Context(true);
		EXPECT_TRUE(Context.IsDrawing());
		Context.BeginSlowTask(FText::FromString(FString(u"Parsing")), true, false);
		for (int32 I = 0; I <= 1000; ++I)
		{
			Context.UpdateProgress(I, 1000);
		}
		Context.EndSlowTask();
	}
	const std::string Drawn = testing::internal::GetCapturedStderr();
	EXPECT_NE(Drawn.find("Parsing ["), std::string::npos);
	EXPECT_NE(Drawn.find("  0%"), std::string::npos);
	EXPECT_NE(Drawn.find(" 50%"), std::string::npos);
	EXPECT_NE(Drawn.find("100%"), std::string::npos);
	// Redrawn every few percent, not for each of the 1001 updates.
	int Draws = 0;
	for (SIZE_T At = Drawn.find("Parsing ["); At != std::string::npos; At = Drawn.find("Parsing [", At + 1))
	{
		++Draws;
	}
	// 1001 updates may give at most 102 draws, about one for each whole percent from 0 to 100, and
	// at least 10 so that the bar visibly moves.
	EXPECT_LE(Draws, 102);
	EXPECT_GE(Draws, 10);
	// The last thing written clears the line.
	ASSERT_FALSE(Drawn.empty());
	EXPECT_EQ(Drawn.back(), '\r');
	// Nothing but spaces and carriage returns may follow the last percent sign, which is how the
	// cleared line looks in the captured bytes.
	EXPECT_EQ(Drawn.find_last_not_of(" \r"), Drawn.rfind('%'));
}

TEST(FConsoleFeedbackContext, TaskWithoutProgressDrawsNothing)
{
	testing::internal::CaptureStderr();
	{
		FConsoleFeedbackContext Context(true);
		Context.BeginSlowTask(FText::FromString(FString(u"Quiet")), false, false);
		Context.UpdateProgress(1, 2);
		Context.EndSlowTask();
	}
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FConsoleFeedbackContextDeathTest, FirstInterruptInACancellableTaskBecomesACancelRequest)
{
	CoreTest::UseThreadsafeDeathTests();
	// The exit codes tell the failures apart: 3 is a cancel seen before any interrupt, 4 a first
	// interrupt that was not recorded, 5 a second interrupt that did not end the process.
	EXPECT_EXIT(
		{
			FConsoleFeedbackContext Context;
			Context.BeginSlowTask(FText::FromString(FString(u"Work")), false, true);
			if (Context.ReceivedUserCancel())
			{
				::_exit(3);
			}
			::raise(SIGINT);
			if (!Context.ReceivedUserCancel())
			{
				::_exit(4);
			}
			::fprintf(stderr, "cancel pending\n");
			::fflush(stderr);
			// The second interrupt ends the process as usual.
			::raise(SIGINT);
			::_exit(5);
		},
		testing::KilledBySignal(SIGINT), "cancel pending");
}

TEST(FConsoleFeedbackContextDeathTest, InterruptOutsideACancellableTaskEndsTheProcess)
{
	CoreTest::UseThreadsafeDeathTests();
	// SIGINT is first put back to its default action, since an ignored signal is inherited through
	// exec and would let the child reach exit code 5.
	EXPECT_EXIT(
		{
			::signal(SIGINT, SIG_DFL);
			FConsoleFeedbackContext Context;
			Context.BeginSlowTask(FText::FromString(FString(u"Not cancellable")), false, false);
			::raise(SIGINT);
			::_exit(5);
		},
		testing::KilledBySignal(SIGINT), "");
	// Ending the cancellable task must give SIGINT back its default action even while the context
	// object is still alive.
	EXPECT_EXIT(
		{
			::signal(SIGINT, SIG_DFL);
			FConsoleFeedbackContext Context;
			Context.BeginSlowTask(FText::FromString(FString(u"Closed")), false, true);
			Context.EndSlowTask();
			::raise(SIGINT);
			::_exit(5);
		},
		testing::KilledBySignal(SIGINT), "");
}

TEST(FConsoleFeedbackContext, RestoresThePreviousInterruptHandlerAfterTheTask)
{
	struct sigaction Previous;
	// The test's own handler goes in before the context exists, so it is the one the context has
	// to put back.
	struct sigaction Mine = {};
	Mine.sa_handler = &PreviousHandler;
	sigemptyset(&Mine.sa_mask);
	ASSERT_EQ(::sigaction(SIGINT, &Mine, &Previous), 0);
	{
		FConsoleFeedbackContext Context;
		Context.BeginSlowTask(FText::FromString(FString(u"Outer")), false, true);
		Context.BeginSlowTask(FText::FromString(FString(u"Inner")), false, true);
		Context.EndSlowTask();
		// Still inside the outer cancellable task: the interrupt is a cancel request.
		::raise(SIGINT);
		EXPECT_TRUE(Context.ReceivedUserCancel());
		EXPECT_EQ(GPreviousHandlerRan, 0);
		Context.EndSlowTask();
		::raise(SIGINT);
		// Only the interrupt raised after the outer task ended may reach the earlier handler;
		// ending the inner task alone must not restore it.
		EXPECT_EQ(GPreviousHandlerRan, 1);
		// A new cancellable task starts without a pending request.
		Context.BeginSlowTask(FText::FromString(FString(u"Again")), false, true);
		EXPECT_FALSE(Context.ReceivedUserCancel());
		Context.EndSlowTask();
	}
	::sigaction(SIGINT, &Previous, nullptr);
}
