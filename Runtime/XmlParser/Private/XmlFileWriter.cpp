#include "XmlFile.h"

#include "XmlFileMessages.h"
#include "XmlFileWriter.h"

namespace
{
	// Appends Count characters to Output in place: the writer's one primitive, kept inline because
	// it runs several times per element.
	inline TCHAR* AppendUninitialized(FString& Output, int32 Count)
	{
		TArray<TCHAR>& Chars = Output.GetCharArray();
		const int32 Num = Chars.Num();
		const int32 Length = Num ? Num - 1 : 0;
		Chars.AddUninitialized(Num ? Count : Count + 1);
		TCHAR* Data = Chars.GetData();
		Data[Length + Count] = 0;
		return Data + Length;
	}

	inline void AppendRaw(FString& Output, const TCHAR* Text, int32 Count)
	{
		if (Count > 0)
		{
			FMemory::Memcpy(AppendUninitialized(Output, Count), Text, static_cast<SIZE_T>(Count) * sizeof(TCHAR));
		}
	}

	inline void AppendOne(FString& Output, TCHAR Char)
	{
		*AppendUninitialized(Output, 1) = Char;
	}

	// The characters of Text before its first zero: what a "%s" format writes of it.
	int32 FormattedLength(const FString& Text)
	{
		const TCHAR* Chars = *Text;
		const int32 Length = Text.Len();
		int32 Count = 0;
		while (Count < Length && Chars[Count] != 0)
		{
			++Count;
		}
		return Count;
	}

	void AppendFormatted(FString& Output, const FString& Text)
	{
		AppendRaw(Output, *Text, FormattedLength(Text));
	}

	void AppendLiteral(FString& Output, const char16_t* Literal, int32 Count)
	{
		AppendRaw(Output, Literal, Count);
	}

	// Writes the value with '&', '"', '\'', '<' and '>' replaced by their entity references. One pass
	// gives what replacing the five in that order would: the inserted references hold none of the
	// characters replaced after '&'.
	void AppendEscaped(FString& Output, const FString& Value)
	{
		const TCHAR* Chars = *Value;
		const int32 Length = FormattedLength(Value);
		int32 RunStart = 0;
		for (int32 Index = 0; Index < Length; ++Index)
		{
			const char16_t* Reference = nullptr;
			int32 ReferenceLength = 0;
			switch (Chars[Index])
			{
				case u'&': Reference = u"&amp;"; ReferenceLength = 5; break;
				case u'"': Reference = u"&quot;"; ReferenceLength = 6; break;
				case u'\'': Reference = u"&apos;"; ReferenceLength = 6; break;
				case u'<': Reference = u"&lt;"; ReferenceLength = 4; break;
				case u'>': Reference = u"&gt;"; ReferenceLength = 4; break;
				default: continue;
			}
			AppendRaw(Output, Chars + RunStart, Index - RunStart);
			AppendRaw(Output, Reference, ReferenceLength);
			RunStart = Index + 1;
		}
		AppendRaw(Output, Chars + RunStart, Length - RunStart);
	}

	void AppendIndent(FString& Output, const FString& Indent, int32 Depth)
	{
		AppendRaw(Output, *Indent, Indent.Len());
		if (Depth > 0)
		{
			TCHAR* Tabs = AppendUninitialized(Output, Depth);
			for (int32 Level = 0; Level < Depth; ++Level)
			{
				Tabs[Level] = u'\t';
			}
		}
	}

	bool HasChildren(const FXmlNode& Node)
	{
		const TArray<FXmlNode*>& Children = Node.GetChildrenNodes();
		return Children.Num() > 0 && Children[0] != nullptr;
	}

	// Indent, '<tag attr="value" ...' and, for a node without children, the rest of its line.
	void WriteNodeStart(const FXmlNode& Node, const FString& Indent, int32 Depth, FString& Output)
	{
		AppendIndent(Output, Indent, Depth);
		AppendOne(Output, u'<');
		AppendFormatted(Output, Node.GetTag());
		for (const FXmlAttribute& Attribute : Node.GetAttributes())
		{
			AppendOne(Output, u' ');
			AppendFormatted(Output, Attribute.GetTag());
			AppendLiteral(Output, u"=\"", 2);
			AppendEscaped(Output, Attribute.GetValue());
			AppendOne(Output, u'"');
		}

		if (HasChildren(Node))
		{
			AppendLiteral(Output, u">\n", 2);
		}
		else if (Node.GetContent().IsEmpty())
		{
			AppendLiteral(Output, u" />\n", 4);
		}
		else
		{
			AppendOne(Output, u'>');
			AppendRaw(Output, *Node.GetContent(), Node.GetContent().Len());
			AppendLiteral(Output, u"</", 2);
			AppendFormatted(Output, Node.GetTag());
			AppendLiteral(Output, u">\n", 2);
		}
	}

