#include "XmlFile.h"

#include "XmlFileMessages.h"

namespace
{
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
		Output.AppendChars(*Text, FormattedLength(Text));
	}

	void AppendLiteral(FString& Output, const char16_t* Literal, int32 Count)
	{
		Output.AppendChars(Literal, Count);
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
			Output.AppendChars(Chars + RunStart, Index - RunStart);
			Output.AppendChars(Reference, ReferenceLength);
			RunStart = Index + 1;
		}
		Output.AppendChars(Chars + RunStart, Length - RunStart);
	}

	void AppendIndent(FString& Output, const FString& Indent, int32 Depth)
	{
		Output.Append(Indent);
		for (int32 Level = 0; Level < Depth; ++Level)
		{
			Output.AppendChar(u'\t');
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
		Output.AppendChar(u'<');
		AppendFormatted(Output, Node.GetTag());
		for (const FXmlAttribute& Attribute : Node.GetAttributes())
		{
			Output.AppendChar(u' ');
			AppendFormatted(Output, Attribute.GetTag());
			AppendLiteral(Output, u"=\"", 2);
			AppendEscaped(Output, Attribute.GetValue());
			Output.AppendChar(u'"');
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
			Output.AppendChar(u'>');
			Output.Append(Node.GetContent());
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

	// An element whose children are being written, and the next of them (followed through NextNode).
	struct FOpenElement
	{
		const FXmlNode* Node;
		const FXmlNode* NextChild;
	};
}

// Writes the subtree with a stack of open elements instead of one call per level; the text is the
// same: an element with children (its first entry non-null) gets an opening line, the lines of the
// children reached from the first one through NextNode, and a closing line; its content is not written.
void FXmlFile::WriteNodeHierarchy(const FXmlNode& Node, const FString& Indent, FString& Output)
{
	TArray<FOpenElement> Open;
	WriteNodeStart(Node, Indent, 0, Output);
	if (HasChildren(Node))
	{
		Open.Push(FOpenElement{&Node, Node.GetFirstChildNode()});
	}

	while (!Open.IsEmpty())
	{
		FOpenElement& Top = Open.Last();
		const FXmlNode* Child = Top.NextChild;
		if (Child == nullptr)
		{
			const FXmlNode* Closed = Top.Node;
			Open.Pop(false);
			WriteNodeEnd(*Closed, Indent, Open.Num(), Output);
			continue;
		}

		Top.NextChild = Child->GetNextNode();
		const int32 Depth = Open.Num();
		WriteNodeStart(*Child, Indent, Depth, Output);
		if (HasChildren(*Child))
		{
			Open.Push(FOpenElement{Child, Child->GetFirstChildNode()});
		}
	}
}

bool FXmlFile::Save(const FString& Path)
{
	FString Xml(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
	if (RootNode != nullptr)
	{
		WriteNodeHierarchy(*RootNode, FString(), Xml);
	}

	const bool bSaved = FFileHelper::SaveStringToFile(Xml.View(), *Path, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM, &IFileManager::Get(), 0);
	if (!bSaved)
	{
		LastErrorText = XmlFileMessages::FileSaveFail();
		LastErrorText += FString::Printf(u"\"%s\"", *Path);
	}
	return bSaved;
}
