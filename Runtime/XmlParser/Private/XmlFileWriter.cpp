#include "XmlFile.h"

#include "XmlFileMessages.h"
#include "XmlFileWriter.h"

#include <cstring>
#include <emmintrin.h>
#include <sys/mman.h>

// The writer measures the text of a subtree first, without the escapes of attribute values (reading
// only lengths, not the values), reserves it with some spare room and then writes through a raw
// cursor: a large document is not copied again at every growth of the string, and only an escape
// checks for room. Tags and attribute values are copied eight code units at a time, each block
// tested at once for the characters that end or change the copy.

namespace
{
	constexpr int32 Lanes = 8; // UTF-16 code units in one SSE2 register

	inline __m128i LoadBlock(const TCHAR* Chars)
	{
		return _mm_loadu_si128(reinterpret_cast<const __m128i*>(Chars));
	}

	inline void StoreBlock(TCHAR* Out, __m128i Block)
	{
		_mm_storeu_si128(reinterpret_cast<__m128i*>(Out), Block);
	}

	inline __m128i Equal(__m128i Block, char16_t Char)
	{
		return _mm_cmpeq_epi16(Block, _mm_set1_epi16(static_cast<short>(Char)));
	}

	// The index of the first code unit whose two mask bits are set.
	inline int32 FirstLane(int Mask)
	{
		return __builtin_ctz(static_cast<unsigned>(Mask)) / 2;
	}

	inline int32 LaneCount(int Mask)
	{
		return __builtin_popcount(static_cast<unsigned>(Mask)) / 2;
	}

