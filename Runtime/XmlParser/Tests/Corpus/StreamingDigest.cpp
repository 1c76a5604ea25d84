// Prints a digest of what FFastXml gives for each document, through the public entry only, so that
// two builds of the library can be compared document by document:
//
//   XmlParserStreamingDigest FILE...                 each file, by path and from a buffer
//   XmlParserStreamingDigest --generate COUNT SEED   COUNT generated documents, the same for a seed
//
// One line per document and way of reading: the document, "path" or "buffer", the result (1 or 0),
// the message's key and text, the final line, the number of events and a hash of them all (each
// with its strings and line), and for a buffer a hash of the rewritten buffer; a generated document's
// path line ends with the document itself. Built against the
// headers and shared library of another build, it gives that build's lines for a plain diff.

#include "FastXml.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
	uint64_t Hash(const char16_t* Units, size_t Count)
	{
		uint64_t Value = 1469598103934665603ull;
		for (size_t Index = 0; Index < Count; ++Index)
		{
			Value = (Value ^ Units[Index]) * 1099511628211ull;
		}
		return Value;
	}

	// Every event with its strings and line, one after another; a null text is marked apart from an
	// empty one.
	class FDigestHandler : public IFastXmlCallback
	{
	public:
		bool OnXmlDeclaration(const char16_t* Data, int32 Line) override { return Add(u'D', Data, nullptr, Line); }
		bool OnElement(const char16_t* Name, const char16_t* Data, int32 Line) override { return Add(u'E', Name, Data, Line); }
		bool OnAttribute(const char16_t* Name, const char16_t* Value) override { return Add(u'A', Name, Value, 0); }
		bool OnElementClose(const char16_t* Name) override { return Add(u'C', Name, nullptr, 0); }
		bool OnComment(const char16_t* Text) override { return Add(u'K', Text, nullptr, 0); }

		std::u16string Log;
		int32 Count = 0;

	private:
		bool Add(char16_t Kind, const char16_t* First, const char16_t* Second, int32 Line)
		{
			Log += Kind;
			for (const char16_t* Text : {First, Second})
			{
				if (Text == nullptr)
				{
					Log += u'\x1';
					continue;
				}
				Log += Text;
				Log += u'\x2';
			}
			const std::string Digits = std::to_string(Line);
			Log.append(Digits.begin(), Digits.end());
			++Count;
			return true;
		}
	};

	void PrintRun(const std::string& Name, const char* Way, bool bOk, const FText& Message, int32 Line, const FDigestHandler& Handler)
	{
		std::printf("%s\t%s\t%d\t%s\t%s\t%d\t%d\t%016llx", Name.c_str(), Way, bOk ? 1 : 0, Message.GetKey().ToUtf8().c_str(),
			Message.ToString().ToUtf8().c_str(), Line, Handler.Count, static_cast<unsigned long long>(Hash(Handler.Log.data(), Handler.Log.size())));
	}

	// Shown after a generated document's path line, so that a changed line shows its document.
	void PrintEscaped(const std::string& Text)
	{
		for (const char C : Text)
		{
			if (C == '\\' || C == '\n' || C == '\r' || C == '\t')
			{
				std::printf("\\%c", C == '\\' ? '\\' : C == '\n' ? 'n' : C == '\r' ? 'r' : 't');
			}
			else
			{
				std::putchar(C);
			}
		}
	}

	void DigestByPath(const std::string& Name, const std::string& Path, const std::string* Shown = nullptr)
	{
		FDigestHandler Handler;
		FText Message;
		int32 Line = 0;
		const FString FilePath = FString::FromUtf8(Path.c_str());
		const bool bOk = FFastXml::ParseXmlFile(&Handler, *FilePath, nullptr, nullptr, false, false, Message, Line);
		PrintRun(Name, "path", bOk, Message, Line, Handler);
		if (Shown != nullptr)
		{
			std::printf("\t");
			PrintEscaped(*Shown);
		}
		std::printf("\n");
	}

	void DigestBuffer(const std::string& Name, std::u16string Text)
	{
		FDigestHandler Handler;
		FText Message;
		int32 Line = 0;
		const size_t Length = Text.size();
		const bool bOk = FFastXml::ParseXmlFile(&Handler, nullptr, Text.data(), nullptr, false, false, Message, Line);
		PrintRun(Name, "buffer", bOk, Message, Line, Handler);
		std::printf("\t%016llx\n", static_cast<unsigned long long>(Hash(Text.data(), Length)));
	}

	std::string ToUtf8(const std::u16string& Text)
	{
		return FString(Text.c_str()).ToUtf8();
	}

	// Small deterministic generator (xorshift), so that every build sees the same documents.
	struct FRandom
	{
		uint64_t State;
		uint32_t Below(uint32_t Bound)
		{
			State ^= State << 13;
			State ^= State >> 7;
			State ^= State << 17;
			return static_cast<uint32_t>(State % Bound);
		}
	};

	// Pieces of prologs and bodies, with the near misses of a document type declaration (other letter
	// case, no blank after the keyword, no name) and now and then a real one.
	std::u16string GenerateDocument(FRandom& Random)
	{
		static const char16_t* const Pieces[] = {u"<?xml version=\"1.0\"?>", u"<?xml-stylesheet href=\"s\"?>", u"<!-- c -->", u"<!--", u"-->", u"\n",
			u"  ", u"\r\n", u"\t", u"<r>", u"</r>", u"<a x=\"1\" y='2'>", u"</a>", u"<b/>", u"<c z=\"q>\"/>", u"text", u" more ", u"<!DOCTYPE>",
			u"<!doctype r>", u"<!DOCTYPEr>", u"<!DOC", u"<!", u"<![CDATA[x]]>", u"<?", u"?>", u"\"", u"'", u">", u"<", u"/", u"[", u"]", u"=",
			u"<!DOCTYPE r>", u"<!DOCTYPE r SYSTEM \"r.dtd\">", u"<!DOCTYPE r [<!ENTITY e \"a>b\">]>", u"<!DOCTYPE\nr\n[\n<!-- > -->\n]>", u"\u00e9",
			u"<\u540d>"};
		constexpr uint32_t PieceCount = sizeof(Pieces) / sizeof(Pieces[0]);
		std::u16string Document;
		const uint32_t Count = 1 + Random.Below(24);
		for (uint32_t Index = 0; Index < Count; ++Index)
		{
			Document += Pieces[Random.Below(PieceCount)];
		}
		return Document;
	}
}

