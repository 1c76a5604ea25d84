/*
 * Builds repeatable XML text of a chosen kind and size, and converts it to UTF-16. Generate seeds
 * one FRandom and passes it by reference through the helpers, which all append to the same string.
 * Every draw therefore shifts the ones after it: adding, dropping or moving a single draw changes
 * the rest of the document, and with it what the benchmarks measure.
 */
#pragma once

// Generated documents for the benchmarks: realistic data-style XML with a declaration, comments,
// nesting 3 to 8 deep, double-quoted attributes, short and multi-line texts and some non-ASCII text.
// Every element holds either text or child elements, so both readers see the whole document.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace BenchDocuments
{
	enum class EKind
	{
		Mixed,
		AttributeHeavy,
		TextHeavy,
	};

	// The switch has no default label, so a compiler can warn when a new kind is not handled; the
	// final return serves values outside the enum.
	inline const char* KindName(EKind Kind)
	{
		switch (Kind)
		{
			case EKind::Mixed: return "Mixed";
			case EKind::AttributeHeavy: return "AttributeHeavy";
			case EKind::TextHeavy: return "TextHeavy";
		}
		return "?";
	}

	// A small deterministic generator (xorshift64*), so every run measures the same bytes.
	class FRandom
	{
	public:
		explicit FRandom(uint32_t Seed)
			: State(0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(Seed) * 0xD1B54A32D192ED03ull))
		{
			// Zero is a fixed point of the shifts and xors below, so a zero state would yield zero
			// for ever.
			if (State == 0)
			{
				State = 1;
			}
		}

		// Only the shifted state is kept; the multiplication scrambles the returned value and is
		// not fed back.
		uint64_t Next()
		{
			State ^= State >> 12;
			State ^= State << 25;
			State ^= State >> 27;
			return State * 0x2545F4914F6CDD1Dull;
		}

		// A value in [0, Bound).
		uint32_t Below(uint32_t Bound) { return static_cast<uint32_t>((Next() >> 33) % Bound); }
		// Below(100) gives 0 to 99, so Percent(4) holds for 0, 1, 2 and 3. Percent(0) never holds
		// and Percent(100) always does.
		bool Percent(uint32_t P) { return Below(100) < P; }

	private:
		uint64_t State;
	};

	namespace Detail
	{
		inline const char* const ContainerTags[] = {"record", "section", "group", "entry", "item", "block", "details", "list"};
		inline const char* const LeafTags[] = {"name", "title", "value", "description", "note", "price", "date", "author", "city", "code", "status", "label"};
		inline const char* const AttrNames[] = {"id", "type", "lang", "ref", "class", "unit", "key", "mode", "source", "version", "scope", "flag"};
		inline const char* const Words[] = {"alpha", "beta", "gamma", "delta", "value", "record", "system", "parser", "quick", "brown", "fox",
			"jumps", "over", "lazy", "dog", "data", "stream", "module", "host", "index", "number", "result", "simple", "order", "table",
			"market", "river", "stone", "light", "window", "paper", "green", "silver", "north", "south", "between", "across", "under"};
		// Two literals are split because a hex escape takes in every hex digit that follows:
		// unsplit, the "e" or the "42" would become part of the escape.
		inline const char* const NonAsciiWords[] = {"caf\xC3\xA9", "na\xC3\xAFve", "Stra\xC3\x9F" "e", "\xE6\x9D\xB1\xE4\xBA\xAC", "\xC3\xA5ngstr\xC3\xB6m",
			"\xCE\xB1\xCE\xB2\xCE\xB3", "\xD0\xBC\xD0\xB8\xD1\x80", "\xF0\x9F\x98\x80", "se\xC3\xB1or", "\xE2\x82\xAC" "42"};

		template <size_t N>
		const char* Pick(FRandom& Rng, const char* const (&List)[N])
		{
			return List[Rng.Below(static_cast<uint32_t>(N))];
		}

		// No word in either list holds a markup character or a quote, so the callers can put words
		// into texts and attribute values without escaping.
		inline void AppendWord(std::string& Out, FRandom& Rng)
		{
			Out += Rng.Percent(4) ? Pick(Rng, NonAsciiWords) : Pick(Rng, Words);
		}

		inline void AppendIndent(std::string& Out, size_t Depth)
		{
			Out.append(Depth, '\t');
		}

		inline void AppendAttributes(std::string& Out, FRandom& Rng, uint32_t Count)
		{
			// Consecutive names from a random start, so no name repeats within a tag.
			constexpr uint32_t NameCount = sizeof(AttrNames) / sizeof(AttrNames[0]);
			// With 12 names, a start of 10 and a count of 4 give scope, flag, id and type. The
			// loop stops at 12 names whatever the count, since a thirteenth would repeat the
			// first.
			const uint32_t Start = Rng.Below(NameCount);
			for (uint32_t I = 0; I < Count && I < NameCount; ++I)
			{
				Out += ' ';
				Out += AttrNames[(Start + I) % NameCount];
				Out += "=\"";
				switch (Rng.Below(4))
				{
					case 0: Out += "id-" + std::to_string(Rng.Below(1000000)); break;
					case 1: Out += std::to_string(Rng.Below(2030)) + "-0" + std::to_string(1 + Rng.Below(9)); break;
					case 2:
						AppendWord(Out, Rng);
						Out += ' ';
						AppendWord(Out, Rng);
						break;
					default: AppendWord(Out, Rng); break;
				}
				Out += '"';
			}
		}

		// With bMultiLine, the blank before words 9, 18 and so on becomes a line break, so 20
		// words fall into lines of 9, 9 and 2. Continuation lines are indented one level deeper
		// than the element. A count of zero appends nothing.
		inline void AppendText(std::string& Out, FRandom& Rng, uint32_t WordCount, bool bMultiLine, size_t Depth)
		{
			for (uint32_t I = 0; I < WordCount; ++I)
			{
				if (I > 0)
				{
					if (bMultiLine && I % 9 == 0)
					{
						Out += '\n';
						AppendIndent(Out, Depth + 1);
					}
					else
					{
						Out += ' ';
					}
				}
				AppendWord(Out, Rng);
			}
		}

		inline void AppendLeaf(std::string& Out, FRandom& Rng, EKind Kind, size_t Depth)
		{
			const char* Tag = Pick(Rng, LeafTags);
			AppendIndent(Out, Depth);
			Out += '<';
			Out += Tag;
			uint32_t AttrCount = 0;
			switch (Kind)
			{
				case EKind::Mixed: AttrCount = Rng.Below(3); break;
				// Gives 4 to 12 attributes; 12 is also the number of names there are to choose
				// from.
				case EKind::AttributeHeavy: AttrCount = 4 + Rng.Below(9); break;
				case EKind::TextHeavy: AttrCount = Rng.Below(2); break;
			}
			AppendAttributes(Out, Rng, AttrCount);
			// The share of leaves written as self-closing tags: 60 percent for AttributeHeavy, 5
			// for TextHeavy and 25 for Mixed. These return early and draw no text.
			const uint32_t EmptyPercent = Kind == EKind::AttributeHeavy ? 60 : (Kind == EKind::TextHeavy ? 5 : 25);
			if (Rng.Percent(EmptyPercent))
			{
				Out += "/>\n";
				return;
			}
			Out += '>';
			// TextHeavy leaves get 30 to 299 words. In the other kinds 15 percent of the leaves
			// with text get 10 to 29 words over several lines, and the rest get 1 to 6 on one
			// line.
			if (Kind == EKind::TextHeavy)
			{
				AppendText(Out, Rng, 30 + Rng.Below(270), true, Depth);
			}
			else if (Rng.Percent(15))
			{
				AppendText(Out, Rng, 10 + Rng.Below(20), true, Depth);
			}
			else
			{
				AppendText(Out, Rng, 1 + Rng.Below(6), false, Depth);
			}
			Out += "</";
			Out += Tag;
			Out += ">\n";
		}

		inline void AppendComment(std::string& Out, FRandom& Rng, size_t Depth)
		{
			AppendIndent(Out, Depth);
			Out += "<!-- ";
			// The word lists hold no hyphen, so the body cannot contain the double hyphen that XML
			// forbids inside a comment.
			AppendText(Out, Rng, 2 + Rng.Below(8), false, Depth);
			Out += " -->\n";
		}

		// One top-level record: a subtree whose deepest element lies 3 to 8 levels below the document start.
		inline void AppendRecord(std::string& Out, FRandom& Rng, EKind Kind)
		{
			// An element whose start tag is written but whose end tag is not: the tag to close it
			// with, and how many children it is still to get.
			struct FFrame
			{
				const char* Tag;
				uint32_t Remaining;
			};
			const size_t MaxDepth = 3 + Rng.Below(6);
			std::vector<FFrame> Stack;
			Stack.push_back({"record", 2 + Rng.Below(4)});
			AppendIndent(Out, 1);
			Out += "<record";
			AppendAttributes(Out, Rng, Kind == EKind::AttributeHeavy ? 6 : 1);
			Out += ">\n";
			while (!Stack.empty())
			{
				FFrame& Top = Stack.back();
				// The level of the children of the top element, not of that element itself. The
				// record alone on the stack gives 2, and its own end tag is indented by Depth - 1
				// = 1.
				const size_t Depth = Stack.size() + 1;
				if (Top.Remaining == 0)
				{
					AppendIndent(Out, Depth - 1);
					Out += "</";
					Out += Top.Tag;
					Out += ">\n";
					Stack.pop_back();
					continue;
				}
				// Counted down before the push below, which can reallocate the vector and leave
				// Top dangling.
				--Top.Remaining;
				// At MaxDepth no container is opened, and the short circuit also skips the draw.
				// This bounds the nesting, so the loop ends. Otherwise 35 percent of the children
				// are containers, and 6 percent of the remainder are comments.
				if (Depth < MaxDepth && Rng.Percent(35))
				{
					const char* Tag = Pick(Rng, ContainerTags);
					AppendIndent(Out, Depth);
					Out += '<';
					Out += Tag;
					AppendAttributes(Out, Rng, Kind == EKind::AttributeHeavy ? 3 + Rng.Below(6) : Rng.Below(2));
					Out += ">\n";
					Stack.push_back({Tag, 1 + Rng.Below(4)});
				}
				else if (Rng.Percent(6))
				{
					AppendComment(Out, Rng, Depth);
				}
				else
				{
					AppendLeaf(Out, Rng, Kind, Depth);
				}
			}
		}
	}

	// A named generated document: its kind and size.
	struct FDocumentShape
	{
		// GetDocument uses the name both as its cache key and as the file name, so two shapes must
		// not share one.
		const char* Name;
		EKind Kind;
		size_t Bytes;
	};

	// The documents of the document model's benchmarks (XmlFileBench, and XmlPeerBench for the peers):
	// the same names, kinds and sizes in both programs, so both measure the same bytes.
	inline constexpr FDocumentShape LoadShapes[] = {
		{"Mixed_4KB", EKind::Mixed, 4 * 1024},
		{"Mixed_64KB", EKind::Mixed, 64 * 1024},
		{"AttributeHeavy_64KB", EKind::AttributeHeavy, 64 * 1024},
		{"TextHeavy_64KB", EKind::TextHeavy, 64 * 1024},
		{"Mixed_1MB", EKind::Mixed, 1u << 20},
		{"Mixed_10MB", EKind::Mixed, 10u << 20},
		{"Mixed_50MB", EKind::Mixed, 50u << 20},
		{"Mixed_100MB", EKind::Mixed, 100u << 20},
		{"AttributeHeavy_10MB", EKind::AttributeHeavy, 10u << 20},
		{"AttributeHeavy_50MB", EKind::AttributeHeavy, 50u << 20},
		{"AttributeHeavy_100MB", EKind::AttributeHeavy, 100u << 20},
		{"TextHeavy_50MB", EKind::TextHeavy, 50u << 20},
	};

	// A UTF-8 document of about TargetBytes bytes (slightly more: the last record is completed).
	inline std::string Generate(EKind Kind, size_t TargetBytes, uint32_t Seed = 1)
	{
		FRandom Rng(Seed);
		std::string Out;
		// The extra room is for the record that runs past the target; a longer one only costs a
		// reallocation.
		Out.reserve(TargetBytes + 8192);
		Out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
		Out += "<!-- generated benchmark document -->\n";
		Out += "<catalog version=\"3\" kind=\"";
		Out += KindName(Kind);
		Out += "\">\n";
		// The size is tested between records, so no record is ever cut. A target no larger than
		// the header gives a catalog without records.
		while (Out.size() < TargetBytes)
		{
			Detail::AppendRecord(Out, Rng, Kind);
		}
		Out += "</catalog>\n";
		return Out;
	}

	// Decodes well-formed UTF-8 (as Generate makes it) to UTF-16.
	inline std::u16string ToUtf16(const std::string& Utf8)
	{
		std::u16string Out;
		// Enough for any input, since no UTF-8 sequence decodes to more units than it has bytes.
		Out.reserve(Utf8.size());
		const unsigned char* P = reinterpret_cast<const unsigned char*>(Utf8.data());
		const unsigned char* End = P + Utf8.size();
		while (P < End)
		{
			// The lead byte tells how many continuation bytes follow, and its mask keeps the
			// payload bits. For E2 82 AC, C goes from 2 to 0x82 to 0x20AC.
			uint32_t C = *P++;
			int Extra = 0;
			if (C >= 0xF0)
			{
				C &= 0x07;
				Extra = 3;
			}
			else if (C >= 0xE0)
			{
				C &= 0x0F;
				Extra = 2;
			}
			else if (C >= 0xC0)
			{
				C &= 0x1F;
				Extra = 1;
			}
			for (; Extra > 0 && P < End; --Extra)
			{
				C = (C << 6) | (*P++ & 0x3F);
			}
			if (C >= 0x10000)
			{
				// Above 0xFFFF a surrogate pair is needed. 0x1F600 less 0x10000 is 0xF600; its
				// upper bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
				C -= 0x10000;
				Out += static_cast<char16_t>(0xD800 + (C >> 10));
				Out += static_cast<char16_t>(0xDC00 + (C & 0x3FF));
			}
			else
			{
				Out += static_cast<char16_t>(C);
			}
		}
		return Out;
	}
}