	// Two mask bits per code unit of Block that ends a formatted text (a zero) or is escaped in an
	// attribute value: '"', '&' and '\'' (0x26 and 0x27 differ in the low bit only), '<' and '>'
	// (0x3C and 0x3E differ in one bit only).
	inline int SpecialMask(__m128i Block)
	{
		const __m128i Zero = _mm_cmpeq_epi16(Block, _mm_setzero_si128());
		const __m128i Quote = Equal(Block, u'"');
		const __m128i AmpersandOrApostrophe = Equal(_mm_or_si128(Block, _mm_set1_epi16(1)), u'\'');
		const __m128i Angle = Equal(_mm_or_si128(Block, _mm_set1_epi16(2)), u'>');
		return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(Zero, Quote), _mm_or_si128(AmpersandOrApostrophe, Angle)));
	}

	// What the reference of each escaped character adds to the length; zero for the others.
	inline int32 EscapeGrowthOf(TCHAR Char)
	{
		switch (Char)
		{
		case u'&':
			return 4;
		case u'"':
		case u'\'':
			return 5;
		case u'<':
		case u'>':
			return 3;
		default:
			return 0;
		}
	}

	inline bool IsSpecial(TCHAR Char)
	{
		return Char == 0 || EscapeGrowthOf(Char) != 0;
	}

	// The characters the escapes of Value add to its length, counted over the whole value.
	int64 EscapeGrowth(const FString& Value)
	{
		const TCHAR* Chars = *Value;
		const int32 Length = Value.Len();
		int64 Growth = 0;
		int32 Index = 0;
		for (; Length - Index >= Lanes; Index += Lanes)
		{
			const __m128i Block = LoadBlock(Chars + Index);
			const int Ampersands = _mm_movemask_epi8(Equal(Block, u'&'));
			const int Quotes = _mm_movemask_epi8(_mm_or_si128(Equal(Block, u'"'), Equal(Block, u'\'')));
			const int Angles = _mm_movemask_epi8(Equal(_mm_or_si128(Block, _mm_set1_epi16(2)), u'>'));
			if ((Ampersands | Quotes | Angles) != 0)
			{
				Growth += 4 * LaneCount(Ampersands) + 5 * LaneCount(Quotes) + 3 * LaneCount(Angles);
			}
		}
		for (; Index < Length; ++Index)
		{
			Growth += EscapeGrowthOf(Chars[Index]);
		}
		return Growth;
	}

	template <int32 Count>
	inline TCHAR* WriteLiteral(TCHAR* Out, const char16_t (&Literal)[Count])
	{
		std::memcpy(Out, Literal, (Count - 1) * sizeof(TCHAR));
		return Out + Count - 1;
	}

	inline TCHAR* WriteRaw(TCHAR* Out, const TCHAR* Chars, int32 Count)
	{
		std::memcpy(Out, Chars, static_cast<SIZE_T>(Count) * sizeof(TCHAR));
		return Out + Count;
	}

	// The characters of Chars[0, Length) before its first zero: what a "%s" format writes of it.
	// Whole blocks are stored before they are tested, which stays inside the room measured for them.
	inline TCHAR* WriteFormatted(TCHAR* Out, const TCHAR* Chars, int32 Length)
	{
		int32 Index = 0;
		for (; Length - Index >= Lanes; Index += Lanes)
		{
			const __m128i Block = LoadBlock(Chars + Index);
			StoreBlock(Out + Index, Block);
			const int Zeros = _mm_movemask_epi8(_mm_cmpeq_epi16(Block, _mm_setzero_si128()));
			if (Zeros != 0)
			{
				return Out + Index + FirstLane(Zeros);
			}
		}
		for (; Index < Length && Chars[Index] != 0; ++Index)
		{
			Out[Index] = Chars[Index];
		}
		return Out + Index;
	}

	inline TCHAR* WriteFormatted(TCHAR* Out, const FString& Text)
	{
		return WriteFormatted(Out, *Text, Text.Len());
	}

	inline TCHAR* WriteReference(TCHAR* Out, TCHAR Char)
	{
		switch (Char)
		{
		case u'&':
			return WriteLiteral(Out, u"&amp;");
		case u'"':
			return WriteLiteral(Out, u"&quot;");
		case u'\'':
			return WriteLiteral(Out, u"&apos;");
		case u'<':
			return WriteLiteral(Out, u"&lt;");
		default:
			return WriteLiteral(Out, u"&gt;");
		}
	}

	// A large text is written into fresh memory, and taking that memory a 4 KB page at a time costs
	// more than writing it (a fault, a charge and a zeroing per page). Asking the system for 2 MB pages
	// over the whole 2 MB blocks inside the buffer makes that a few hundred faults instead of tens of
	// thousands; the pages are the same memory, so nothing else changes (and a system without them
	// ignores the request).
	void AdviseLargePages(const TArray<TCHAR>& Chars)
	{
		constexpr uintptr_t LargePage = uintptr_t(2) << 20;
		const SIZE_T Bytes = static_cast<SIZE_T>(Chars.Max()) * sizeof(TCHAR);
		if (Bytes < 2 * LargePage)
		{
			return;
		}
		const uintptr_t Begin = reinterpret_cast<uintptr_t>(Chars.GetData());
		const uintptr_t First = (Begin + LargePage - 1) & ~(LargePage - 1);
		const uintptr_t Last = (Begin + Bytes) & ~(LargePage - 1);
		if (Last > First)
		{
			::madvise(reinterpret_cast<void*>(First), Last - First, MADV_HUGEPAGE);
		}
	}

	// Where the text being written began in the output string, its measured length without escapes,
	// and the room beyond it that escapes may still take. The room left after the cursor is never less
	// than the measured length of what remains plus Spare, so only an escape needs a check.
	struct FEscapeRoom
	{
		FString& Output;
		TCHAR* Begin;
		int64 Measured;
		int64 Spare;
		int64 Escaped = 0; // what the escapes written so far added
	};

	// Grows the output so that at least Growth more spare units fit, by what the escapes so far
	// suggest the rest of the text needs. Returns the cursor Out in the moved string.
	[[gnu::noinline]] TCHAR* MakeSpareRoom(FEscapeRoom& Room, TCHAR* Out, int64 Growth)
	{
		TArray<TCHAR>& Chars = Room.Output.GetCharArray();
		const int64 BeginIndex = Room.Begin - Chars.GetData();
		const int64 Written = Out - Room.Begin;
		const int64 MeasuredDone = Written - Room.Escaped;
		const int64 MeasuredLeft = Room.Measured - MeasuredDone;
		const int64 Expected = MeasuredDone > 0 ? Room.Escaped * MeasuredLeft / MeasuredDone : 0;
		const int64 Spare = Growth + Expected + Expected / 8 + Room.Measured / 64 + 64;
		const int64 Needed = BeginIndex + Written + MeasuredLeft + Growth;
		CORE_CHECKF(Needed < FFileHelper::MaxTextLength, u"A text of %lld characters does not fit a string", static_cast<long long>(Needed));
		const int64 Wanted = Needed - Growth + Spare < FFileHelper::MaxTextLength ? Needed - Growth + Spare : FFileHelper::MaxTextLength - 1;

		// The text written so far becomes the string's own, so that the move keeps it.
		Chars.SetNumUninitialized(static_cast<int32>(BeginIndex + Written + 1), false);
		Room.Output.Reserve(static_cast<int32>(Wanted));
		AdviseLargePages(Chars);
		Room.Begin = Chars.GetData() + BeginIndex;
		Room.Spare = Chars.Max() - 1 - (BeginIndex + Written + MeasuredLeft);
		return Room.Begin + Written;
	}

	// The value before its first zero with '&', '"', '\'', '<' and '>' replaced by their entity
	// references. One pass gives what replacing the five in that order would: the inserted references
	// hold none of the characters replaced after '&'.
	inline TCHAR* WriteEscaped(TCHAR* Out, const FString& Value, FEscapeRoom& Room)
	{
		const TCHAR* Chars = *Value;
		const int32 Length = Value.Len();
		int32 Index = 0;
		while (Index < Length)
		{
			TCHAR Char;
			if (Length - Index >= Lanes)
			{
				const __m128i Block = LoadBlock(Chars + Index);
				const int Special = SpecialMask(Block);
				StoreBlock(Out, Block);
				if (Special == 0)
				{
					Index += Lanes;
					Out += Lanes;
					continue;
				}
				const int32 Plain = FirstLane(Special);
				Index += Plain;
				Out += Plain;
				Char = Chars[Index];
			}
			else
			{
				Char = Chars[Index];
				if (!IsSpecial(Char))
				{
					*Out++ = Char;
					++Index;
					continue;
				}
			}
			// Char, at Index, is a zero or an escaped character.
			if (Char == 0)
			{
				break;
			}
			const int32 Growth = EscapeGrowthOf(Char);
			if (Room.Spare < Growth) [[unlikely]]
			{
				Out = MakeSpareRoom(Room, Out, Growth);
			}
			Room.Spare -= Growth;
			Room.Escaped += Growth;
			Out = WriteReference(Out, Char);
			++Index;
		}
		return Out;
	}

	inline TCHAR* WriteIndent(TCHAR* Out, const FString& Indent, int32 Depth)
	{
		Out = WriteRaw(Out, *Indent, Indent.Len());
		for (int32 Level = 0; Level < Depth; ++Level)
		{
			Out[Level] = u'\t';
		}
		return Out + Depth;
	}

	bool HasChildren(const FXmlNode& Node)
	{
		const TArray<FXmlNode*>& Children = Node.GetChildrenNodes();
		return Children.Num() > 0 && Children[0] != nullptr;
	}

	// Indent, '<tag attr="value" ...' and, for a node without children, the rest of its line.
	TCHAR* WriteNodeStart(TCHAR* Out, const FXmlNode& Node, const FString& Indent, int32 Depth, FEscapeRoom& Room)
	{
		Out = WriteIndent(Out, Indent, Depth);
		*Out++ = u'<';
		Out = WriteFormatted(Out, Node.GetTag());
		for (const FXmlAttribute& Attribute : Node.GetAttributes())
		{
			*Out++ = u' ';
			Out = WriteFormatted(Out, Attribute.GetTag());
			Out = WriteLiteral(Out, u"=\"");
			Out = WriteEscaped(Out, Attribute.GetValue(), Room);
			*Out++ = u'"';
		}

		const FString& Content = Node.GetContent();
		if (HasChildren(Node))
		{
			return WriteLiteral(Out, u">\n");
		}
		if (Content.IsEmpty())
		{
			return WriteLiteral(Out, u" />\n");
		}
		*Out++ = u'>';
		Out = WriteRaw(Out, *Content, Content.Len());
		Out = WriteLiteral(Out, u"</");
		Out = WriteFormatted(Out, Node.GetTag());
		return WriteLiteral(Out, u">\n");
	}

	TCHAR* WriteNodeEnd(TCHAR* Out, const FXmlNode& Node, const FString& Indent, int32 Depth)
	{
		Out = WriteIndent(Out, Indent, Depth);
		Out = WriteLiteral(Out, u"</");
		Out = WriteFormatted(Out, Node.GetTag());
		return WriteLiteral(Out, u">\n");
	}

	// An element whose children are being visited, and the next of them (followed through NextNode).
	struct FOpenElement
	{
		const FXmlNode* Node;
		const FXmlNode* NextChild;
	};

	// Visits the subtree in writing order with a stack of open elements instead of one call per
	// level: Start(Node, Depth) for every node, End(Node, Depth) after the children of a node that
	// has children (its first entry non-null), which are reached from the first through NextNode.
	template <typename StartType, typename EndType>
	void VisitInWritingOrder(const FXmlNode& Root, StartType&& Start, EndType&& End)
	{
		TArray<FOpenElement> Open;
		Start(Root, 0);
		if (HasChildren(Root))
		{
			Open.Push(FOpenElement{&Root, Root.GetFirstChildNode()});
		}

		while (!Open.IsEmpty())
		{
			FOpenElement& Top = Open.Last();
			const FXmlNode* Child = Top.NextChild;
			if (Child == nullptr)
			{
				const FXmlNode* Closed = Top.Node;
				Open.Pop(false);
				End(*Closed, Open.Num());
				continue;
			}

			Top.NextChild = Child->GetNextNode();
			Start(*Child, Open.Num());
			if (HasChildren(*Child))
			{
				Open.Push(FOpenElement{Child, Child->GetFirstChildNode()});
			}
		}
	}

	// The length of the text WriteNodeHierarchy gives for Node, with the escapes of attribute values
	// or without them, and the length of all attribute values. With the escapes it is never less than
	// the text (a tag or value holding a zero character is written only up to it).
	struct FMeasure
	{
		int64 Size = 0;
		int64 ValueLength = 0;
	};

	template <bool bCountEscapes>
	FMeasure MeasureNodeHierarchy(const FXmlNode& Node, int64 IndentLength)
	{
		FMeasure Measure;
		VisitInWritingOrder(
			Node,
			[&Measure, IndentLength](const FXmlNode& Visited, int32 Depth) {
				const int64 TagLength = Visited.GetTag().Len();
				int64 Size = IndentLength + Depth + 1 + TagLength;
				for (const FXmlAttribute& Attribute : Visited.GetAttributes())
				{
					const int64 ValueLength = Attribute.GetValue().Len();
					Size += 4 + Attribute.GetTag().Len() + ValueLength;
					Measure.ValueLength += ValueLength;
					if constexpr (bCountEscapes)
					{
						Size += EscapeGrowth(Attribute.GetValue());
					}
				}
				if (HasChildren(Visited))
				{
					Size += 2;
				}
				else if (Visited.GetContent().IsEmpty())
				{
					Size += 4;
				}
				else
				{
					Size += 5 + Visited.GetContent().Len() + TagLength;
				}
				Measure.Size += Size;
			},
			[&Measure, IndentLength](const FXmlNode& Visited, int32 Depth) {
				Measure.Size += IndentLength + Depth + 4 + Visited.GetTag().Len();
			});
		return Measure;
	}

	const TCHAR Declaration[] = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

	// Makes room for Size more characters after the text of Output, and for Spare more if it fits, and
	// returns the room. The room grows geometrically, so that a caller appending many small subtrees
	// to one string stays linear.
	FEscapeRoom BeginWrite(FString& Output, int64 Size, int64 Spare)
	{
		TArray<TCHAR>& Chars = Output.GetCharArray();
		const int64 Length = Output.Len();
		const int64 Needed = Length + Size;
		CORE_CHECKF(Needed < FFileHelper::MaxTextLength, u"A text of %lld characters does not fit a string", static_cast<long long>(Needed));
		const int64 Capacity = Chars.Max();
		if (Needed + Spare + 1 > Capacity)
		{
			const int64 Grown = Capacity + Capacity / 2;
			const int64 Wanted = Needed + Spare > Grown ? Needed + Spare : Grown;
			Output.Reserve(static_cast<int32>(Wanted < FFileHelper::MaxTextLength ? Wanted : FFileHelper::MaxTextLength - 1));
			AdviseLargePages(Chars);
		}
		return FEscapeRoom{Output, Chars.GetData() + Length, Size, Chars.Max() - 1 - Needed};
	}

	// Ends the text of the output string at End.
	void EndWrite(FEscapeRoom& Room, const TCHAR* End)
	{
		TArray<TCHAR>& Chars = Room.Output.GetCharArray();
		const int64 Length = End - Chars.GetData();
		CORE_CHECK(End >= Room.Begin && Length < Chars.Max());
		Chars.SetNumUninitialized(static_cast<int32>(Length + 1), false);
		Chars.GetData()[Length] = 0;
	}

	// Writes Node's text at Out, the cursor of Room, and returns its end.
	TCHAR* WriteHierarchy(TCHAR* Out, const FXmlNode& Node, const FString& Indent, FEscapeRoom& Room)
	{
		VisitInWritingOrder(
			Node,
			[&Out, &Indent, &Room](const FXmlNode& Visited, int32 Depth) {
				Out = WriteNodeStart(Out, Visited, Indent, Depth, Room);
			},
			[&Out, &Indent](const FXmlNode& Visited, int32 Depth) {
				Out = WriteNodeEnd(Out, Visited, Indent, Depth);
			});
		return Out;
	}

	// Spare room for escapes when their number is not known: enough for a few in every hundred characters.
	int64 UsualSpare(int64 Size)
	{
		return Size / 64 + 64;
	}
}

