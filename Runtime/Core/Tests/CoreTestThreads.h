#pragma once

#include <chrono>
#include <filesystem>
#include <thread>

// The threads of the test process, for tests that no thread outlives a run of workers.
namespace CoreTest
{
	// The threads of this process, as the kernel lists them.
	inline int CountThreads()
	{
		int Count = 0;
		for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator("/proc/self/task"))
		{
			++Count;
		}
		return Count;
	}

	// The threads of this process once those already joined have left the kernel's list. A joined
	// thread has ended, but the kernel may list it a moment longer (a loaded machine shows it), so the
	// count is read again for up to a few seconds while it is above Expected.
	inline int CountThreadsSettled(int Expected)
	{
		const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
		int Count = CountThreads();
		while (Count > Expected && std::chrono::steady_clock::now() < Deadline)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
			Count = CountThreads();
		}
		return Count;
	}
}
