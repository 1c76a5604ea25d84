#pragma once

#include "CoreText.h"

// Progress reporting and cancellation for long work. Every operation is virtual so that a host (or a
// test) can present or record it. The base class keeps the depth of open slow tasks and shows nothing.
class CORE_API FFeedbackContext
{
public:
	FFeedbackContext();
	virtual ~FFeedbackContext();

	FFeedbackContext(const FFeedbackContext&) = delete;
	FFeedbackContext& operator=(const FFeedbackContext&) = delete;

	// Opens a progress task titled Task. bShowProgressDialog asks for the progress to be shown;
	// bShowCancelButton allows the user to cancel while the task is open.
	virtual void BeginSlowTask(const FText& Task, bool bShowProgressDialog, bool bShowCancelButton = false);
	// Closes the innermost open task.
	virtual void EndSlowTask();
	// Numerator of Denominator units done in the innermost task.
	virtual void UpdateProgress(int32 Numerator, int32 Denominator);
	// True once the user has asked to cancel.
	virtual bool ReceivedUserCancel();

	int32 GetSlowTaskDepth() const { return SlowTaskDepth; }

protected:
	int32 SlowTaskDepth = 0;
};

// A feedback context for command-line tools. While a task that shows progress is open and stderr is a
// terminal, it draws a progress bar with a percentage on stderr; when stderr is not a terminal it
// draws nothing. While a task that allows cancelling is open, a first Ctrl-C (SIGINT) becomes a pending
// cancel request instead of ending the process; a second Ctrl-C, or one outside such a task, ends the
// process as usual. Only one console context may be alive at a time.
class CORE_API FConsoleFeedbackContext : public FFeedbackContext
{
public:
	// bForceTerminal draws the bar even when stderr is not a terminal (for tests).
	explicit FConsoleFeedbackContext(bool bForceTerminal = false);
	~FConsoleFeedbackContext() override;

	void BeginSlowTask(const FText& Task, bool bShowProgressDialog, bool bShowCancelButton = false) override;
	void EndSlowTask() override;
	void UpdateProgress(int32 Numerator, int32 Denominator) override;
	bool ReceivedUserCancel() override;

	// Whether progress is drawn at all.
	bool IsDrawing() const { return bDrawing; }

private:
	struct FTaskState;
	void Redraw(bool bForce);
	void ClearLine();

	bool bDrawing = false;
	FTaskState* Tasks = nullptr;
};