// The text of an element with children is an opening line, the lines of its children and a closing
// line; its content is not written. A text longer than a host string can hold (the indentation grows
// with the square of the depth) stops at a check; Save measures first and reports such a tree as a
// failed save instead.
void FXmlFile::WriteNodeHierarchy(const FXmlNode& Node, const FString& Indent, FString& Output)
{
	// Output is about to move: an indent that is the same string is read from a copy.
	const FString IndentCopy = &Indent == &Output ? Indent : FString();
	const FString& UsedIndent = &Indent == &Output ? IndentCopy : Indent;

	const int64 Size = MeasureNodeHierarchy<false>(Node, UsedIndent.Len()).Size;
	FEscapeRoom Room = BeginWrite(Output, Size, UsualSpare(Size));
	EndWrite(Room, WriteHierarchy(Room.Begin, Node, UsedIndent, Room));
}

bool FXmlFile::Save(const FString& Path)
{
	// A tree whose text would not fit a host string, or whose UTF-8 form would not fit the host's
	// byte array, cannot be written: a failed save, not a stop. The escapes are counted only when
	// they could make the difference (an escape adds at most five characters).
	constexpr int64 DeclarationLength = sizeof(Declaration) / sizeof(TCHAR) - 1;
	int64 Size = DeclarationLength;
	int64 Escapes = 0;
	if (RootNode != nullptr)
	{
		const FMeasure Measure = MeasureNodeHierarchy<false>(*RootNode, 0);
		Size += Measure.Size;
		if (Size + 5 * Measure.ValueLength >= FFileHelper::MaxTextLength)
		{
			Escapes = MeasureNodeHierarchy<true>(*RootNode, 0).Size - Measure.Size;
		}
	}
	bool bSaved = false;
	if (Size + Escapes < FFileHelper::MaxTextLength)
	{
		FString Xml;
		FEscapeRoom Room = BeginWrite(Xml, Size, Escapes > 0 ? Escapes : UsualSpare(Size));
		TCHAR* Out = WriteLiteral(Room.Begin, Declaration);
		if (RootNode != nullptr)
		{
			Out = WriteHierarchy(Out, *RootNode, FString(), Room);
		}
		EndWrite(Room, Out);

		// A code unit takes at most three bytes; only a text that could be too long is counted.
		const int64 Length = Xml.Len();
		const int64 Utf8Length = Length <= XmlFileWriter::MaxSaveBytes / 3 ? 3 * Length : FUtf::Utf8Length(*Xml, Length);
		bSaved = XmlFileWriter::SaveUtf8(Xml.View(), Utf8Length, *Path);
	}

	if (!bSaved)
	{
		LastErrorText = XmlFileMessages::FileSaveFail();
		LastErrorText += FString::Printf(u"\"%s\"", *Path);
	}
	return bSaved;
}
