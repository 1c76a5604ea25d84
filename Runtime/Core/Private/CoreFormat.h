/*
 * Expands a printf-style format into a sink, one TCHAR at a time. FormatV parses each directive
 * into an FDirective, then takes the matching argument from the va_list. Integers and pointers
 * pass through ToDigits and PutNumber, text and characters are padded directly, and floating-point
 * values are formatted by snprintf and copied over. Arguments are read strictly in format order,
 * so a directive whose type differs from its argument also upsets those after it.
 */
#pragma once

#include "CoreTypes.h"

#include <cstdarg>
#include <cstdio>

// The printf-style formatter shared by FString::PrintfImpl and the check report. It writes through a
// sink with Put(TCHAR) so that the check report can format into a fixed buffer without allocating.
namespace CoreFormatPrivate
{
	// The parsed flags and sizes of one directive. A negative Precision means none was given,
	// which differs from 0: zero printed with precision 0 has no digits.
	struct FDirective
	{
		bool bLeft = false;
		bool bZero = false;
		bool bPlus = false;
		bool bSpace = false;
		int32 Width = 0;
		int32 Precision = -1;
	};

	template <typename SinkType>
	void PutPadding(SinkType& Sink, int32 Count, TCHAR Char)
	{
		for (int32 I = 0; I < Count; ++I)
		{
			Sink.Put(Char);
		}
	}

	// Writes digits (ASCII, no sign) with sign, width and flags applied.
	template <typename SinkType>
	void PutNumber(SinkType& Sink, const FDirective& Directive, bool bNegative, const char* Digits, int32 NumDigits, const char* Prefix)
	{
		char Sign = 0;
		if (bNegative)
		{
			Sign = '-';
		}
		else if (Directive.bPlus)
		{
			Sign = '+';
		}
		else if (Directive.bSpace)
		{
			Sign = ' ';
		}
		int32 PrefixLen = 0;
		while (Prefix[PrefixLen])
		{
			++PrefixLen;
		}
		// Precision is a minimum digit count. For -42 with "%8.5d", ZeroDigits is 3, Body is 6
		// with the sign, and Pad is 2, giving two spaces and then -00042.
		const int32 ZeroDigits = Directive.Precision > NumDigits ? Directive.Precision - NumDigits : 0;
		const int32 Body = NumDigits + ZeroDigits + (Sign ? 1 : 0) + PrefixLen;
		const int32 Pad = Directive.Width > Body ? Directive.Width - Body : 0;
		// Left alignment or an explicit precision cancels zero padding, leaving spaces to fill the
		// width.
		const bool bZeroPad = Directive.bZero && !Directive.bLeft && Directive.Precision < 0;
		if (!Directive.bLeft && !bZeroPad)
		{
			PutPadding(Sink, Pad, u' ');
		}
		if (Sign)
		{
			Sink.Put(static_cast<TCHAR>(Sign));
		}
		for (int32 I = 0; I < PrefixLen; ++I)
		{
			Sink.Put(static_cast<TCHAR>(Prefix[I]));
		}
		// Zero padding goes between sign or prefix and digits, while space padding goes outside
		// them: 42 with "%+08d" gives +0000042.
		if (bZeroPad)
		{
			PutPadding(Sink, Pad, u'0');
		}
		PutPadding(Sink, ZeroDigits, u'0');
		for (int32 I = 0; I < NumDigits; ++I)
		{
			Sink.Put(static_cast<TCHAR>(Digits[I]));
		}
		if (Directive.bLeft)
		{
			PutPadding(Sink, Pad, u' ');
		}
	}

	// Digits of Value in Base, most significant first; returns their count.
	inline int32 ToDigits(uint64 Value, uint32 Base, bool bUpper, char (&Out)[24])
	{
		// Digits come out lowest first and are then reversed. The longest case, a 64-bit value in
		// octal, takes 22 digits, so 24 are enough. The loop runs once even for 0, giving "0", and
		// Out gets no terminator.
		const char* Alphabet = bUpper ? "0123456789ABCDEF" : "0123456789abcdef";
		char Reversed[24];
		int32 Count = 0;
		do
		{
			Reversed[Count++] = Alphabet[Value % Base];
			Value /= Base;
		} while (Value != 0);
		for (int32 I = 0; I < Count; ++I)
		{
			Out[I] = Reversed[Count - 1 - I];
		}
		return Count;
	}

