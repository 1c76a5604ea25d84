// Prints the tree that FXmlFile loads from each file named on the command line, one line per file:
// the path, a tab, and either FAIL or the nodes in document order as
// "(depth tag|name=value...|#content)", with backslash, line feed and "|" escaped as \\, \n and \p.
// loader_model.py prints the same form from its own reading of the loader's rules; scripts/corpus.sh
// compares the two over the whole corpus.

#include "XmlFile.h"
#include "XmlNode.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

static void PrintEscaped(const FString& Text)
{
	for (const char C : Text.ToUtf8())
	{
		if (C == '\\')
		{
			std::fputs("\\\\", stdout);
		}
		else if (C == '\n')
		{
			std::fputs("\\n", stdout);
		}
		else if (C == '|')
		{
			std::fputs("\\p", stdout);
		}
		else
		{
			std::putchar(C);
		}
	}
}

int main(int Argc, char** Argv)
{
	for (int I = 1; I < Argc; ++I)
	{
		FXmlFile Document(FString::FromUtf8(Argv[I]), EConstructMethod::FromFile);
		std::printf("%s\t", Argv[I]);
		if (!Document.IsValid())
		{
			std::printf("FAIL\n");
			continue;
		}
		std::vector<std::pair<const FXmlNode*, int>> Work{{Document.GetRootNode(), 0}};
		while (!Work.empty())
		{
			const auto [Node, Depth] = Work.back();
			Work.pop_back();
			std::printf("(%d ", Depth);
			PrintEscaped(Node->GetTag());
			for (const FXmlAttribute& Attribute : Node->GetAttributes())
			{
				std::printf("|");
				PrintEscaped(Attribute.GetTag());
				std::printf("=");
				PrintEscaped(Attribute.GetValue());
			}
			std::printf("|#");
			PrintEscaped(Node->GetContent());
			std::printf(")");
			const TArray<FXmlNode*>& Children = Node->GetChildrenNodes();
			for (int32 C = Children.Num(); C-- > 0;)
			{
				Work.emplace_back(Children[C], Depth + 1);
			}
		}
		std::printf("\n");
	}
	return 0;
}
