/*
 * Tracks nested slow tasks and, in the console version, draws the innermost one as a progress bar
 * on standard error. Beginning a task pushes it and forces a redraw; progress updates change the
 * top entry and redraw at a limited rate; ending it wipes the line and draws the enclosing task
 * again. While at least one cancellable task is open, Ctrl-C is caught and recorded in a
 * process-wide flag that ReceivedUserCancel reads. The flag and the saved signal action are
 * globals, which is why only one console context may be alive at a time.
 */
#include "CoreFeedback.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <time.h>
#include <unistd.h>

FFeedbackContext::FFeedbackContext() = default;
FFeedbackContext::~FFeedbackContext() = default;

void FFeedbackContext::BeginSlowTask(const FText& Task, bool bShowProgressDialog, bool bShowCancelButton)
{
	(void)Task;
	(void)bShowProgressDialog;
	(void)bShowCancelButton;
	++SlowTaskDepth;
}

void FFeedbackContext::EndSlowTask()
{
	// An unmatched end leaves the depth at 0 instead of making it negative.
	if (SlowTaskDepth > 0)
	{
		--SlowTaskDepth;
	}
}

void FFeedbackContext::UpdateProgress(int32 Numerator, int32 Denominator)
{
	(void)Numerator;
	(void)Denominator;
}

bool FFeedbackContext::ReceivedUserCancel()
{
	return false;
}

namespace
{
	// Signal state shared with the handler: lock-free atomics only.
	constinit std::atomic<int> GCancelRequested{0};
	// A lock taken inside a signal handler could wait forever on the very thread it interrupted.
	static_assert(std::atomic<int>::is_always_lock_free);

	struct sigaction GPreviousAction;
	bool bHandlerInstalled = false;
	constinit std::atomic<FConsoleFeedbackContext*> GLiveConsoleContext{nullptr};

	// First Ctrl-C: a pending cancel. Second: the default action, so the process can always be stopped.
	// SIGINT stays blocked while this runs, so the re-raised signal arrives once the handler returns.
	void HandleInterrupt(int Signal)
	{
		// The exchange returns the old value, so the first signal sees 0 and only leaves its mark.
		if (GCancelRequested.exchange(1, std::memory_order_relaxed) != 0)
		{
			struct sigaction Default;
			Default.sa_handler = SIG_DFL;
			sigemptyset(&Default.sa_mask);
			Default.sa_flags = 0;
			::sigaction(Signal, &Default, nullptr);
			::raise(Signal);
		}
	}

	void InstallInterruptHandler()
	{
		if (bHandlerInstalled)
		{
			return;
		}
		// Cleared before the handler goes live, so a cancel from an earlier task does not count
		// for this one and a new one is not lost. Removing the handler keeps the flag, so a cancel
		// can still be read after the task ends.
		GCancelRequested.store(0, std::memory_order_relaxed);
		struct sigaction Action;
		Action.sa_handler = &HandleInterrupt;
		sigemptyset(&Action.sa_mask);
		// SA_RESTART lets system calls such as write resume after the signal instead of failing
		// with EINTR.
		Action.sa_flags = SA_RESTART;
		if (::sigaction(SIGINT, &Action, &GPreviousAction) == 0)
		{
			bHandlerInstalled = true;
		}
	}

	void RestoreInterruptHandler()
	{
		if (bHandlerInstalled)
		{
			::sigaction(SIGINT, &GPreviousAction, nullptr);
			bHandlerInstalled = false;
		}
	}

	int64 NowMilliseconds()
	{
		// The monotonic clock does not jump when the system time is set, so differences between
		// two readings stay meaningful.
		struct timespec Now;
		::clock_gettime(CLOCK_MONOTONIC, &Now);
		return static_cast<int64>(Now.tv_sec) * 1000 + Now.tv_nsec / 1000000;
	}

	void WriteStderr(const std::string& Text)
	{
		const char* Bytes = Text.data();
		SIZE_T Left = Text.size();
		while (Left > 0)
		{
			const ssize_t Written = ::write(STDERR_FILENO, Bytes, Left);
			if (Written <= 0)
			{
				return;
			}
			Bytes += Written;
			Left -= static_cast<SIZE_T>(Written);
		}
	}

	constexpr int32 BarWidth = 30;
	constexpr int32 RedrawPercentStep = 2;
	constexpr int64 RedrawIntervalMs = 50;
}

struct FConsoleFeedbackContext::FTaskState
{
	struct FTask
	{
		std::string Title;
		bool bShowProgress = false;
		bool bCancellable = false;
		int32 Numerator = 0;
		int32 Denominator = 0;
	};
	TArray<FTask> Stack;
	// Number of cancellable entries in Stack; the interrupt handler is wanted while it is above 0.
	int32 CancellableDepth = 0;
	// -1 means nothing has been drawn for the current task, so its next update counts as a big
	// step.
	int32 LastPercent = -1;
	int64 LastDrawMs = 0;
	SIZE_T LastLineWidth = 0;
};

FConsoleFeedbackContext::FConsoleFeedbackContext(bool bForceTerminal)
	: bDrawing(bForceTerminal || ::isatty(STDERR_FILENO) == 1)
	, Tasks(new FTaskState())
{
	FConsoleFeedbackContext* Expected = nullptr;
	const bool bOnlyOne = GLiveConsoleContext.compare_exchange_strong(Expected, this);
	CORE_CHECKF(bOnlyOne, u"Only one console feedback context may be alive at a time");
}

