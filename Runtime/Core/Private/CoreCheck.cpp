/*
 * Builds the text of a failed check in a stack buffer, writes it to standard error and, as a
 * separate call, aborts the process. The fixed parts go in as bytes, while the formatted message
 * passes through the sink as UTF-16 units and comes out as UTF-8. The report returns to its
 * caller, so stopping depends on the later call to ProcessFatalCheck.
 */
#include "CoreCheck.h"

#include "CoreFormat.h"

#include <cstdarg>
#include <cstdlib>
#include <unistd.h>

namespace
{
	// Collects UTF-8 in a fixed buffer: the report must work when the allocator itself has failed.
	struct FFixedUtf8Sink
	{
		char Buffer[4096];
		int32 Used = 0;
		// A high surrogate waiting for its other half; 0 can mean none because it is no surrogate.
		TCHAR PendingHigh = 0;

		void PutByte(char Byte)
		{
			// Used stops at 4095: later bytes are dropped, so a long message is cut short.
			if (Used < static_cast<int32>(sizeof(Buffer)) - 1)
			{
				Buffer[Used++] = Byte;
			}
		}

		void PutCodePoint(uint32 Code)
		{
			if (Code < 0x80)
			{
				PutByte(static_cast<char>(Code));
			}
			else if (Code < 0x800)
			{
				PutByte(static_cast<char>(0xC0 | (Code >> 6)));
				PutByte(static_cast<char>(0x80 | (Code & 0x3F)));
			}
			else if (Code < 0x10000)
			{
				PutByte(static_cast<char>(0xE0 | (Code >> 12)));
				PutByte(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
				PutByte(static_cast<char>(0x80 | (Code & 0x3F)));
			}
			else
			{
				PutByte(static_cast<char>(0xF0 | (Code >> 18)));
				PutByte(static_cast<char>(0x80 | ((Code >> 12) & 0x3F)));
				PutByte(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
				PutByte(static_cast<char>(0x80 | (Code & 0x3F)));
			}
		}

		void Put(TCHAR Char)
		{
			if (PendingHigh)
			{
				const TCHAR High = PendingHigh;
				PendingHigh = 0;
				if (Char >= 0xDC00 && Char <= 0xDFFF)
				{
					// For example, 0xD83D then 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
					PutCodePoint(0x10000 + ((static_cast<uint32>(High) - 0xD800) << 10) + (Char - 0xDC00));
					return;
				}
				// The high half had no partner; Char itself is still handled below.
				PutCodePoint(0xFFFD);
			}
			if (Char >= 0xD800 && Char <= 0xDBFF)
			{
				PendingHigh = Char;
			}
			else if (Char >= 0xDC00 && Char <= 0xDFFF)
			{
				PutCodePoint(0xFFFD);
			}
			else
			{
				PutCodePoint(Char);
			}
		}

		void PutAscii(const char* Text)
		{
			while (Text && *Text)
			{
				PutByte(*Text++);
			}
		}

		void Finish()
		{
			if (PendingHigh)
			{
				PendingHigh = 0;
				PutCodePoint(0xFFFD);
			}
		}
	};

	void WriteAll(const char* Bytes, int32 Count)
	{
		while (Count > 0)
		{
			const ssize_t Written = ::write(STDERR_FILENO, Bytes, static_cast<size_t>(Count));
			if (Written <= 0)
			{
				return;
			}
			Bytes += Written;
			Count -= static_cast<int32>(Written);
		}
	}
}

bool FDebug::CheckVerifyFailedImpl(const char* Expr, const char* File, int32 Line, void* ProgramCounter, const TCHAR* Format, ...)
{
	(void)ProgramCounter;
	FFixedUtf8Sink Sink;
	Sink.PutAscii("Assertion failed: ");
	Sink.PutAscii(Expr ? Expr : "(unknown)");
	Sink.PutAscii(" [File:");
	Sink.PutAscii(File ? File : "(unknown)");
	Sink.PutAscii("] [Line: ");
	char Digits[24];
	const bool bNegative = Line < 0;
	// Widening before negating gives a magnitude even for the lowest int32; the sign is written
	// separately.
	const int32 NumDigits = CoreFormatPrivate::ToDigits(bNegative ? 0 - static_cast<uint64>(static_cast<int64>(Line)) : static_cast<uint64>(Line), 10, false, Digits);
	if (bNegative)
	{
		Sink.PutByte('-');
	}
	for (int32 I = 0; I < NumDigits; ++I)
	{
		Sink.PutByte(Digits[I]);
	}
	Sink.PutAscii("]\n");
	if (Format && *Format)
	{
		va_list Args;
		va_start(Args, Format);
		CoreFormatPrivate::FormatV(Sink, Format, Args);
		va_end(Args);
		// The newline bypasses Put, so a high surrogate left at the end of the message must be
		// flushed first.
		Sink.Finish();
		Sink.PutByte('\n');
	}
	// Keep the final newline even when the message filled the buffer.
	if (Sink.Used > 0 && Sink.Buffer[Sink.Used - 1] != '\n')
	{
		Sink.Buffer[Sink.Used - 1] = '\n';
	}
	WriteAll(Sink.Buffer, Sink.Used);
	return true;
}

void FDebug::ProcessFatalCheck()
{
	std::abort();
}