	// Formats Format with Args into Sink. Supported: %s (const TCHAR*), %c (int), %d %i %u %x %X %o
	// with the length modifiers hh h l ll z j t, %p, %f %e %g (double), %%; flags - 0 + space, a width and
	// a precision (numbers or *). An unknown conversion is written out as it stands.
	template <typename SinkType>
	void FormatV(SinkType& Sink, const TCHAR* Format, va_list Args)
	{
		if (!Format)
		{
			return;
		}
		const TCHAR* P = Format;
		while (*P)
		{
			if (*P != u'%')
			{
				Sink.Put(*P++);
				continue;
			}
			// Remembered so that an unfinished or unknown directive can be written out unchanged.
			const TCHAR* SpecStart = P;
			++P;
			if (*P == u'%')
			{
				Sink.Put(u'%');
				++P;
				continue;
			}
			FDirective Directive;
			// Flags may come in any order and may repeat. A leading 0 is always taken here as a
			// flag, never as part of the width, and # is accepted without effect.
			for (;; ++P)
			{
				if (*P == u'-')
				{
					Directive.bLeft = true;
				}
				else if (*P == u'0')
				{
					Directive.bZero = true;
				}
				else if (*P == u'+')
				{
					Directive.bPlus = true;
				}
				else if (*P == u' ')
				{
					Directive.bSpace = true;
				}
				else if (*P == u'#')
				{
				}
				else
				{
					break;
				}
			}
			if (*P == u'*')
			{
				Directive.Width = va_arg(Args, int);
				if (Directive.Width < 0)
				{
					Directive.bLeft = true;
					// A negative width argument means left alignment, so -8 becomes width 8 with
					// bLeft. INT32_MIN has no positive counterpart in 32 bits and becomes 0.
					Directive.Width = Directive.Width == INT32_MIN ? 0 : -Directive.Width;
				}
				++P;
			}
			else
			{
				while (*P >= u'0' && *P <= u'9')
				{
					// Growth stops once the value reaches 100000, so it can't pass 999999 or
					// overflow; further digits are still consumed.
					Directive.Width = Directive.Width < 100000 ? Directive.Width * 10 + (*P - u'0') : Directive.Width;
					++P;
				}
			}
			if (*P == u'.')
			{
				++P;
				// A dot with no number after it means precision 0.
				Directive.Precision = 0;
				if (*P == u'*')
				{
					// A negative argument stays negative and so counts as no precision.
					Directive.Precision = va_arg(Args, int);
					++P;
				}
				else
				{
					while (*P >= u'0' && *P <= u'9')
					{
						Directive.Precision = Directive.Precision < 100000 ? Directive.Precision * 10 + (*P - u'0') : Directive.Precision;
						++P;
					}
				}
			}
			// Length modifiers: 0 int, 1 long, 2 long long, 3 size_t, 4 intmax_t, 5 ptrdiff_t, -1 short, -2 char.
			int32 Length = 0;
			if (*P == u'h')
			{
				++P;
				Length = -1;
				if (*P == u'h')
				{
					++P;
					Length = -2;
				}
			}
			else if (*P == u'l')
			{
				++P;
				Length = 1;
				if (*P == u'l')
				{
					++P;
					Length = 2;
				}
			}
			else if (*P == u'z')
			{
				++P;
				Length = 3;
			}
			else if (*P == u'j')
			{
				++P;
				Length = 4;
			}
			else if (*P == u't')
			{
				++P;
				Length = 5;
			}
			const TCHAR Conv = *P;
			// Tested before P moves on, so that the scan can't step past the terminator.
			if (Conv == 0)
			{
				// A lone '%...' at the end: write it out.
				for (const TCHAR* Q = SpecStart; Q < P; ++Q)
				{
					Sink.Put(*Q);
				}
				break;
			}
			++P;
			char Digits[24];
			switch (Conv)
			{
			case u'd':
			case u'i':
			{
				int64 Value;
				switch (Length)
				{
				case 1: Value = va_arg(Args, long); break;
				case 2: Value = va_arg(Args, long long); break;
				case 3: Value = va_arg(Args, SSIZE_T); break;
				case 4: Value = va_arg(Args, intmax_t); break;
				case 5: Value = va_arg(Args, ptrdiff_t); break;
				// Variadic calls promote short and char to int, so an int is fetched and then
				// narrowed: 65535 with "%hd" prints -1.
				case -1: Value = static_cast<short>(va_arg(Args, int)); break;
				case -2: Value = static_cast<signed char>(va_arg(Args, int)); break;
				default: Value = va_arg(Args, int); break;
				}
				const bool bNegative = Value < 0;
				// Negating in unsigned arithmetic keeps the lowest int64 well defined; its
				// magnitude, 9223372036854775808, doesn't fit an int64.
				const uint64 Magnitude = bNegative ? 0 - static_cast<uint64>(Value) : static_cast<uint64>(Value);
				const int32 NumDigits = (Magnitude == 0 && Directive.Precision == 0) ? 0 : ToDigits(Magnitude, 10, false, Digits);
				PutNumber(Sink, Directive, bNegative, Digits, NumDigits, "");
				break;
			}
			case u'u':
			case u'x':
			case u'X':
			case u'o':
			{
				uint64 Value;
				switch (Length)
				{
				case 1: Value = va_arg(Args, unsigned long); break;
				case 2: Value = va_arg(Args, unsigned long long); break;
				case 3: Value = va_arg(Args, SIZE_T); break;
				case 4: Value = va_arg(Args, uintmax_t); break;
				case 5: Value = static_cast<uint64>(va_arg(Args, ptrdiff_t)); break;
				case -1: Value = static_cast<unsigned short>(va_arg(Args, unsigned int)); break;
				case -2: Value = static_cast<unsigned char>(va_arg(Args, unsigned int)); break;
				default: Value = va_arg(Args, unsigned int); break;
				}
				const uint32 Base = Conv == u'u' ? 10 : (Conv == u'o' ? 8 : 16);
				FDirective Unsigned = Directive;
				// The plus and space flags apply to signed conversions only.
				Unsigned.bPlus = false;
				Unsigned.bSpace = false;
				const int32 NumDigits = (Value == 0 && Directive.Precision == 0) ? 0 : ToDigits(Value, Base, Conv == u'X', Digits);
				PutNumber(Sink, Unsigned, false, Digits, NumDigits, "");
				break;
			}
			case u'p':
			{
				const uint64 Value = reinterpret_cast<uintptr_t>(va_arg(Args, void*));
				FDirective Pointer = Directive;
				Pointer.bPlus = false;
				Pointer.bSpace = false;
				const int32 NumDigits = ToDigits(Value, 16, false, Digits);
				// The prefix counts towards the width: 0x1f with "%8p" gets four spaces before it.
				// Null prints as 0x0.
				PutNumber(Sink, Pointer, false, Digits, NumDigits, "0x");
				break;
			}
			case u'c':
			{
				const TCHAR Char = static_cast<TCHAR>(va_arg(Args, int));
				const int32 Pad = Directive.Width > 1 ? Directive.Width - 1 : 0;
				if (!Directive.bLeft)
				{
					PutPadding(Sink, Pad, u' ');
				}
				Sink.Put(Char);
				if (Directive.bLeft)
				{
					PutPadding(Sink, Pad, u' ');
				}
				break;
			}
			case u's':
			{
				const TCHAR* Text = va_arg(Args, const TCHAR*);
				if (!Text)
				{
					Text = u"(null)";
				}
				int32 Len = 0;
				// Precision caps the length in TCHARs: "%.3s" of "abcdef" writes abc. Without one,
				// the text must end in a zero.
				while (Text[Len] && (Directive.Precision < 0 || Len < Directive.Precision))
				{
					++Len;
				}
				const int32 Pad = Directive.Width > Len ? Directive.Width - Len : 0;
				if (!Directive.bLeft)
				{
					PutPadding(Sink, Pad, u' ');
				}
				for (int32 I = 0; I < Len; ++I)
				{
					Sink.Put(Text[I]);
				}
				if (Directive.bLeft)
				{
					PutPadding(Sink, Pad, u' ');
				}
				break;
			}
			case u'f':
			case u'F':
			case u'e':
			case u'E':
			case u'g':
			case u'G':
			{
				const double Value = va_arg(Args, double);
				// The directive is rebuilt as a narrow string for snprintf, with width and
				// precision passed as arguments. The longest form, all four flags included, takes
				// 10 chars with its terminator.
				char NarrowSpec[48];
				int32 N = 0;
				NarrowSpec[N++] = '%';
				if (Directive.bLeft) NarrowSpec[N++] = '-';
				if (Directive.bZero) NarrowSpec[N++] = '0';
				if (Directive.bPlus) NarrowSpec[N++] = '+';
				if (Directive.bSpace) NarrowSpec[N++] = ' ';
				NarrowSpec[N++] = '*';
				NarrowSpec[N++] = '.';
				NarrowSpec[N++] = '*';
				NarrowSpec[N++] = static_cast<char>(Conv);
				NarrowSpec[N] = 0;
				char Buffer[384];
				// Width and precision are each held to 300 here, and a missing precision becomes
				// 6.
				const int Written = std::snprintf(Buffer, sizeof(Buffer), NarrowSpec, static_cast<int>(Directive.Width > 300 ? 300 : Directive.Width),
					static_cast<int>(Directive.Precision < 0 ? 6 : (Directive.Precision > 300 ? 300 : Directive.Precision)), Value);
				// snprintf returns the length the full text would have, which can exceed the
				// buffer, so the second bound stops at the 383 characters it can hold.
				for (int I = 0; I < Written && I < static_cast<int>(sizeof(Buffer)) - 1; ++I)
				{
					Sink.Put(static_cast<TCHAR>(static_cast<unsigned char>(Buffer[I])));
				}
				break;
			}
			default:
				// P is already past the conversion, so "%5q" comes out whole. No argument is taken
				// for the conversion itself, though any * before it has used one.
				for (const TCHAR* Q = SpecStart; Q < P; ++Q)
				{
					Sink.Put(*Q);
				}
				break;
			}
		}
	}
}
