// Uses an installed XmlParser: both parsers and the module entry. Exits 0 when all behave.

#include "XmlParser.h"

#include <cstdio>

namespace
{
	class FElementCounter : public IFastXmlCallback
	{
	public:
		// The callbacks other than OnElement return true without recording anything, so the count
		// rests on opening tags alone.
		bool OnXmlDeclaration(const char16_t*, int32) override { return true; }
		bool OnElement(const char16_t*, const char16_t*, int32) override
		{
			++Elements;
			return true;
		}
		bool OnAttribute(const char16_t*, const char16_t*) override { return true; }
		bool OnElementClose(const char16_t*) override { return true; }
		bool OnComment(const char16_t*) override { return true; }

		int32 Elements = 0;
	};

	int Fail(const char* What)
	{
		std::fprintf(stderr, "xmlparser-consumer: %s\n", What);
		return 1;
	}
}

int main()
{
	FXmlFile Document(FString(u"<root><item name=\"a\">one</item><item name=\"b\">two</item></root>"), EConstructMethod::FromBuffer);
	// IsValid is tested first, so the root is not dereferenced after a failed load.
	if (!Document.IsValid() || Document.GetRootNode()->GetChildrenNodes().Num() != 2)
	{
		return Fail("the document did not load");
	}
	// Both children are named item, so getting "a" rather than "b" also shows that the lookup
	// yields the first match.
	if (Document.GetRootNode()->FindChildNode(FString(u"item"))->GetAttribute(FString(u"name")) != FString(u"a"))
	{
		return Fail("the first item lost its attribute");
	}

	// The parser takes a non-const buffer, so the literal is copied into a local array.
	char16_t Text[] = u"<root><item>one</item><item>two</item></root>";
	FElementCounter Counter;
	FText Error;
	int32 Line = 0;
	// Expects three elements: root and its two items. The null path selects parsing from Text.
	if (!FFastXml::ParseXmlFile(&Counter, nullptr, Text, nullptr, false, false, Error, Line) || Counter.Elements != 3)
	{
		return Fail("the streaming parse failed");
	}

	IModuleInterface* Module = InitializeModule();
	if (Module == nullptr)
	{
		return Fail("InitializeModule returned null");
	}
	// The caller owns the returned module and destroys it through the interface pointer.
	delete Module;

	std::puts("xmlparser-consumer: ok");
	return 0;
}
