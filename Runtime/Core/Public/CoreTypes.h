#pragma once

#include "CoreApi.h"

#include <cstddef>
#include <cstdint>

// Fixed-size integer names used across the host and its modules.
using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;
using SIZE_T = std::size_t;
using SSIZE_T = std::ptrdiff_t;

// Text is UTF-16 throughout.
using TCHAR = char16_t;
using UTF8CHAR = char;

#define TEXT(x) u##x

#ifndef INDEX_NONE
#define INDEX_NONE (-1)
#endif

// Whether a string comparison or search ignores letter case.
namespace ESearchCase
{
	enum Type
	{
		CaseSensitive = 0,
		IgnoreCase = 1,
	};
}

// Which end a string search starts from.
namespace ESearchDir
{
	enum Type
	{
		FromStart = 0,
		FromEnd = 1,
	};
}
