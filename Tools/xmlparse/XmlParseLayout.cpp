#include "XmlParseLayout.h"

#include "XmlParseInput.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
	constexpr char16_t Declaration[] = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

	// The document reader cuts text into words at every character up to the space.
	bool IsReaderBlank(TCHAR C)
	{
		return static_cast<uint16>(C) <= 0x20;
	}

	bool IsNameEnd(TCHAR C)
	{
		return C == u' ' || C == u'\t' || C == u'\n' || C == u'\r' || C == u'>' || C == u'/';
	}

	// The line of Offset, counting line ends as the document reader splits lines.
	int32 LineOf(const TCHAR* Text, int64 Offset)
	{
		int32 Line = 1;
		for (int64 Index = 0; Index < Offset; ++Index)
		{
			if (Text[Index] == u'\n' || (Text[Index] == u'\r' && !(Index + 1 < Offset && Text[Index + 1] == u'\n')))
			{
				++Line;
			}
		}
		return Line;
	}

	std::string NameOf(const FXmlNode& Node)
	{
		// Appended piece by piece: g++ 12 at -O3 flags "literal" + std::string with a false -Wrestrict.
		std::string Name(1, '<');
		Name.append(Node.GetTag().ToUtf8()).push_back('>');
		return Name;
	}

	// Whether xml:space="preserve" holds for Node: its own xml:space, or its parent's state.
	bool PreservesSpace(const FXmlNode& Node, bool bParentPreserves)
	{
		for (const FXmlAttribute& Attribute : Node.GetAttributes())
		{
			if (Attribute.GetTag().Equals(FString(u"xml:space")))
			{
				if (Attribute.GetValue().Equals(FString(u"preserve")))
				{
					return true;
				}
				if (Attribute.GetValue().Equals(FString(u"default")))
				{
					return false;
				}
			}
		}
		return bParentPreserves;
	}

	bool HasChildren(const FXmlNode& Node)
	{
		const TArray<FXmlNode*>& Children = Node.GetChildrenNodes();
		return !Children.IsEmpty() && Children[0] != nullptr;
	}

	// The words of Text[Begin, End) joined by single spaces, as the document reader joins an
	// element's text; markup in Spans (in order, inside the range) separates words like a blank.
	std::u16string WordsOf(const TCHAR* Text, int64 Begin, int64 End, const FMarkupSpan* Spans, int64 SpanCount)
	{
		std::u16string Words;
		bool bSeparated = false;
		int64 Next = 0;
		for (int64 Index = Begin; Index < End; ++Index)
		{
			if (Next < SpanCount && Index == Spans[Next].Begin)
			{
				Index = Spans[Next++].End - 1;
				bSeparated = true;
				continue;
			}
			if (IsReaderBlank(Text[Index]))
			{
				bSeparated = true;
				continue;
			}
			if (bSeparated && !Words.empty())
			{
				Words += u' ';
			}
			bSeparated = false;
			Words += Text[Index];
		}
		return Words;
	}

	// Builds the pieces by walking the file's markup and the tree's elements side by side.
	class FLayoutBuilder
	{
	public:
		FLayoutBuilder(const FXmlNode& Root, const TCHAR* InText, const FScanResult& InScan, bool bInKeepComments, FLayout& InLayout)
			: Text(InText)
			, Markup(InScan.Markup)
			, bKeepComments(bInKeepComments)
			, Layout(InLayout)
		{
			// Most markup gives one piece; the tree has about as many elements as the file has start tags.
			Layout.Pieces.reserve(Markup.size() + 1);
			Nodes.reserve(InScan.StartTags.size() + 1);
			WalkTree(Root, [this](const FXmlNode& Node, int64 Depth) {
				Nodes.emplace_back(&Node, Depth);
			});
		}

		// False, with the reason in Layout.Unpaired, when the file and the tree do not pair up.
		bool Run()
		{
			for (SIZE_T Index = 0; Index < Markup.size(); ++Index)
			{
				if (!Take(Index))
				{
					return false;
				}
			}
			if (!Open.empty())
			{
				return Fail("the file ends with elements open");
			}
			if (NextNode != Nodes.size())
			{
				return Fail("the file holds fewer elements than the document reader kept");
			}
			return true;
		}

	private:
		struct FOpenElement
		{
			SIZE_T Node = 0;
			bool bPreserve = false;
			bool bChildren = false;
			int64 ContentBegin = 0;
			SIZE_T FirstMarkup = 0; // the first markup after the start tag
			FPiece Start;           // the piece of the start tag, with the blanks before it
		};

		bool Fail(const std::string& Why)
		{
			Layout.Unpaired = Why;
			return false;
		}

		// Counts one more in Finding; the line and the detail are found for the first only.
		void AddFirst(FScanFinding& Finding, int64 Offset, const std::string& Detail) const
		{
			if (Finding)
			{
				++Finding.Count;
			}
			else
			{
				Finding.Add(LineOf(Text, Offset), Detail);
			}
		}

		bool InPreserve() const { return !Open.empty() && Open.back().bPreserve; }

		// Whether Text[Begin, End) holds only blanks, the comments left out aside.
		bool IsBlankGap(int64 Begin, int64 End) const
		{
			auto Skip = std::lower_bound(Layout.Dropped.begin(), Layout.Dropped.end(), Begin, [](const FMarkupSpan& Span, int64 At) {
				return Span.Begin < At;
			});
			for (int64 Index = Begin; Index < End; ++Index)
			{
				if (Skip != Layout.Dropped.end() && Index == Skip->Begin)
				{
					Index = (Skip++)->End - 1;
				}
				else if (!IsReaderBlank(Text[Index]))
				{
					return false;
				}
			}
			return true;
		}

		// A piece for the markup Span, with the blanks before it; what follows starts after Span.
		FPiece PieceAt(EPiece::Type Kind, const FMarkupSpan& Span, const FXmlNode* Node, int64 Depth)
		{
			FPiece Piece;
			Piece.Kind = Kind;
			Piece.Node = Node;
			Piece.Depth = static_cast<int32>(Depth);
			Piece.Begin = Span.Begin;
			Piece.End = Span.End;
			Piece.GapBegin = LastEnd;
			Piece.GapEnd = Span.Begin;
			Piece.bRawGap = InPreserve() && IsBlankGap(LastEnd, Span.Begin);
			LastEnd = Span.End;
			return Piece;
		}

		bool Take(SIZE_T Index)
		{
			const FMarkupSpan& Span = Markup[Index];
			switch (Span.Kind)
			{
			case EMarkup::StartTag:
			case EMarkup::EmptyTag:
				return TakeStartTag(Index);
			case EMarkup::EndTag:
				return TakeEndTag(Index);
			case EMarkup::Comment:
				if (!bKeepComments)
				{
					Layout.Dropped.push_back(Span);
					return true;
				}
				[[fallthrough]];
			case EMarkup::Instruction:
			case EMarkup::DocumentType:
				if (Open.empty() || Open.back().bChildren)
				{
					Layout.Pieces.push_back(PieceAt(EPiece::Markup, Span, nullptr, static_cast<int64>(Open.size())));
				}
				// Inside the text of an element without children: placed when the element ends.
				return true;
			case EMarkup::Declaration:
				if (!Open.empty())
				{
					return Fail("an XML declaration inside an element, at line " + std::to_string(LineOf(Text, Span.Begin)));
				}
				// The declaration line is written anew.
				LastEnd = Span.End;
				return true;
			case EMarkup::Cdata:
			case EMarkup::Other:
				break;
			}
			return Fail("markup that the document reader does not keep, at line " + std::to_string(LineOf(Text, Span.Begin)));
		}

		bool TakeStartTag(SIZE_T Index)
		{
			const FMarkupSpan& Span = Markup[Index];
			if (NextNode >= Nodes.size())
			{
				return Fail("the file holds more elements than the document reader kept");
			}
			const auto [Node, Depth] = Nodes[NextNode];
			int64 NameEnd = Span.Begin + 1;
			while (NameEnd < Span.End && !IsNameEnd(Text[NameEnd]))
			{
				++NameEnd;
			}
			const FString Name(static_cast<int32>(NameEnd - Span.Begin - 1), Text + Span.Begin + 1);
			if (Depth != static_cast<int64>(Open.size()) || !Name.Equals(Node->GetTag()))
			{
				return Fail("the element at line " + std::to_string(LineOf(Text, Span.Begin)) + " is not the document reader's " + NameOf(*Node));
			}
			const bool bChildren = HasChildren(*Node);
			const bool bPreserve = PreservesSpace(*Node, InPreserve());
			if (Span.Kind == EMarkup::EmptyTag)
			{
				if (bChildren)
				{
					return Fail("the empty element at line " + std::to_string(LineOf(Text, Span.Begin)) + " has children in the document reader's tree");
				}
				Layout.Pieces.push_back(PieceAt(EPiece::Element, Span, Node, Depth));
			}
			else
			{
				FOpenElement Element;
				Element.Node = NextNode;
				Element.bPreserve = bPreserve;
				Element.bChildren = bChildren;
				Element.ContentBegin = Span.End;
				Element.FirstMarkup = Index + 1;
				Element.Start = PieceAt(bChildren ? EPiece::Open : EPiece::Element, Span, Node, Depth);
				if (bChildren)
				{
					Layout.Pieces.push_back(Element.Start);
				}
				Open.push_back(Element);
			}
			++NextNode;
			return true;
		}

		bool TakeEndTag(SIZE_T Index)
		{
			const FMarkupSpan& Span = Markup[Index];
			if (Open.empty())
			{
				return Fail("the end tag at line " + std::to_string(LineOf(Text, Span.Begin)) + " closes no element");
			}
			const FOpenElement& Element = Open.back();
			const FXmlNode* Node = Nodes[Element.Node].first;
			const int64 Depth = Nodes[Element.Node].second;
			if (Element.bChildren)
			{
				Layout.Pieces.push_back(PieceAt(EPiece::Close, Span, Node, Depth));
			}
			else
			{
				EndTextElement(Element, Index);
				LastEnd = Span.End;
			}
			Open.pop_back();
			return true;
		}

		// Comments to be left out that stand between two characters of text with no blank beside
		// them: "x<!-- c -->y" is the text "xy", but the document reader reads a blank where the
		// comment was, so without the comment the text would be written "x y".
		void FindJoiningComments(const FXmlNode& Node, int64 TextBegin, int64 TextEnd, const FMarkupSpan* Inside, int64 InsideCount)
		{
			for (int64 First = 0; First < InsideCount;)
			{
				// A run of markup with nothing between.
				int64 Last = First;
				bool bComments = Inside[First].Kind == EMarkup::Comment;
				while (Last + 1 < InsideCount && Inside[Last + 1].Begin == Inside[Last].End)
				{
					++Last;
					bComments = bComments || Inside[Last].Kind == EMarkup::Comment;
				}
				const int64 Before = Inside[First].Begin - 1;
				const int64 After = Inside[Last].End;
				if (bComments && Before >= TextBegin && After < TextEnd && !IsReaderBlank(Text[Before]) && !IsReaderBlank(Text[After]))
				{
					AddFirst(Layout.JoiningComments, Inside[First].Begin, Node.GetTag().ToUtf8());
				}
				First = Last + 1;
			}
		}

		// An element without children: its text, and the markup that stands in it.
		void EndTextElement(const FOpenElement& Element, SIZE_T EndIndex)
		{
			const FXmlNode& Node = *Nodes[Element.Node].first;
			const int64 Depth = Nodes[Element.Node].second;
			const int64 TextBegin = Element.ContentBegin;
			const int64 TextEnd = Markup[EndIndex].Begin;
			const FMarkupSpan* Inside = Markup.data() + Element.FirstMarkup;
			const int64 InsideCount = static_cast<int64>(EndIndex - Element.FirstMarkup);
			std::vector<FMarkupSpan> Kept;
			for (int64 Index = 0; Index < InsideCount; ++Index)
			{
				if (bKeepComments || Inside[Index].Kind != EMarkup::Comment)
				{
					Kept.push_back(Inside[Index]);
				}
			}
			if (!bKeepComments)
			{
				FindJoiningComments(Node, TextBegin, TextEnd, Inside, InsideCount);
			}
			FPiece Piece = Element.Start;
			Piece.Begin = TextBegin;
			Piece.End = TextEnd;
			const FString& Content = Node.GetContent();
			// Whether the file's text, read as the document reader reads it, is the node's content.
			const auto SameWords = [&] {
				return WordsOf(Text, TextBegin, TextEnd, Inside, InsideCount) == std::u16string(*Content, Content.Len());
			};
			if (Element.bPreserve)
			{
				if (!SameWords())
				{
					AddFirst(Layout.PreserveChanged, TextBegin, Node.GetTag().ToUtf8());
				}
				Piece.Text = EText::Raw;
				Layout.Pieces.push_back(Piece);
				return;
			}
			if (Kept.empty())
			{
				Layout.Pieces.push_back(Piece);
				return;
			}
			if (Content.IsEmpty())
			{
				// Only markup and blanks: the markup goes on lines of its own, as between children.
				Piece.Kind = EPiece::Open;
				Layout.Pieces.push_back(Piece);
				for (const FMarkupSpan& Span : Kept)
				{
					FPiece Line;
					Line.Kind = EPiece::Markup;
					Line.Depth = static_cast<int32>(Depth + 1);
					Line.Begin = Span.Begin;
					Line.End = Span.End;
					Layout.Pieces.push_back(Line);
				}
				FPiece Close;
				Close.Kind = EPiece::Close;
				Close.Node = &Node;
				Close.Depth = static_cast<int32>(Depth);
				Layout.Pieces.push_back(Close);
				return;
			}
			if (!SameWords())
			{
				// The markup cannot be put back into the text the reader keeps: the text is written as
				// the reader keeps it, and the comments are lost.
				for (const FMarkupSpan& Span : Kept)
				{
					AddFirst(Span.Kind == EMarkup::Comment ? Layout.LostComments : Layout.LostMarkup, Span.Begin, Node.GetTag().ToUtf8());
				}
				Layout.Pieces.push_back(Piece);
				return;
			}
			Piece.Text = EText::Collapsed;
			Piece.FirstInline = static_cast<int32>(Layout.Inline.size());
			Piece.InlineCount = static_cast<int32>(Kept.size());
			Layout.Inline.insert(Layout.Inline.end(), Kept.begin(), Kept.end());
			Layout.Pieces.push_back(Piece);
		}

		const TCHAR* Text;
		const std::vector<FMarkupSpan>& Markup;
		bool bKeepComments;
		FLayout& Layout;
		std::vector<std::pair<const FXmlNode*, int64>> Nodes; // the tree in document order, with depths
		SIZE_T NextNode = 0;
		std::vector<FOpenElement> Open;
		int64 LastEnd = 0; // where the markup taken last ends
	};

	// Counts what would be written: its UTF-16 code units and its UTF-8 bytes.
	struct FMeasureSink
	{
		int64 Units = 0;
		int64 Bytes = 0;

		void Add(const TCHAR* Chars, int64 Count)
		{
			Units += Count;
			for (int64 Index = 0; Index < Count; ++Index)
			{
				const TCHAR C = Chars[Index];
				if (C < 0x80)
				{
					Bytes += 1;
				}
				else if (C < 0x800)
				{
					Bytes += 2;
				}
				else if (C >= 0xD800 && C <= 0xDBFF && Index + 1 < Count && Chars[Index + 1] >= 0xDC00 && Chars[Index + 1] <= 0xDFFF)
				{
					Bytes += 4;
					++Index;
				}
				else
				{
					Bytes += 3;
				}
			}
		}

		void Repeat(TCHAR C, int64 Count)
		{
			Units += Count;
			Bytes += C < 0x80 ? Count : 3 * Count;
		}
	};

	// Writes into room measured beforehand.
	struct FTextSink
	{
		TCHAR* Out;

		void Add(const TCHAR* Chars, int64 Count)
		{
			std::memcpy(Out, Chars, static_cast<SIZE_T>(Count) * sizeof(TCHAR));
			Out += Count;
		}

		void Repeat(TCHAR C, int64 Count) { Out = std::fill_n(Out, Count, C); }
	};

	template <typename SinkType>
	class FRenderer
	{
	public:
		FRenderer(const FLayout& InLayout, const TCHAR* InText, SinkType& InSink)
			: Layout(InLayout)
			, Text(InText)
			, Sink(InSink)
		{
		}

		void Run()
		{
			Literal(Declaration);
			for (const FPiece& Piece : Layout.Pieces)
			{
				if (Piece.bRawGap)
				{
					CopyFromFile(Piece.GapBegin, Piece.GapEnd);
				}
				else
				{
					Sink.Repeat(u'\n', 1);
					Sink.Repeat(u'\t', Piece.Depth);
				}
				WritePiece(Piece);
			}
			Sink.Repeat(u'\n', 1);
		}

	private:
		template <SIZE_T Count>
		void Literal(const char16_t (&Chars)[Count])
		{
			Sink.Add(Chars, Count - 1);
		}

		// What a "%s" format writes of a string: its characters before the first zero.
		void UpToZero(const FString& Value)
		{
			const TCHAR* Chars = *Value;
			int64 Count = 0;
			while (Count < Value.Len() && Chars[Count] != 0)
			{
				++Count;
			}
			Sink.Add(Chars, Count);
		}

		// An attribute value with the five characters escaped, as Save writes it.
		void Escaped(const FString& Value)
		{
			const TCHAR* Chars = *Value;
			const int64 Length = Value.Len();
			int64 Done = 0;
			for (int64 Index = 0; Index < Length && Chars[Index] != 0; ++Index)
			{
				const char16_t* Escape = nullptr;
				switch (Chars[Index])
				{
				case u'&':
					Escape = u"&amp;";
					break;
				case u'"':
					Escape = u"&quot;";
					break;
				case u'\'':
					Escape = u"&apos;";
					break;
				case u'<':
					Escape = u"&lt;";
					break;
				case u'>':
					Escape = u"&gt;";
					break;
				default:
					continue;
				}
				Sink.Add(Chars + Done, Index - Done);
				Sink.Add(Escape, static_cast<int64>(std::char_traits<char16_t>::length(Escape)));
				Done = Index + 1;
			}
			int64 End = Done;
			while (End < Length && Chars[End] != 0)
			{
				++End;
			}
			Sink.Add(Chars + Done, End - Done);
		}

		// Text[Begin, End) as the file has it, but with every line ended by a line feed, as the
		// lines that Save writes are ("\r\n" and "\r" read as "\n" in XML anyway).
		void Copy(int64 Begin, int64 End)
		{
			int64 Done = Begin;
			for (int64 Index = Begin; Index < End; ++Index)
			{
				if (Text[Index] == u'\r')
				{
					Sink.Add(Text + Done, Index - Done);
					Done = Index + 1;
					if (!(Index + 1 < End && Text[Index + 1] == u'\n'))
					{
						Literal(u"\n");
					}
				}
			}
			Sink.Add(Text + Done, End - Done);
		}

		// Text[Begin, End) as the file has it, without the comments left out.
		void CopyFromFile(int64 Begin, int64 End)
		{
			auto Skip = std::lower_bound(Layout.Dropped.begin(), Layout.Dropped.end(), Begin, [](const FMarkupSpan& Span, int64 At) {
				return Span.Begin < At;
			});
			for (; Skip != Layout.Dropped.end() && Skip->Begin < End; ++Skip)
			{
				Copy(Begin, Skip->Begin);
				Begin = Skip->End;
			}
			if (Begin < End)
			{
				Copy(Begin, End);
			}
		}

		bool IsRawEmpty(int64 Begin, int64 End) const
		{
			auto Skip = std::lower_bound(Layout.Dropped.begin(), Layout.Dropped.end(), Begin, [](const FMarkupSpan& Span, int64 At) {
				return Span.Begin < At;
			});
			for (; Skip != Layout.Dropped.end() && Skip->Begin < End; ++Skip)
			{
				if (Skip->Begin > Begin)
				{
					return false;
				}
				Begin = Skip->End;
			}
			return Begin >= End;
		}

		void StartTag(const FXmlNode& Node)
		{
			Literal(u"<");
			UpToZero(Node.GetTag());
			for (const FXmlAttribute& Attribute : Node.GetAttributes())
			{
				Literal(u" ");
				UpToZero(Attribute.GetTag());
				Literal(u"=\"");
				Escaped(Attribute.GetValue());
				Literal(u"\"");
			}
		}

		void EndTag(const FXmlNode& Node)
		{
			Literal(u"</");
			UpToZero(Node.GetTag());
			Literal(u">");
		}

		// A text segment between markup, its words joined by single spaces; a blank at an end that
		// touches kept markup stays as one space. Comments left out count as blanks.
		void Collapsed(int64 Begin, int64 End, bool bFirst, bool bLast)
		{
			auto Skip = std::lower_bound(Layout.Dropped.begin(), Layout.Dropped.end(), Begin, [](const FMarkupSpan& Span, int64 At) {
				return Span.Begin < At;
			});
			bool bBlank = false;
			bool bWords = false;
			for (int64 Index = Begin; Index < End; ++Index)
			{
				if (Skip != Layout.Dropped.end() && Index == Skip->Begin)
				{
					Index = (Skip++)->End - 1;
					bBlank = true;
					continue;
				}
				if (IsReaderBlank(Text[Index]))
				{
					bBlank = true;
					continue;
				}
				if (bBlank && (bWords || !bFirst))
				{
					Literal(u" ");
				}
				bBlank = false;
				bWords = true;
				Sink.Add(Text + Index, 1);
			}
			if (bBlank && !bLast && (bWords || !bFirst))
			{
				Literal(u" ");
			}
		}

		void WritePiece(const FPiece& Piece)
		{
			switch (Piece.Kind)
			{
			case EPiece::Markup:
				Copy(Piece.Begin, Piece.End);
				return;
			case EPiece::Open:
				StartTag(*Piece.Node);
				Literal(u">");
				return;
			case EPiece::Close:
				EndTag(*Piece.Node);
				return;
			case EPiece::Element:
				break;
			}
			const FXmlNode& Node = *Piece.Node;
			StartTag(Node);
			switch (Piece.Text)
			{
			case EText::Content:
				if (Node.GetContent().IsEmpty())
				{
					Literal(u" />");
					return;
				}
				Literal(u">");
				UpToZero(Node.GetContent());
				break;
			case EText::Raw:
				if (IsRawEmpty(Piece.Begin, Piece.End))
				{
					Literal(u" />");
					return;
				}
				Literal(u">");
				CopyFromFile(Piece.Begin, Piece.End);
				break;
			case EText::Collapsed:
			{
				Literal(u">");
				int64 At = Piece.Begin;
				for (int64 Index = 0; Index < Piece.InlineCount; ++Index)
				{
					const FMarkupSpan& Span = Layout.Inline[static_cast<SIZE_T>(Piece.FirstInline + Index)];
					Collapsed(At, Span.Begin, Index == 0, false);
					Copy(Span.Begin, Span.End);
					At = Span.End;
				}
				Collapsed(At, Piece.End, Piece.InlineCount == 0, true);
				break;
			}
			}
			EndTag(Node);
		}

		const FLayout& Layout;
		const TCHAR* Text;
		SinkType& Sink;
	};

	FPiece TreePiece(EPiece::Type Kind, const FXmlNode* Node, int64 Depth)
	{
		FPiece Piece;
		Piece.Kind = Kind;
		Piece.Node = Node;
		Piece.Depth = static_cast<int32>(Depth);
		return Piece;
	}

	void AppendTreePieces(const FXmlNode& Root, FLayout& Layout)
	{
		// Open pieces wait on a stack for their Close, which follows the last descendant.
		std::vector<std::pair<const FXmlNode*, int64>> Pending;
		WalkTree(Root, [&](const FXmlNode& Node, int64 Depth) {
			while (!Pending.empty() && Pending.back().second >= Depth)
			{
				Layout.Pieces.push_back(TreePiece(EPiece::Close, Pending.back().first, Pending.back().second));
				Pending.pop_back();
			}
			if (HasChildren(Node))
			{
				Layout.Pieces.push_back(TreePiece(EPiece::Open, &Node, Depth));
				Pending.emplace_back(&Node, Depth);
			}
			else
			{
				Layout.Pieces.push_back(TreePiece(EPiece::Element, &Node, Depth));
			}
		});
		while (!Pending.empty())
		{
			Layout.Pieces.push_back(TreePiece(EPiece::Close, Pending.back().first, Pending.back().second));
			Pending.pop_back();
		}
	}
}

