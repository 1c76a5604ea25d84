// Load, write, load again: a tree that FXmlFile loads from arbitrary text (read as UTF-8) is rendered as
// the writer renders it (declaration line plus WriteNodeHierarchy). When every name can be written as
// markup, no text holds a double quote and no written text ends like markup (below), that text must
// load again; when besides no element holds both text and children (the writer keeps only the children
// then), the second tree must equal the first. (A double quote keeps the blanks and ">" after it in one
// token up to the end of its line; written on one line, a text's quotes can pair up differently than
// they did over its source lines.)

#include "XmlFile.h"
#include "XmlNode.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace
{
	void Require(bool bCondition)
	{
		if (!bCondition)
		{
			std::abort();
		}
	}

	// Element and attribute names are written as they are; one that holds markup characters, blanks or
	// quotes, or begins like a declaration or comment, would be read back differently. That is a limit
	// of writing names unescaped, not a fault of reading or writing.
	bool IsPlainName(const FString& Name, bool bAllowEmpty)
	{
		if (Name.IsEmpty())
		{
			return bAllowEmpty;
		}
		for (int32 I = 0; I < Name.Len(); ++I)
		{
			const char16_t C = Name[I];
			if (C <= u' ' || C == u'<' || C == u'>' || C == u'/' || C == u'"' || C == u'\'' || C == u'=' || C == u'!' || C == u'?' || C == u'&')
			{
				return false;
			}
		}
		return true;
	}

	bool Holds(const FString& Text, char16_t Char)
	{
		for (int32 I = 0; I < Text.Len(); ++I)
		{
			if (Text[I] == Char)
			{
				return true;
			}
		}
		return false;
	}

	// Content is written unescaped and directly followed by the end tag's "</". The reader joins a run
	// of '<' and the slashes that belong to it into one token, so a text ending in '<' or "</" (a word
	// such as "<<" or "<</", which loads as text) swallows the "</" and the end tag is lost: "<<" loads
	// from "<r>", "<<", "</r>" on three lines and is written "<r><<</r>", which does not load. Otherwise the
	// words of a text are cut the same on one line as over several: a '>' ends the token it is in, and
	// a text never holds "<!" (the two always fall into separate tokens), so no comment opens in it.
	bool EndsLikeMarkup(const FString& Content)
	{
		const int32 Length = Content.Len();
		return Length > 0 && (Content[Length - 1] == u'<' || (Length > 1 && Content[Length - 1] == u'/' && Content[Length - 2] == u'<'));
	}

	// Whether the tree can be written and read back as it is, and whether an element holds both text
	// and children.
	void Inspect(const FXmlNode& Root, bool& bOutWritable, bool& bOutMixed)
	{
		bOutWritable = true;
		bOutMixed = false;
		std::vector<const FXmlNode*> Work{&Root};
		while (!Work.empty())
		{
			const FXmlNode* Node = Work.back();
			Work.pop_back();
			bOutWritable = bOutWritable && IsPlainName(Node->GetTag(), false) && !Holds(Node->GetContent(), 0) && !Holds(Node->GetContent(), u'"');
			for (const FXmlAttribute& Attribute : Node->GetAttributes())
			{
				bOutWritable = bOutWritable && IsPlainName(Attribute.GetTag(), true) && !Holds(Attribute.GetValue(), 0);
			}
			const TArray<FXmlNode*>& Children = Node->GetChildrenNodes();
			bOutWritable = bOutWritable && (Children.Num() > 0 || !EndsLikeMarkup(Node->GetContent()));
			bOutMixed = bOutMixed || (Children.Num() > 0 && !Node->GetContent().IsEmpty());
			for (FXmlNode* Child : Children)
			{
				Work.push_back(Child);
			}
		}
	}

	bool SameTree(const FXmlNode& A, const FXmlNode& B)
	{
		std::vector<std::pair<const FXmlNode*, const FXmlNode*>> Work{{&A, &B}};
		while (!Work.empty())
		{
			const auto [X, Y] = Work.back();
			Work.pop_back();
			if (X->GetTag() != Y->GetTag() || X->GetContent() != Y->GetContent())
			{
				return false;
			}
			const TArray<FXmlAttribute>& XA = X->GetAttributes();
			const TArray<FXmlAttribute>& YA = Y->GetAttributes();
			if (XA.Num() != YA.Num())
			{
				return false;
			}
			for (int32 I = 0; I < XA.Num(); ++I)
			{
				if (!(XA[I] == YA[I]))
				{
					return false;
				}
			}
			const TArray<FXmlNode*>& XC = X->GetChildrenNodes();
			const TArray<FXmlNode*>& YC = Y->GetChildrenNodes();
			if (XC.Num() != YC.Num())
			{
				return false;
			}
			for (int32 I = 0; I < XC.Num(); ++I)
			{
				Work.emplace_back(XC[I], YC[I]);
			}
		}
		return true;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const FString Text = FString::FromUtf8(std::string_view(reinterpret_cast<const char*>(Data), Size));
	FXmlFile First(Text, EConstructMethod::FromBuffer);
	if (!First.IsValid())
	{
		return 0;
	}
	bool bWritable = false;
	bool bMixed = false;
	Inspect(*First.GetRootNode(), bWritable, bMixed);

	FString Written(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
	FXmlFile::WriteNodeHierarchy(*First.GetRootNode(), FString(), Written);
	if (!bWritable)
	{
		return 0;
	}
	FXmlFile Second(Written, EConstructMethod::FromBuffer);
	Require(Second.IsValid());
	if (!bMixed)
	{
		Require(SameTree(*First.GetRootNode(), *Second.GetRootNode()));
	}
	return 0;
}
