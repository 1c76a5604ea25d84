// Prints the tree that FXmlFile loads from each file named on the command line, one line per file:
// the path, a tab, and either FAIL or the nodes in document order as
// "(depth tag|name=value...|#content)", with backslash, line feed and "|" escaped as \\, \n and \p.
// loader_model.py prints the same form from its own reading of the loader's rules; scripts/corpus.sh
// compares the two over the whole corpus.
//
// With --events first, it prints what FFastXml reports for each file instead: the path, then
// tab-separated the result (1 or 0), the message, the final line and the events as D(line)
// E(name|text|line) A(name=value) C(name) K(text), a null text shown as "-", each event with
// backslash, line feed, carriage return, tab and "|" escaped (\\, \n, \r, \t, \p); scanner_model.py
// prints the same.

#include "FastXml.h"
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

namespace
{
	std::string EscapeEvent(const std::u16string& Event)
	{
		std::string Out;
		for (const char C : FString(static_cast<int32>(Event.size()), Event.data()).ToUtf8())
		{
			switch (C)
			{
			case '\\': Out += "\\\\"; break;
			case '\n': Out += "\\n"; break;
			case '\r': Out += "\\r"; break;
			case '\t': Out += "\\t"; break;
			case '|': Out += "\\p"; break;
			default: Out += C;
			}
		}
		return Out;
	}

	class FEventPrinter final : public IFastXmlCallback
	{
	public:
		std::string Events;

		bool OnXmlDeclaration(const char16_t*, int32 Line) override { return Add(u"D(" + Number(Line) + u")"); }
		bool OnElement(const char16_t* Name, const char16_t* Data, int32 Line) override
		{
			return Add(u"E(" + std::u16string(Name) + u"|" + (Data ? std::u16string(Data) : u"-") + u"|" + Number(Line) + u")");
		}
		bool OnAttribute(const char16_t* Name, const char16_t* Value) override { return Add(u"A(" + std::u16string(Name) + u"=" + std::u16string(Value) + u")"); }
		bool OnElementClose(const char16_t* Name) override { return Add(u"C(" + std::u16string(Name) + u")"); }
		bool OnComment(const char16_t* Comment) override { return Add(u"K(" + std::u16string(Comment) + u")"); }

	private:
		static std::u16string Number(int32 Value)
		{
			const std::string Digits = std::to_string(Value);
			return std::u16string(Digits.begin(), Digits.end());
		}
		bool Add(const std::u16string& Event)
		{
			Events += std::string(Events.empty() ? "" : " ") + EscapeEvent(Event);
			return true;
		}
	};

	void PrintEvents(const char* Path)
	{
		FEventPrinter Printer;
		FText Message;
		int32 Line = 0;
		const FString FilePath = FString::FromUtf8(Path);
		const bool bOk = FFastXml::ParseXmlFile(&Printer, *FilePath, nullptr, nullptr, false, false, Message, Line);
		std::printf("%s\t%d\t%s\t%d\t%s\n", Path, bOk ? 1 : 0, Message.ToString().ToUtf8().c_str(), Line, Printer.Events.c_str());
	}
}

int main(int Argc, char** Argv)
{
	const bool bEvents = Argc > 1 && std::string(Argv[1]) == "--events";
	for (int I = bEvents ? 2 : 1; I < Argc; ++I)
	{
		if (bEvents)
		{
			PrintEvents(Argv[I]);
			continue;
		}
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
