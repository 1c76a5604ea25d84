// A loadable module for the module manager's tests. It writes what happens to it into a log that the
// test hands over through the exported SetEventLog.
#include "CoreModule.h"

namespace
{
	int* GEventLog = nullptr;
	bool bStarted = false;

	void Record(int Event)
	{
		if (GEventLog)
		{
			GEventLog[Event] += 1;
		}
	}

	class FTestModule : public IModuleInterface
	{
	public:
		~FTestModule() override { Record(2); }
		void StartupModule() override { bStarted = true; }
		void ShutdownModule() override { Record(1); }
	};
}

// Log slots: 0 started (set when the log is handed over after start-up), 1 shut down, 2 destroyed.
extern "C" __attribute__((visibility("default"))) void SetEventLog(int* Log)
{
	GEventLog = Log;
	if (bStarted)
	{
		Record(0);
	}
}

extern "C" __attribute__((visibility("default"))) IModuleInterface* InitializeModule()
{
	return new FTestModule();
}
