#pragma once

#include "CoreMinimal.h"
#include "XmlParserApi.h"

class FXmlFile;
class FXmlNodePool;

// One attribute of an element: a name and a value as plain text (no enclosing quotes). The loader
// decodes "&quot;", "&amp;", "&apos;", "&lt;" and "&gt;" in values and Save escapes them again.
class XMLPARSER_API FXmlAttribute
{
public:
	FXmlAttribute(const FString& InTag, const FString& InValue)
		: Tag(InTag)
		, Value(InValue)
	{
	}

	FXmlAttribute(FString&& InTag, FString&& InValue)
		: Tag(std::move(InTag))
		, Value(std::move(InValue))
	{
	}

	const FString& GetTag() const { return Tag; }
	const FString& GetValue() const { return Value; }

	friend bool operator==(const FXmlAttribute& A, const FXmlAttribute& B) { return A.Tag == B.Tag && A.Value == B.Value; }

private:
	FString Tag;
	FString Value;
};

template <>
struct TIsBitwiseRelocatable<FXmlAttribute> : std::true_type
{
};

// One element of a document tree. A node owns its children; the document owns the root.
// Pointers to nodes stay valid until the document is cleared, reloaded or destroyed.
class XMLPARSER_API FXmlNode
{
public:
	FXmlNode(const FXmlNode&) = delete;
	FXmlNode& operator=(const FXmlNode&) = delete;

	const FString& GetTag() const { return Tag; }

	// The text content: the document's own text, entity references left as written ("&amp;" stays
	// "&amp;"), its words joined by single spaces as the loader assembled them; empty when none.
	const FString& GetContent() const { return Content; }

	// The next sibling under the same parent; null for the last child and for the root.
	const FXmlNode* GetNextNode() const { return NextNode; }

	// The first child, or null.
	const FXmlNode* GetFirstChildNode() const;

	const TArray<FXmlNode*>& GetChildrenNodes() const { return Children; }

	const TArray<FXmlAttribute>& GetAttributes() const { return Attributes; }

	// The first child whose tag equals Tag ignoring letter case, or null.
	const FXmlNode* FindChildNode(const FString& InTag) const;
	FXmlNode* FindChildNode(const FString& InTag);

	// A copy of the value of the first attribute whose tag equals Tag ignoring letter case, or "".
	FString GetAttribute(const FString& InTag) const;

	// Sets the content to InContent as XML text: it is saved as it is, references included, so it
	// must be text that reads back as itself ("&amp;" for an '&', no '<'); Save refuses a document
	// with content that would not. For plain text (a user's input, a value from elsewhere) use
	// SetPlainText, or SetContent(EscapeText(Text)).
	void SetContent(const FString& InContent);
	// Sets the content to EscapeText(InText): GetContent then holds the escaped form.
	void SetPlainText(const FString& InText);
	void SetAttributes(const TArray<FXmlAttribute>& InAttributes);

	// Plain text as XML text that Save writes and the loader reads back unchanged: '&', '<' and '>'
	// become "&amp;", "&lt;" and "&gt;"; a tab, line feed and carriage return become "&#9;", "&#10;"
	// and "&#13;", and a space at either end or after another space "&#32;", since the loader keeps
	// only single spaces between words. A character that XML cannot hold (a control character other
	// than those three, an unpaired surrogate, U+FFFE, U+FFFF) becomes U+FFFD.
	static FString EscapeText(const FString& Text);

	// Adds a last child made from copies of the arguments and links it after the previous last child.
	void AppendChildNode(const FString& InTag, const FString& InContent, const TArray<FXmlAttribute>& InAttributes = TArray<FXmlAttribute>());

private:
	friend class FXmlFile;
	friend class FXmlNodePool;
	friend struct FXmlNodeFactory;

	FXmlNode();
	~FXmlNode();

	// Destroys every descendant with a flat work list (no recursion); this node keeps everything but its
	// children. Pool is the one that made the tree's nodes, or null for nodes made one by one.
	void Delete(const FXmlNodePool* Pool);

	TArray<FXmlNode*> Children;
	TArray<FXmlAttribute> Attributes;
	FString Tag;
	FString Content;
	FXmlNode* NextNode = nullptr;
};