int main(int Argc, char** Argv)
{
	if (Argc == 4 && std::string(Argv[1]) == "--generate")
	{
		const long Count = std::stol(Argv[2]);
		FRandom Random{std::stoull(Argv[3]) | 1};
		const std::string FilePath = "/tmp/XmlParserStreamingDigest-" + std::to_string(getpid()) + ".xml";
		for (long Index = 0; Index < Count; ++Index)
		{
			const std::u16string Document = GenerateDocument(Random);
			const std::string Name = "generated-" + std::to_string(Index);
			const std::string Bytes = ToUtf8(Document);
			std::ofstream(FilePath, std::ios::binary | std::ios::trunc) << Bytes;
			DigestByPath(Name, FilePath, &Bytes);
			DigestBuffer(Name, Document);
		}
		unlink(FilePath.c_str());
		return 0;
	}
	for (int Index = 1; Index < Argc; ++Index)
	{
		DigestByPath(Argv[Index], Argv[Index]);
		FString Text;
		if (!FFileHelper::LoadFileToString(Text, *FString::FromUtf8(Argv[Index]), 0, 0))
		{
			std::printf("%s\tbuffer\tunreadable\n", Argv[Index]);
			continue;
		}
		DigestBuffer(Argv[Index], std::u16string(*Text, Text.Len()));
	}
	return 0;
}
