/*
 * Turns UTF-16 text into escaped UTF-8 and gets finished bytes onto a stdio stream. AppendEscaped
 * sorts each code unit into ASCII, surrogate or other, and the JSON functions wrap its result in
 * quotes. Output then leaves either through FOutput's buffer, whose first failure is remembered,
 * or through a single write made under a SIGINT hold.
 */
#include "XmlParseOutput.h"

namespace
{
	void AppendHexEscape(std::string& Out, uint32 CodeUnit)
	{
		static const char Digits[] = "0123456789ABCDEF";
		Out += "\\u";
		Out += Digits[(CodeUnit >> 12) & 0xF];
		Out += Digits[(CodeUnit >> 8) & 0xF];
		Out += Digits[(CodeUnit >> 4) & 0xF];
		Out += Digits[CodeUnit & 0xF];
	}

	// Does not reject surrogates, so the caller must filter them out first. Example: 0x20AC takes
	// the three-byte branch and gives E2 82 AC.
	void AppendUtf8(std::string& Out, uint32 CodePoint)
	{
		if (CodePoint < 0x80)
		{
			Out += static_cast<char>(CodePoint);
		}
		else if (CodePoint < 0x800)
		{
			Out += static_cast<char>(0xC0 | (CodePoint >> 6));
			Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
		}
		else if (CodePoint < 0x10000)
		{
			Out += static_cast<char>(0xE0 | (CodePoint >> 12));
			Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
			Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
		}
		else
		{
			Out += static_cast<char>(0xF0 | (CodePoint >> 18));
			Out += static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3F));
			Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
			Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
		}
	}

	// The escape of one ASCII code unit, or null when it is written as it is.
	const char* AsciiEscape(uint32 CodeUnit, EEscape::Type Form)
	{
		switch (CodeUnit)
		{
		case '\\':
			return "\\\\";
		case '\t':
			return "\\t";
		case '\n':
			return "\\n";
		case '\r':
			return "\\r";
		case '"':
			return Form == EEscape::Plain ? nullptr : "\\\"";
		case '\b':
			return Form == EEscape::Json ? "\\b" : nullptr;
		case '\f':
			return Form == EEscape::Json ? "\\f" : nullptr;
		default:
			return nullptr;
		}
	}

	bool IsControl(uint32 CodeUnit, EEscape::Type Form)
	{
		// JSON only requires the C0 controls to be escaped; the line formats also escape DEL.
		return CodeUnit < 0x20 || (CodeUnit == 0x7F && Form != EEscape::Json);
	}
}

void AppendEscaped(std::string& Out, const TCHAR* Chars, int64 Count, EEscape::Type Form)
{
	if (!Chars)
	{
		return;
	}
	if (Count < 0)
	{
		Count = 0;
		while (Chars[Count])
		{
			++Count;
		}
	}
	for (int64 Index = 0; Index < Count; ++Index)
	{
		const uint32 CodeUnit = Chars[Index];
		if (CodeUnit < 0x80)
		{
			if (const char* Escape = AsciiEscape(CodeUnit, Form))
			{
				Out += Escape;
			}
			else if (IsControl(CodeUnit, Form))
			{
				AppendHexEscape(Out, CodeUnit);
			}
			else
			{
				Out += static_cast<char>(CodeUnit);
			}
		}
		else if (CodeUnit >= 0xD800 && CodeUnit <= 0xDBFF && Index + 1 < Count && Chars[Index + 1] >= 0xDC00 && Chars[Index + 1] <= 0xDFFF)
		{
			// Consumes the low half too, so the loop does not meet it again as a lone surrogate.
			// Example: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
			const uint32 Low = Chars[++Index];
			AppendUtf8(Out, 0x10000 + ((CodeUnit - 0xD800) << 10) + (Low - 0xDC00));
		}
		else if (CodeUnit >= 0xD800 && CodeUnit <= 0xDFFF)
		{
			// A lone surrogate has no UTF-8 form; the escape keeps it.
			AppendHexEscape(Out, CodeUnit);
		}
		else
		{
			AppendUtf8(Out, CodeUnit);
		}
	}
}

bool FOutput::Flush()
{
	if (!Buffer.empty())
	{
		if (bClearProgress)
		{
			std::fputs("\r\033[K", stderr);
			std::fflush(stderr);
		}
		// After one failure nothing more is written, so the output never resumes after a gap.
		if (bGood && std::fwrite(Buffer.data(), 1, Buffer.size(), Stream) != Buffer.size())
		{
			bGood = false;
		}
		// Cleared even after a failure, which keeps the buffer from growing and a partly written
		// block from being repeated.
		Buffer.clear();
	}
	if (bGood && std::fflush(Stream) != 0)
	{
		bGood = false;
	}
	return bGood;
}

FSigintHold::FSigintHold()
{
	sigset_t Blocked;
	sigemptyset(&Blocked);
	sigaddset(&Blocked, SIGINT);
	sigprocmask(SIG_BLOCK, &Blocked, &Previous);
}

FSigintHold::~FSigintHold()
{
	// Restores the saved mask instead of unblocking SIGINT, so nested holds and a caller's own
	// block survive.
	sigprocmask(SIG_SETMASK, &Previous, nullptr);
}

bool WriteAllUninterrupted(FILE* Stream, const std::string& Bytes)
{
	FSigintHold Hold;
	// The flush belongs inside the hold, since fwrite may leave bytes in the stdio buffer.
	return std::fwrite(Bytes.data(), 1, Bytes.size(), Stream) == Bytes.size() && std::fflush(Stream) == 0;
}

void AppendJsonString(std::string& Out, const std::string& Utf8)
{
	const FString Text = FString::FromUtf8(Utf8);
	AppendJsonString(Out, *Text, Text.Len());
}

void AppendJsonString(std::string& Out, const TCHAR* Chars, int64 Count)
{
	if (!Chars)
	{
		// Only a null pointer gives null; a non-null text with Count 0 gives "".
		Out += "null";
		return;
	}
	Out += '"';
	AppendEscaped(Out, Chars, Count, EEscape::Json);
	Out += '"';
}
