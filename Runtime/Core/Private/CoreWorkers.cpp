/*
 * Runs one function on several threads at once and returns when all have finished. The calling
 * thread serves as worker 0, and pthreads are started only for indices from 1 up. A thread that
 * cannot start ends the starting, so Body must cope with fewer workers than asked for.
 */
#include "CoreWorkers.h"

#include <atomic>
#include <pthread.h>
#include <sched.h>

namespace
{
	std::atomic<int32> LastStarted{0};

	struct FWorkerStart
	{
		void (*Body)(void* Context, int32 WorkerIndex);
		void* Context;
		int32 WorkerIndex;
	};

	void* RunWorker(void* Argument)
	{
		const FWorkerStart& Start = *static_cast<const FWorkerStart*>(Argument);
		Start.Body(Start.Context, Start.WorkerIndex);
		return nullptr;
	}
}

int32 FWorkerGroup::AvailableProcessors()
{
	cpu_set_t Set;
	CPU_ZERO(&Set);
	if (sched_getaffinity(0, sizeof(Set), &Set) == 0)
	{
		const int Count = CPU_COUNT(&Set);
		return Count > 0 ? Count : 1;
	}
	return 1;
}

int32 FWorkerGroup::LastStartedThreads()
{
	return LastStarted.load(std::memory_order_relaxed);
}

void FWorkerGroup::RunImpl(int32 Count, void (*Body)(void* Context, int32 WorkerIndex), void* Context)
{
	constexpr int32 MostWorkers = 256;
	Count = Count < 1 ? 1 : (Count > MostWorkers ? MostWorkers : Count);
	// pthreads rather than std::thread: a thread that cannot start is a result here, not an exception.
	pthread_t Threads[MostWorkers];
	// Threads read their entries by pointer, so this array must live until the joins below.
	FWorkerStart Starts[MostWorkers];
	int32 Started = 0;
	for (int32 Index = 1; Index < Count; ++Index)
	{
		Starts[Started] = {Body, Context, Index};
		if (pthread_create(&Threads[Started], nullptr, RunWorker, &Starts[Started]) != 0)
		{
			// With Count 4, a failed second creation leaves workers 0 and 1.
			break;
		}
		++Started;
	}
	LastStarted.store(Started, std::memory_order_relaxed);
	Body(Context, 0);
	for (int32 Index = 0; Index < Started; ++Index)
	{
		pthread_join(Threads[Index], nullptr);
	}
}
