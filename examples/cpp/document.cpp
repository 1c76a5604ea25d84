// Loads a document, walks its tree, edits it and saves it.
// Usage: document_example IN.xml OUT.xml
#include "XmlParser.h"

#include <cstdio>

int main(int Argc, char** Argv)
{
	if (Argc != 3)
	{
		std::fprintf(stderr, "usage: %s IN.xml OUT.xml\n", Argv[0]);
		return 2;
	}

	// Load: the constructor reads and parses the file; IsValid and GetLastError tell how it went.
	FXmlFile Document(FString::FromUtf8(Argv[1]), EConstructMethod::FromFile);
	if (!Document.IsValid())
	{
		std::fprintf(stderr, "%s: error: %s\n", Argv[1], Document.GetLastError().ToUtf8().c_str());
		return 1;
	}

	// Walk: children come in document order; FindChildNode and GetAttribute ignore letter case.
	FXmlNode* Catalog = Document.GetRootNode();
	for (const FXmlNode* Item : Catalog->GetChildrenNodes())
	{
		const FXmlNode* Title = Item->FindChildNode(u"title");
		std::printf("%s %s: %s\n", Item->GetTag().ToUtf8().c_str(), Item->GetAttribute(u"id").ToUtf8().c_str(),
			Title ? Title->GetContent().ToUtf8().c_str() : "(no title)");
	}

	// Edit: change a text, replace attributes, and append a new element with a child.
	FXmlNode* FirstBook = Catalog->FindChildNode(u"book");
	FirstBook->FindChildNode(u"year")->SetContent(u"1999");
	FirstBook->SetAttributes({FXmlAttribute(u"id", u"b1"), FXmlAttribute(u"lang", u"en-GB")});
	Catalog->AppendChildNode(u"book", FString(), {FXmlAttribute(u"id", u"b3")});
	FXmlNode* NewBook = Catalog->GetChildrenNodes().Last();
	// Content is XML text, references as written: plain text (here with an '&') goes through EscapeText.
	NewBook->AppendChildNode(u"title", FXmlNode::EscapeText(u"Notes & Letters from the Harbour"));

	// Save: tab-indented UTF-8, written through the host's safe save (the old file survives a failure).
	// A tree that would not read back as itself (a '<' in a text, a tag with a blank) is not written.
	if (!Document.Save(FString::FromUtf8(Argv[2])))
	{
		std::fprintf(stderr, "%s: error: %s\n", Argv[2], Document.GetLastError().ToUtf8().c_str());
		return 1;
	}

	// Reload the saved file to see the edits.
	FXmlFile Saved(FString::FromUtf8(Argv[2]), EConstructMethod::FromFile);
	const FXmlNode* Added = Saved.IsValid() ? Saved.GetRootNode()->GetChildrenNodes().Last() : nullptr;
	if (!Added || !Added->GetAttribute(u"id").Equals(u"b3"))
	{
		std::fprintf(stderr, "%s: error: the saved file does not hold the new book\n", Argv[2]);
		return 1;
	}
	std::printf("saved %d elements under <%s>\n", Saved.GetRootNode()->GetChildrenNodes().Num(), Saved.GetRootNode()->GetTag().ToUtf8().c_str());
	return 0;
}
