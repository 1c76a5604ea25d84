#pragma once

// File bytes for the tests of text loads, shared with the XmlParser module's tests.

#include <string>

namespace CoreTest
{
	// Units as UTF-16 file bytes of the given byte order, after its byte-order mark.
	inline std::string Utf16FileBytes(const std::u16string& Units, bool bLittleEndian)
	{
		std::string Bytes(bLittleEndian ? "\xFF\xFE" : "\xFE\xFF");
		for (const char16_t Unit : Units)
		{
			const char Low = static_cast<char>(Unit & 0xFF);
			const char High = static_cast<char>(Unit >> 8);
			Bytes += bLittleEndian ? Low : High;
			Bytes += bLittleEndian ? High : Low;
		}
		return Bytes;
	}
}
