#include "XmlFile.h"

#include "XmlFileLoad.h"
#include "XmlFileMessages.h"
#include "XmlFileParallelLoad.h"
#include "XmlNodeFactory.h"

FXmlFile::FXmlFile(const FString& Source, EConstructMethod::Type Method)
{
	LoadFile(Source, Method);
}

FXmlFile::~FXmlFile()
{
	Clear();
}

FXmlFile::FXmlFile(FXmlFile&& Other) noexcept
	: LoadedFilePath(std::move(Other.LoadedFilePath))
	, LastErrorText(std::move(Other.LastErrorText))
	, LastErrorLine(Other.LastErrorLine)
	, LastLoadThreads(Other.LastLoadThreads)
	, RootNode(Other.RootNode)
	, NodePool(Other.NodePool)
	, bLoaded(Other.bLoaded)
	, bMalformed(Other.bMalformed)
{
	// The tree changes owner; the source is left not loaded, with empty strings.
	Other.LoadedFilePath.Empty();
	Other.LastErrorText.Empty();
	Other.LastErrorLine = 0;
	Other.RootNode = nullptr;
	Other.NodePool = nullptr;
	Other.bLoaded = false;
	Other.bMalformed = false;
}

FXmlFile& FXmlFile::operator=(FXmlFile&& Other) noexcept
{
	if (this != &Other)
	{
		Clear();
		LoadedFilePath = std::move(Other.LoadedFilePath);
		LastErrorText = std::move(Other.LastErrorText);
		LastErrorLine = Other.LastErrorLine;
		LastLoadThreads = Other.LastLoadThreads;
		RootNode = Other.RootNode;
		NodePool = Other.NodePool;
		bLoaded = Other.bLoaded;
		bMalformed = Other.bMalformed;

		Other.LoadedFilePath.Empty();
		Other.LastErrorText.Empty();
		Other.LastErrorLine = 0;
		Other.RootNode = nullptr;
		Other.NodePool = nullptr;
		Other.bLoaded = false;
		Other.bMalformed = false;
	}
	return *this;
}

bool FXmlFile::LoadFile(const FString& Source, EConstructMethod::Type Method)
{
	// The load discards the tree first, and Source may be one of its strings (a node's content
	// naming the next file, say): then it is read from a copy.
	if (bLoaded)
	{
		const FString SourceCopy(Source);
		return LoadInChunks(SourceCopy, Method, XmlFileLoad::FileChunkBytes);
	}
	return LoadInChunks(Source, Method, XmlFileLoad::FileChunkBytes);
}

bool FXmlFile::LoadFile(const FString& Source, EConstructMethod::Type Method, const FXmlLoadOptions& Options)
{
	static_assert(FXmlLoadOptions::ParallelThreshold == XmlFileParallelLoad::MinParallelSize);
	if (bLoaded)
	{
		const FString SourceCopy(Source);
		return LoadInChunks(SourceCopy, Method, XmlFileLoad::FileChunkBytes, Options.MaxThreads);
	}
	return LoadInChunks(Source, Method, XmlFileLoad::FileChunkBytes, Options.MaxThreads);
}

bool FXmlFile::LoadInChunks(const FString& Source, EConstructMethod::Type Method, int64 FileChunkBytes, int32 Threads, int64 RangeSize)
{
	// A tree held from before goes now, even if this load then fails.
	Clear();
	LastErrorText = XmlFileMessages::LoadSuccess();
	LastErrorLine = 0;

	// A file is decoded and loaded a chunk at a time; a text is loaded as it stands. On several
	// threads, each range of the document is read, decoded and loaded on its own.
	XmlFileLoad::FResult Result;
	const bool bParallel = Threads > 1 || RangeSize > 0;
	XmlFileParallelLoad::FPlan Plan;
	Plan.Threads = Threads;
	Plan.RangeSize = RangeSize;
	Plan.bAnyLineEnd = RangeSize > 0;
	LastLoadThreads = 1;
	if (Method == EConstructMethod::FromFile)
	{
		const bool bRead =
			bParallel ? XmlFileParallelLoad::LoadFile(*Source, Plan, Result, LastLoadThreads) : XmlFileLoad::LoadFile(*Source, FileChunkBytes, Result);
		if (!bRead)
		{
			LastErrorText = XmlFileMessages::FileLoadFail();
			LastErrorText.AppendChar(u'"');
			LastErrorText.Append(Source);
			LastErrorText.AppendChar(u'"');
			return false;
		}
	}
	else
	{
		Result = bParallel ? XmlFileParallelLoad::LoadText(*Source, Source.Len(), Plan, LastLoadThreads) : XmlFileLoad::LoadText(*Source, Source.Len());
	}

	bMalformed = Result.bMalformed;
	if (Result.Root != nullptr)
	{
		bLoaded = true;
		RootNode = Result.Root;
		NodePool = Result.Pool;
		if (Method == EConstructMethod::FromFile)
		{
			LoadedFilePath = Source;
		}
	}
	else
	{
		bLoaded = false;
		LastErrorText = XmlFileMessages::NodeCreateFail();
		LastErrorLine = Result.ErrorLine;
		LoadedFilePath.Empty();
		RootNode = nullptr;
	}

	// Discards a tree that a build left installed despite malformed input (the builder installs none).
	if (bMalformed)
	{
		Clear();
	}

	return bLoaded;
}

void FXmlFile::Clear()
{
	if (!bLoaded)
	{
		return;
	}

	CORE_CHECK(RootNode != nullptr);
	if (NodePool != nullptr && LastLoadThreads > 1)
	{
		// A tree loaded on several threads is destroyed on as many.
		XmlFileParallelLoad::DestroyTree(RootNode, NodePool, LastLoadThreads);
		delete NodePool;
		NodePool = nullptr;
	}
	else if (NodePool != nullptr)
	{
		NodePool->DestroyTree(RootNode);
		delete NodePool;
		NodePool = nullptr;
	}
	else
	{
		RootNode->Delete(nullptr);
		FXmlNodeFactory::Destroy(RootNode);
	}
	RootNode = nullptr;
	bLoaded = false;

	LoadedFilePath.Empty();
	LastErrorText = XmlFileMessages::ClearSuccess();
	LastErrorLine = 0;
}

FString FXmlFile::GetLastError() const
{
	return LastErrorText;
}

bool FXmlFile::IsValid() const
{
	return bLoaded;
}

const FXmlNode* FXmlFile::GetRootNode() const
{
	return RootNode;
}

FXmlNode* FXmlFile::GetRootNode()
{
	return RootNode;
}