FLayout LayOut(const FXmlNode& Root, const TCHAR* Text, int64 Length, const FScanResult& Scan, bool bKeepComments)
{
	FLayout Layout;
	if (Text && Length > 0 && FLayoutBuilder(Root, Text, Scan, bKeepComments, Layout).Run())
	{
		Layout.bPaired = true;
		return Layout;
	}
	FLayout Tree = LayOutTree(Root);
	Tree.Unpaired = Layout.Unpaired.empty() ? std::string("the file's markup was not read") : Layout.Unpaired;
	return Tree;
}

FLayout LayOutTree(const FXmlNode& Root)
{
	FLayout Layout;
	AppendTreePieces(Root, Layout);
	return Layout;
}

int64 FormattedUtf8Length(const FLayout& Layout, const TCHAR* Text)
{
	FMeasureSink Sink;
	FRenderer<FMeasureSink>(Layout, Text, Sink).Run();
	return Sink.Bytes;
}

FString RenderLayout(const FLayout& Layout, const TCHAR* Text)
{
	// Measured first, so that the text is written once into a buffer of its size.
	FMeasureSink Measure;
	FRenderer<FMeasureSink>(Layout, Text, Measure).Run();
	FString Result;
	TArray<TCHAR>& Chars = Result.GetCharArray();
	Chars.SetNumUninitialized(static_cast<int32>(Measure.Units + 1));
	FTextSink Sink{Chars.GetData()};
	FRenderer<FTextSink>(Layout, Text, Sink).Run();
	*Sink.Out = 0;
	return Result;
}
