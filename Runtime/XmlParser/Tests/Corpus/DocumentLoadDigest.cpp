// Prints, for each file named on the command line, everything the document model's public interface
// tells of its load, so that two builds of the library can be compared file by file: one line per file
// and load (FromFile, then FromBuffer of the file's text as the host decodes it) with the validity, the
// message, the error line and a hash of the tree dump and of the WriteNodeHierarchy rendering.
//
//   DocumentLoadDigest [--save PATH] FILE...   (built against the build to compare, see CONTRIBUTING.md)
//
// With --save, each FromFile load is also saved to PATH: Save's result, message and saved bytes.

#include "XmlFile.h"
#include "XmlNode.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace
{
	// FNV-1a over the UTF-8 form.
	struct FDigest
	{
		unsigned long long Value = 1469598103934665603ull;
		void Add(const std::string& Text)
		{
			for (const unsigned char C : Text)
			{
				Value = (Value ^ C) * 1099511628211ull;
			}
			Value = (Value ^ 0xFF) * 1099511628211ull;
		}
	};

	// Every node in document order: depth, tag, attributes, content, without recursion.
	unsigned long long TreeDigest(const FXmlNode& Root)
	{
		FDigest Digest;
		std::vector<std::pair<const FXmlNode*, int>> Work{{&Root, 0}};
		while (!Work.empty())
		{
			const auto [Node, Depth] = Work.back();
			Work.pop_back();
			Digest.Add(std::to_string(Depth));
			Digest.Add(Node->GetTag().ToUtf8());
			for (const FXmlAttribute& Attribute : Node->GetAttributes())
			{
				Digest.Add(Attribute.GetTag().ToUtf8());
				Digest.Add(Attribute.GetValue().ToUtf8());
			}
			Digest.Add(Node->GetContent().ToUtf8());
			const TArray<FXmlNode*>& Children = Node->GetChildrenNodes();
			for (int32 Index = Children.Num() - 1; Index >= 0; --Index)
			{
				Work.emplace_back(Children[Index], Depth + 1);
			}
		}
		return Digest.Value;
	}

	// The saved file's bytes, or "-" when there is none.
	std::string SavedDigest(const char* SavePath)
	{
		std::FILE* Saved = std::fopen(SavePath, "rb");
		if (Saved == nullptr)
		{
			return "-";
		}
		FDigest Digest;
		std::string Bytes;
		char Buffer[65536];
		for (size_t Count; (Count = std::fread(Buffer, 1, sizeof(Buffer), Saved)) > 0;)
		{
			Bytes.append(Buffer, Count);
		}
		std::fclose(Saved);
		Digest.Add(Bytes);
		char Text[32];
		std::snprintf(Text, sizeof(Text), "%016llx", Digest.Value);
		return Text;
	}

	// With SavePath, the document is also saved there (into a fresh file): Save's result, its
	// message and the saved bytes' digest follow.
	void PrintLoad(const char* Path, const char* Method, FXmlFile& File, const char* SavePath)
	{
		std::printf("%s\t%s\t%d\t%s\t%d", Path, Method, File.IsValid() ? 1 : 0, File.GetLastError().ToUtf8().c_str(), File.GetLastErrorLine());
		if (File.IsValid())
		{
			FString Rendering;
			FXmlFile::WriteNodeHierarchy(*File.GetRootNode(), FString(), Rendering);
			FDigest RenderDigest;
			RenderDigest.Add(Rendering.ToUtf8());
			std::printf("\t%016llx\t%016llx", TreeDigest(*File.GetRootNode()), RenderDigest.Value);
		}
		if (SavePath != nullptr)
		{
			std::remove(SavePath);
			const bool bSaved = File.Save(FString::FromUtf8(SavePath));
			std::printf("\tsave %d\t%s\t%s", bSaved ? 1 : 0, File.GetLastError().ToUtf8().c_str(), SavedDigest(SavePath).c_str());
			std::remove(SavePath);
		}
		std::printf("\n");
	}
}

int main(int argc, char** argv)
{
	// --save PATH: save each FromFile load to PATH too.
	const char* SavePath = nullptr;
	int First = 1;
	if (argc > 2 && std::string(argv[1]) == "--save")
	{
		SavePath = argv[2];
		First = 3;
	}
	for (int Index = First; Index < argc; ++Index)
	{
		const FString Path = FString::FromUtf8(argv[Index]);
		FXmlFile FromFile(Path, EConstructMethod::FromFile);
		PrintLoad(argv[Index], "FromFile", FromFile, SavePath);
		FString Text;
		if (FFileHelper::LoadFileToString(Text, *Path))
		{
			FXmlFile FromBuffer(Text, EConstructMethod::FromBuffer);
			PrintLoad(argv[Index], "FromBuffer", FromBuffer, nullptr);
		}
	}
	return 0;
}
