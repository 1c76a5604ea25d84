#pragma once

#include "CoreMinimal.h"
#include "XmlNode.h"
#include "XmlParserApi.h"

class FXmlNodePool;

// How the Source argument of FXmlFile and LoadFile is read.
namespace EConstructMethod
{
	enum Type
	{
		FromFile = 0,   // Source is the path of a file to read
		FromBuffer = 1, // Source is the XML text itself (any value other than FromFile means this)
	};
}

// How one load of a document runs (FXmlFile::LoadFile with options).
struct FXmlLoadOptions
{
	// Threads that may load the document together, the calling thread among them. 1, the default,
	// loads on the calling thread alone, as LoadFile without options does. More load the same tree,
	// or fail with the same message and line, on up to that many threads, all of them finished when
	// LoadFile returns; documents smaller than ParallelThreshold load on the calling thread alone.
	int32 MaxThreads = 1;

	// Below this many bytes (a file) or characters (a text) a document loads serially whatever
	// MaxThreads says: starting threads would cost a small document more than they save.
	static constexpr int64 ParallelThreshold = 1 << 20;
};

// A document loaded into a tree of FXmlNode. Nothing throws: every operation reports success as a
// boolean and leaves a message that GetLastError returns, success messages included.
// A document cannot be copied (it owns its tree); it can be moved, which leaves the source unloaded.
class XMLPARSER_API FXmlFile
{
public:
	FXmlFile(const FString& Source = FString(), EConstructMethod::Type Method = EConstructMethod::FromFile);
	~FXmlFile();

	FXmlFile(const FXmlFile&) = delete;
	FXmlFile& operator=(const FXmlFile&) = delete;
	FXmlFile(FXmlFile&& Other) noexcept;
	FXmlFile& operator=(FXmlFile&& Other) noexcept;

	// Discards any loaded tree, then loads the document from Source; returns whether a tree was built.
	bool LoadFile(const FString& Source, EConstructMethod::Type Method = EConstructMethod::FromFile);

	// As LoadFile, run as Options say (on several threads, say).
	bool LoadFile(const FString& Source, EConstructMethod::Type Method, const FXmlLoadOptions& Options);

	// The threads the last load ran on: 1 for a serial load, every load without options included.
	int32 GetLastLoadThreads() const { return LastLoadThreads; }

	// Discards a loaded tree.
	void Clear();

	FString GetLastError() const;
	// The 1-based line of the input at which the last load found the document malformed ("\r\n", "\n"
	// and "\r" each end a line), or the input's last line (1 for an empty text) when it ended with a
	// tag or element open or held no element; 0 after a success, an unreadable file and a Clear that
	// discarded a tree.
	int32 GetLastErrorLine() const { return LastErrorLine; }
	bool IsValid() const;

	// The root, owned by the document; valid until the next LoadFile, Clear or the document's destruction.
	const FXmlNode* GetRootNode() const;
	FXmlNode* GetRootNode();

	// Writes the document as tab-indented UTF-8 XML with a declaration line; true when the file was written.
	// A tree that would not load back as itself, or would not be XML, is not written and the file keeps
	// what it held: a tag or attribute name that is not an XML name, a text with '<', "/>", "]]>", a '>'
	// outside double quotes or an '&' that begins no reference, an attribute value with a line break or
	// typed "&lt;", "&gt;" or "&apos;", a character XML cannot hold. GetLastError then names the element
	// and the fault. Blanks in a text are not a fault (the loader merges them). The text of an element with
	// children is written on its opening line, before the children, where the loader reads it back.
	bool Save(const FString& Path);

	// Appends the text of Node and its subtree to Output, each line preceded by Indent and one tab per
	// level. Nothing is checked: the text is what Save would write, faults included.
	static void WriteNodeHierarchy(const FXmlNode& Node, const FString& Indent, FString& Output);

private:
	friend struct FXmlFileTestAccess;

	// LoadFile, reading a file FileChunkBytes at a time (tests choose small chunks), on up to Threads
	// threads. RangeSize 0 lets the load cut the document as it sees fit; tests force ranges of
	// RangeSize characters or bytes, cut at any line end and whatever the document's size.
	bool LoadInChunks(const FString& Source, EConstructMethod::Type Method, int64 FileChunkBytes, int32 Threads = 1, int64 RangeSize = 0);

	// Load stages, in pipeline order.
	void PreProcessInput(TArray<FString>& Lines);
	void WhiteOut(TArray<FString>& Lines, int FirstLine, int LastLine, int FirstIndex, int LastIndex);
	TArray<FString> Tokenize(const TArray<FString>& Lines);
	void Tokenize(TStringView<char16_t> Line, TArray<FString>& Tokens);
	void CreateNodes(const TArray<FString>& Tokens);
	FXmlNode* CreateRootNode(TArrayView<const FString> Tokens);
	void HookUpNextPtrs(FXmlNode* Node);

	FString LoadedFilePath;
	FString LastErrorText;
	int32 LastErrorLine = 0;
	int32 LastLoadThreads = 0;
	FXmlNode* RootNode = nullptr;
	// Where the loaded tree's nodes live (null for a tree built otherwise).
	FXmlNodePool* NodePool = nullptr;
	bool bLoaded = false;
	bool bMalformed = false;
};