	void WriteNodeEnd(const FXmlNode& Node, const FString& Indent, int32 Depth, FString& Output)
	{
		AppendIndent(Output, Indent, Depth);
		AppendLiteral(Output, u"</", 2);
		AppendFormatted(Output, Node.GetTag());
		AppendLiteral(Output, u">\n", 2);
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

	// The characters the escapes of Value add to its length.
	int64 EscapeGrowth(const FString& Value)
	{
		int64 Growth = 0;
		const TCHAR* Chars = *Value;
		const int32 Length = Value.Len();
		for (int32 Index = 0; Index < Length; ++Index)
		{
			switch (Chars[Index])
			{
				case u'&': Growth += 4; break;
				case u'"':
				case u'\'': Growth += 5; break;
				case u'<':
				case u'>': Growth += 3; break;
				default: break;
			}
		}
		return Growth;
	}

	// The length of the text WriteNodeHierarchy gives for Node, escapes counted or not. Counted, it is
	// never less than the text (a tag holding a zero character is written only up to it).
	int64 MeasureNodeHierarchy(const FXmlNode& Node, int64 IndentLength, bool bCountEscapes)
	{
		int64 Size = 0;
		VisitInWritingOrder(
			Node,
			[&Size, IndentLength, bCountEscapes](const FXmlNode& Visited, int32 Depth)
			{
				const int64 TagLength = Visited.GetTag().Len();
				Size += IndentLength + Depth + 1 + TagLength;
				for (const FXmlAttribute& Attribute : Visited.GetAttributes())
				{
					Size += 4 + Attribute.GetTag().Len() + Attribute.GetValue().Len() + (bCountEscapes ? EscapeGrowth(Attribute.GetValue()) : 0);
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
			},
			[&Size, IndentLength](const FXmlNode& Visited, int32 Depth) { Size += IndentLength + Depth + 4 + Visited.GetTag().Len(); });
		return Size;
	}

	const TCHAR Declaration[] = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
	constexpr int32 DeclarationLength = static_cast<int32>(sizeof(Declaration) / sizeof(TCHAR)) - 1;

	// Reserves room for Size characters in all, growing geometrically so that a caller appending many
	// small subtrees to one string stays linear.
	void ReserveOutput(FString& Output, int64 Size)
	{
		const int64 Capacity = Output.GetCharArray().Max();
		if (Size + 1 > Capacity)
		{
			const int64 Grown = Capacity + Capacity / 2;
			const int64 Wanted = Size > Grown ? Size : Grown;
			if (Wanted < FFileHelper::MaxTextLength)
			{
				Output.Reserve(static_cast<int32>(Wanted));
			}
		}
	}

	void WriteHierarchy(const FXmlNode& Node, const FString& Indent, FString& Output)
	{
		VisitInWritingOrder(
			Node,
			[&Indent, &Output](const FXmlNode& Visited, int32 Depth) { WriteNodeStart(Visited, Indent, Depth, Output); },
			[&Indent, &Output](const FXmlNode& Visited, int32 Depth) { WriteNodeEnd(Visited, Indent, Depth, Output); });
	}
}

// The text of an element with children is an opening line, the lines of its children and a closing
// line; its content is not written. The output is measured first and reserved once, so a large
// document is not copied again at every growth of the string. A text longer than a host string can
// hold (the indentation grows with the square of the depth) stops at the host's string length check;
// Save measures first and reports such a tree as a failed save instead.
void FXmlFile::WriteNodeHierarchy(const FXmlNode& Node, const FString& Indent, FString& Output)
{
	ReserveOutput(Output, Output.Len() + MeasureNodeHierarchy(Node, Indent.Len(), false));
	WriteHierarchy(Node, Indent, Output);
}

bool FXmlFile::Save(const FString& Path)
{
	// A tree whose text would not fit a host string, or whose UTF-8 form would not fit the host's
	// byte array, cannot be written: a failed save, not a stop.
	const int64 Size = DeclarationLength + (RootNode != nullptr ? MeasureNodeHierarchy(*RootNode, 0, true) : 0);
	bool bSaved = false;
	if (Size < FFileHelper::MaxTextLength)
	{
		FString Xml;
		ReserveOutput(Xml, Size);
		AppendRaw(Xml, Declaration, DeclarationLength);
		if (RootNode != nullptr)
		{
			WriteHierarchy(*RootNode, FString(), Xml);
		}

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
