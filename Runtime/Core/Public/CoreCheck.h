#pragma once

#include "CoreTypes.h"

// Reports of failed internal checks. A check guards a programming error, never input.
struct CORE_API FDebug
{
	// Prints the failed expression, its file and line (and the formatted message, if any) to stderr.
	// Returns true when the caller should stop the process, which is always the case here.
	static bool CheckVerifyFailedImpl(const char* Expr, const char* File, int32 Line, void* ProgramCounter, const TCHAR* Format, ...);

	// Stops the process after a failed check; never returns.
	[[noreturn]] static void ProcessFatalCheck();
};

// Stops the process with a report when Expr is false. The expression text is printed as written.
#define CORE_CHECK(Expr) \
	do \
	{ \
		if (!(Expr)) [[unlikely]] \
		{ \
			if (FDebug::CheckVerifyFailedImpl(#Expr, __FILE__, __LINE__, __builtin_return_address(0), u"")) \
			{ \
				FDebug::ProcessFatalCheck(); \
			} \
		} \
	} while (false)

// As CORE_CHECK, with a printf-style UTF-16 message (%s takes a zero-terminated UTF-16 text).
#define CORE_CHECKF(Expr, Format, ...) \
	do \
	{ \
		if (!(Expr)) [[unlikely]] \
		{ \
			if (FDebug::CheckVerifyFailedImpl(#Expr, __FILE__, __LINE__, __builtin_return_address(0), Format, ##__VA_ARGS__)) \
			{ \
				FDebug::ProcessFatalCheck(); \
			} \
		} \
	} while (false)

// Narrows an integer; a value that does not fit is a failed check.
template <typename To, typename From>
inline To IntCastChecked(From Value)
{
	CORE_CHECKF(static_cast<From>(static_cast<To>(Value)) == Value && ((Value < From{}) == (static_cast<To>(Value) < To{})),
		u"Loss of data caused by narrowing conversion");
	return static_cast<To>(Value);
}
