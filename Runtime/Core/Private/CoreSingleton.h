#pragma once

#include <new>
#include <utility>

// A process-wide object built on first use in static storage and never destroyed, so that it stays
// usable from other modules' static destructors and from exit handlers, in any unload order.
template <typename T>
class TLeakedSingleton
{
public:
	template <typename... ArgsType>
	static T& Get(ArgsType&&... Args)
	{
		static T* const Instance = ::new (static_cast<void*>(Storage)) T(std::forward<ArgsType>(Args)...);
		return *Instance;
	}

private:
	alignas(T) static inline unsigned char Storage[sizeof(T)];
};
