#pragma once

#include "CoreApi.h"
#include "CoreTypes.h"

#include <type_traits>

// A group of threads that run one piece of work together and are all gone when it returns. The
// calling thread is one of them: a group of Count runs Count - 1 new threads beside it, and a group of
// 1 starts none. Nothing stays running between calls, and no state is kept.
struct CORE_API FWorkerGroup
{
	// The processors this process may run on (its affinity mask), at least 1.
	static int32 AvailableProcessors();

	// Runs Body(WorkerIndex) on Count threads at once, WorkerIndex 0 on the calling thread and 1 to
	// Count - 1 on new ones, and returns once every one has returned. Count is taken between 1 and 256.
	// A thread that cannot be started leaves its index to the threads that did start: Body must share
	// the work out itself (from a common counter, say) rather than by index alone.
	template <typename BodyType>
	static void Run(int32 Count, BodyType&& Body)
	{
		RunImpl(Count, [](void* Context, int32 WorkerIndex) { (*static_cast<std::remove_reference_t<BodyType>*>(Context))(WorkerIndex); }, &Body);
	}

	// The threads that the last Run of this process started, for tests (1 less than asked, or fewer
	// when a thread could not be started).
	static int32 LastStartedThreads();

private:
	static void RunImpl(int32 Count, void (*Body)(void* Context, int32 WorkerIndex), void* Context);
};
