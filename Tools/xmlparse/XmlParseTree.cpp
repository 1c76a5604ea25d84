/*
 * Loads an XML document and prints one line per element to stdout, as indented text or as a JSON
 * object. The load finishes before the first line is printed, so a document that fails to load
 * yields only diagnostics. WalkTree then hands each node and its depth to one of the two append
 * functions, which write into the buffer of the shared FOutput.
 */
#include "XmlParseCommands.h"
#include "XmlParseInput.h"
#include "XmlParseOutput.h"

#include "CoreMinimal.h"
#include "XmlParser.h"

#include <string>

namespace
{
	// tree indents two spaces a level up to this depth; deeper lines keep that indentation and
	// begin with "[depth N] ", so that the output stays proportional to the document.
	constexpr int64 TreeIndentLevels = 100;

	void AppendTreeLine(std::string& Out, const FXmlNode& Node, int64 Depth)
	{
		// Depth 3 gets six spaces. Depth 101 gets 200 spaces, the same as depth 100, and then its
		// number.
		if (Depth <= TreeIndentLevels)
		{
			Out.append(static_cast<size_t>(Depth) * 2, ' ');
		}
		else
		{
			Out.append(static_cast<size_t>(TreeIndentLevels) * 2, ' ');
			Out += "[depth ";
			Out += std::to_string(Depth);
			Out += "] ";
		}
		AppendEscaped(Out, *Node.GetTag(), Node.GetTag().Len(), EEscape::Plain);
		for (const FXmlAttribute& Attribute : Node.GetAttributes())
		{
			Out += ' ';
			AppendEscaped(Out, *Attribute.GetTag(), Attribute.GetTag().Len(), EEscape::Plain);
			Out += "=\"";
			AppendEscaped(Out, *Attribute.GetValue(), Attribute.GetValue().Len(), EEscape::Quoted);
			Out += '"';
		}
		if (!Node.GetContent().IsEmpty())
		{
			Out += ": ";
			AppendEscaped(Out, *Node.GetContent(), Node.GetContent().Len(), EEscape::Plain);
		}
		Out += '\n';
	}

	// One JSON object an element:
	// {"kind":"element","depth":N,"name":"...","attributes":[{"name":"...","value":"..."}...],"text":"..." or null}
	void AppendTreeJson(std::string& Out, const FXmlNode& Node, int64 Depth)
	{
		Out += "{\"kind\":\"element\",\"depth\":";
		Out += std::to_string(Depth);
		Out += ",\"name\":";
		AppendJsonString(Out, *Node.GetTag(), Node.GetTag().Len());
		Out += ",\"attributes\":[";
		bool bFirst = true;
		for (const FXmlAttribute& Attribute : Node.GetAttributes())
		{
			Out += bFirst ? "{\"name\":" : ",{\"name\":";
			bFirst = false;
			AppendJsonString(Out, *Attribute.GetTag(), Attribute.GetTag().Len());
			Out += ",\"value\":";
			AppendJsonString(Out, *Attribute.GetValue(), Attribute.GetValue().Len());
			Out += '}';
		}
		Out += "],\"text\":";
		// Empty content is passed as a null pointer, which stands for the null in the format
		// above, not for an empty string.
		AppendJsonString(Out, Node.GetContent().IsEmpty() ? nullptr : *Node.GetContent(), Node.GetContent().Len());
		Out += "}\n";
	}
}

int RunTree(const std::string& File, bool bJson)
{
	// Declared outside the block below because the walk still reads the tree after the cancel
	// scope has ended.
	FXmlFile Document;
	FInput Input;
	{
		FConsoleFeedbackContext Feedback;
		FCancelScope CancelScope(Feedback);
		std::string Err;
		if (!OpenInput(File, false, Input, Err))
		{
			WriteStderr(Err);
			return EExitCode::DocumentFailed;
		}
		const ELoad::Type Load = LoadDocument(Input, Document, &Feedback, nullptr, Err);
		// Written before the result is tested, so messages from a successful load are shown too.
		WriteStderr(Err);
		if (Load != ELoad::Loaded)
		{
			return ExitCodeOf(Load);
		}
	}
	// Printing is outside the cancel scope: Ctrl-C stops a long listing the ordinary way.
	FOutput Output(stdout);
	WalkTree(*Document.GetRootNode(), [&Output, bJson](const FXmlNode& Node, int64 Depth) {
		if (bJson)
		{
			AppendTreeJson(Output.GetBuffer(), Node, Depth);
		}
		else
		{
			AppendTreeLine(Output.GetBuffer(), Node, Depth);
		}
		Output.FlushIfFull();
	});
	// Sends what the last FlushIfFull left in the buffer; without it the end of the listing would
	// be lost.
	return Output.Flush() ? EExitCode::Success : ReportStdoutFailure();
}