FConsoleFeedbackContext::~FConsoleFeedbackContext()
{
	// Must come before the delete, as it reads the line width kept in Tasks.
	ClearLine();
	if (Tasks->CancellableDepth > 0)
	{
		RestoreInterruptHandler();
	}
	delete Tasks;
	GLiveConsoleContext.store(nullptr);
}

void FConsoleFeedbackContext::BeginSlowTask(const FText& Task, bool bShowProgressDialog, bool bShowCancelButton)
{
	FFeedbackContext::BeginSlowTask(Task, bShowProgressDialog, bShowCancelButton);
	FTaskState::FTask& Entry = Tasks->Stack.Emplace_GetRef();
	Entry.Title = Task.ToString().ToUtf8();
	Entry.bShowProgress = bShowProgressDialog;
	Entry.bCancellable = bShowCancelButton;
	// Only cancellable tasks are counted, and only the step from 0 to 1 installs the handler;
	// nested ones share it.
	if (bShowCancelButton && Tasks->CancellableDepth++ == 0)
	{
		InstallInterruptHandler();
	}
	Tasks->LastPercent = -1;
	Redraw(true);
}

void FConsoleFeedbackContext::EndSlowTask()
{
	FFeedbackContext::EndSlowTask();
	if (Tasks->Stack.IsEmpty())
	{
		return;
	}
	const FTaskState::FTask Ended = Tasks->Stack.Pop(false);
	// Mirrors BeginSlowTask: the last cancellable task to end gives SIGINT back to its previous
	// action, even if other tasks remain.
	if (Ended.bCancellable && --Tasks->CancellableDepth == 0)
	{
		RestoreInterruptHandler();
	}
	ClearLine();
	Tasks->LastPercent = -1;
	if (!Tasks->Stack.IsEmpty())
	{
		Redraw(true);
	}
}

void FConsoleFeedbackContext::UpdateProgress(int32 Numerator, int32 Denominator)
{
	FFeedbackContext::UpdateProgress(Numerator, Denominator);
	if (Tasks->Stack.IsEmpty())
	{
		return;
	}
	FTaskState::FTask& Top = Tasks->Stack.Top();
	Top.Numerator = Numerator;
	Top.Denominator = Denominator;
	Redraw(false);
}

bool FConsoleFeedbackContext::ReceivedUserCancel()
{
	return GCancelRequested.load(std::memory_order_relaxed) != 0;
}

void FConsoleFeedbackContext::Redraw(bool bForce)
{
	if (!bDrawing || Tasks->Stack.IsEmpty())
	{
		return;
	}
	const FTaskState::FTask& Top = Tasks->Stack.Top();
	if (!Top.bShowProgress)
	{
		return;
	}
	int64 Percent = 0;
	if (Top.Denominator > 0)
	{
		// Clamped to 0..Denominator, and held in 64 bits so that multiplying by 100 cannot
		// overflow.
		const int64 Done = Top.Numerator < 0 ? 0 : (Top.Numerator > Top.Denominator ? Top.Denominator : Top.Numerator);
		Percent = Done * 100 / Top.Denominator;
	}
	const int64 Now = NowMilliseconds();
	if (!bForce)
	{
		if (Percent == Tasks->LastPercent)
		{
			return;
		}
		// After 10 %, a step to 12 % draws at once, while 11 % waits until 50 ms have passed since
		// the last draw. Reaching 100 % is not delayed, and a step backwards goes by the time
		// limit.
		const bool bBigStep = Tasks->LastPercent < 0 || Percent - Tasks->LastPercent >= RedrawPercentStep || Percent == 100;
		if (!bBigStep && Now - Tasks->LastDrawMs < RedrawIntervalMs)
		{
			return;
		}
	}
	Tasks->LastPercent = static_cast<int32>(Percent);
	Tasks->LastDrawMs = Now;
	// At 50 % this gives 15 filled cells and 15 dots; the division rounds down, so the bar is full
	// only at 100 %.
	const int32 Filled = static_cast<int32>(Percent * BarWidth / 100);
	std::string Line = "\r" + Top.Title + " [";
	Line.append(static_cast<SIZE_T>(Filled), '#');
	Line.append(static_cast<SIZE_T>(BarWidth - Filled), '.');
	char Digits[8];
	const int Written = std::snprintf(Digits, sizeof(Digits), "] %3d%%", static_cast<int>(Percent));
	Line.append(Digits, static_cast<SIZE_T>(Written > 0 ? Written : 0));
	// The leading carriage return takes up no column.
	const SIZE_T Width = Line.size() - 1;
	// Spaces cover what a longer previous line left behind: going from 50 to 42 adds 8.
	if (Width < Tasks->LastLineWidth)
	{
		Line.append(Tasks->LastLineWidth - Width, ' ');
	}
	Tasks->LastLineWidth = Width;
	WriteStderr(Line);
}

void FConsoleFeedbackContext::ClearLine()
{
	// A width of 0 means no bar is on the line, so repeated calls write nothing.
	if (!bDrawing || Tasks->LastLineWidth == 0)
	{
		return;
	}
	std::string Line = "\r";
	Line.append(Tasks->LastLineWidth, ' ');
	Line += '\r';
	WriteStderr(Line);
	Tasks->LastLineWidth = 0;
}
