/*
 * Exports two entries with C names: one creates the plug-in's module object, the other drives both
 * XmlParser parsers through a fixed scenario. The scenario's steps run in order and share the file
 * at SavePath: the first writes it, the next two read it back through the document model and the
 * streaming parser, and the last uses malformed text from memory. The first step that goes wrong
 * writes its message and ends the run. The saved file is left for the caller to remove.
 */
#include "ModuleTestPlugin.h"

#include "CoreMemory.h"
#include "XmlParser.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#define PLUGIN_API __attribute__((visibility("default")))

namespace
{
	// Counts what the streaming parser reports and keeps the element names in order.
	class FCountingCallback : public IFastXmlCallback
	{
	public:
		bool OnXmlDeclaration(const char16_t*, int32) override
		{
			++Declarations;
			return true;
		}
		bool OnElement(const char16_t* ElementName, const char16_t*, int32) override
		{
			// The separator goes before every name but the first, giving "root container child
			// added" with no trailing space.
			if (!Elements.IsEmpty())
			{
				Elements += u" ";
			}
			Elements += ElementName;
			return true;
		}
		bool OnAttribute(const char16_t*, const char16_t*) override
		{
			++Attributes;
			return true;
		}
		bool OnElementClose(const char16_t*) override
		{
			++Closes;
			return true;
		}
		bool OnComment(const char16_t*) override { return true; }

		int32 Declarations = 0;
		int32 Attributes = 0;
		int32 Closes = 0;
		FString Elements;
	};

	// Plain ASCII of a UTF-16 text, enough for messages.
	void AppendNarrow(char* Out, SIZE_T Capacity, const char16_t* Text)
	{
		SIZE_T Used = std::strlen(Out);
		// One place is kept for the terminator: with Capacity 8 and 4 characters used, three more
		// are copied and the zero lands at index 7. A null Text appends nothing.
		for (; Text && *Text && Used + 1 < Capacity; ++Text)
		{
			Out[Used++] = *Text < 0x80 ? char(*Text) : '?';
		}
		Out[Used] = 0;
	}

	// Returns false in every case, so a failing step can return the call directly.
	bool Fail(char* OutError, SIZE_T Capacity, const char* What, const FString& Detail = FString())
	{
		// This must come first, because AppendNarrow finds its starting point with strlen and
		// needs a terminated buffer.
		std::snprintf(OutError, Capacity, "%s: ", What);
		AppendNarrow(OutError, Capacity, *Detail);
		return false;
	}
}

extern "C" PLUGIN_API IModuleInterface* InitializeModule()
{
	// Placement into an FMemory block keeps the object in host memory, whichever global operator
	// new the plug-in binds to.
	return ::new (FMemory::Malloc(sizeof(FDefaultModuleImpl), 16)) FDefaultModuleImpl();
}

extern "C" PLUGIN_API bool RunXmlParserScenario(const char16_t* SavePath, char* OutError, SIZE_T ErrorCapacity)
{
	{
		// The enclosing block destroys this document before the file is loaded again.
		FXmlFile Document(FString(u"<root><container kind=\"box\">Some Text<child></child></container></root>"), EConstructMethod::FromBuffer);
		if (!Document.IsValid())
		{
			return Fail(OutError, ErrorCapacity, "loading from memory failed", Document.GetLastError());
		}
		Document.GetRootNode()->AppendChildNode(FString(u"added"), FString(u"more text"));
		if (!Document.Save(FString(SavePath)))
		{
			return Fail(OutError, ErrorCapacity, "saving failed", Document.GetLastError());
		}
	}
	{
		FXmlFile Reloaded(FString(SavePath), EConstructMethod::FromFile);
		if (!Reloaded.IsValid())
		{
			return Fail(OutError, ErrorCapacity, "loading the saved file failed", Reloaded.GetLastError());
		}
		const FXmlNode* Root = Reloaded.GetRootNode();
		const FXmlNode* Container = Root->FindChildNode(FString(u"container"));
		const FXmlNode* Added = Root->FindChildNode(FString(u"added"));
		// Each null test stands before the use of its pointer, so a lost element is reported
		// rather than dereferenced.
		if (Container == nullptr || Container->GetAttribute(FString(u"kind")) != FString(u"box") || Added == nullptr || Added->GetContent() != FString(u"more text"))
		{
			return Fail(OutError, ErrorCapacity, "the saved file read back differently");
		}
	}
	{
		FCountingCallback Callback;
		FText Error;
		int32 Line = 0;
		if (!FFastXml::ParseXmlFile(&Callback, SavePath, nullptr, nullptr, false, false, Error, Line))
		{
			return Fail(OutError, ErrorCapacity, "streaming parse of the saved file failed", Error.ToString());
		}
		// The source text has no declaration, so the one counted was written by Save. Four closes
		// match root, container, child and added; the one attribute is kind.
		if (Callback.Declarations != 1 || Callback.Attributes != 1 || Callback.Closes != 4 || Callback.Elements != FString(u"root container child added"))
		{
			return Fail(OutError, ErrorCapacity, "streaming parse reported", Callback.Elements);
		}
	}
	{
		// Failures release what they built as well.
		FXmlFile Malformed(FString(u"<root><open><inner>text</inner></root>"), EConstructMethod::FromBuffer);
		// The open element is never closed: </root> arrives while it is still the innermost one.
		if (Malformed.IsValid())
		{
			return Fail(OutError, ErrorCapacity, "a malformed document loaded");
		}
		// The closing tag b does not match the open a. What the callback collected before the
		// error is not checked.
		char16_t Text[] = u"<root><a>text</b></root>";
		FCountingCallback Callback;
		FText Error;
		int32 Line = 0;
		if (FFastXml::ParseXmlFile(&Callback, nullptr, Text, nullptr, false, false, Error, Line))
		{
			return Fail(OutError, ErrorCapacity, "a malformed text parsed");
		}
	}
	return true;
}
