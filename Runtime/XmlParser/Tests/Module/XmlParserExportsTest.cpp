// The dynamic symbols that the built libXmlParser defines: the public classes, InitializeModule and
// the replacement operators, nothing else. Read from the ELF file's dynamic symbol table.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{
	struct FDynamicSymbol
	{
		std::string Name;
		std::string Demangled;
	};

	// A name that does not demangle is returned unchanged, so the C name InitializeModule stays
	// comparable.
	std::string Demangle(const std::string& Name)
	{
		int Status = 0;
		char* Text = abi::__cxa_demangle(Name.c_str(), nullptr, nullptr, &Status);
		std::string Result = Status == 0 && Text ? Text : Name;
		// __cxa_demangle allocates its result with malloc, so it is released with free, which also
		// accepts the null of a failure.
		std::free(Text);
		return Result;
	}

	template <typename T>
	bool ReadAt(const std::vector<char>& File, std::size_t Offset, T& Out)
	{
		// The offset is tested first because the subtraction is unsigned and would wrap for an
		// offset past the end. With 100 bytes and offset 90, 10 remain, so a 24-byte T is refused.
		if (Offset > File.size() || File.size() - Offset < sizeof(T))
		{
			return false;
		}
		// Copied rather than cast, since the offset need not be aligned for T.
		std::memcpy(&Out, File.data() + Offset, sizeof(T));
		return true;
	}

	// The defined global and weak symbols of the file's dynamic symbol table (what
	// nm -D --defined-only lists). Fails the test on a file that is not a 64-bit ELF object.
	std::vector<FDynamicSymbol> ReadDefinedDynamicSymbols(const char* Path)
	{
		std::ifstream Stream(Path, std::ios::binary);
		const std::vector<char> File{std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>()};
		Elf64_Ehdr Header{};
		// A file that cannot be opened reads as empty and is reported here as well.
		if (!ReadAt(File, 0, Header) || std::memcmp(Header.e_ident, ELFMAG, SELFMAG) != 0 || Header.e_ident[EI_CLASS] != ELFCLASS64)
		{
			ADD_FAILURE() << Path << " is not a 64-bit ELF file";
			return {};
		}
		std::vector<FDynamicSymbol> Symbols;
		for (int Index = 0; Index < Header.e_shnum; ++Index)
		{
			Elf64_Shdr Section{};
			if (!ReadAt(File, Header.e_shoff + std::size_t(Index) * Header.e_shentsize, Section) || Section.sh_type != SHT_DYNSYM)
			{
				continue;
			}
			Elf64_Shdr Strings{};
			// For a dynamic symbol section, sh_link is the index of the section holding its names.
			// A zero entry size is refused because the loop below divides by it.
			if (!ReadAt(File, Header.e_shoff + std::size_t(Section.sh_link) * Header.e_shentsize, Strings) || Section.sh_entsize == 0)
			{
				ADD_FAILURE() << "unreadable dynamic symbol table";
				return {};
			}
			// Entry 0 is the reserved null symbol. A 72-byte table of 24-byte entries therefore
			// yields entries 1 and 2.
			for (std::size_t Entry = 1; Entry < Section.sh_size / Section.sh_entsize; ++Entry)
			{
				Elf64_Sym Symbol{};
				if (!ReadAt(File, Section.sh_offset + Entry * Section.sh_entsize, Symbol) || Symbol.st_name >= Strings.sh_size)
				{
					ADD_FAILURE() << "unreadable dynamic symbol " << Entry;
					return {};
				}
				const unsigned char Binding = ELF64_ST_BIND(Symbol.st_info);
				// Undefined symbols are imports from other libraries, and local ones cannot be
				// bound from outside; neither is an export.
				if (Symbol.st_shndx == SHN_UNDEF || Binding == STB_LOCAL)
				{
					continue;
				}
				const char* Name = File.data() + Strings.sh_offset + Symbol.st_name;
				// The length is bounded by what remains of the string table, in case a name has no
				// terminator.
				const std::size_t Length = strnlen(Name, Strings.sh_size - Symbol.st_name);
				FDynamicSymbol Defined{std::string(Name, Length), {}};
				Defined.Demangled = Demangle(Defined.Name);
				Symbols.push_back(std::move(Defined));
			}
		}
		return Symbols;
	}

	// Every form of the replacement global allocation and release operators.
	const std::set<std::string> OperatorSymbols = {
		"_Znwm", "_Znam", "_ZnwmRKSt9nothrow_t", "_ZnamRKSt9nothrow_t",
		"_ZnwmSt11align_val_t", "_ZnamSt11align_val_t", "_ZnwmSt11align_val_tRKSt9nothrow_t", "_ZnamSt11align_val_tRKSt9nothrow_t",
		"_ZdlPv", "_ZdaPv", "_ZdlPvRKSt9nothrow_t", "_ZdaPvRKSt9nothrow_t",
		"_ZdlPvm", "_ZdaPvm", "_ZdlPvSt11align_val_t", "_ZdaPvSt11align_val_t",
		"_ZdlPvSt11align_val_tRKSt9nothrow_t", "_ZdaPvSt11align_val_tRKSt9nothrow_t", "_ZdlPvmSt11align_val_t", "_ZdaPvmSt11align_val_t",
	};

	const char* const PublicClasses[] = {"FXmlFile", "FXmlNode", "FXmlAttribute", "FFastXml"};

	bool IsMemberOfPublicClass(const std::string& Demangled)
	{
		for (const char* Class : PublicClasses)
		{
			// The "::" keeps a class whose name merely starts with a public one from matching.
			// Names such as "vtable for FXmlFile" do not match either, as the comparison starts at
			// the first character.
			const std::string Prefix = std::string(Class) + "::";
			if (Demangled.compare(0, Prefix.size(), Prefix) == 0)
			{
				return true;
			}
		}
		return false;
	}

	bool IsAllowedExport(const FDynamicSymbol& Symbol)
	{
		return Symbol.Name == "InitializeModule" || OperatorSymbols.count(Symbol.Name) != 0 || IsMemberOfPublicClass(Symbol.Demangled);
	}
}

TEST(XmlParserExports, ExportsNothingOutsideThePublicApi)
{
	const std::vector<FDynamicSymbol> Symbols = ReadDefinedDynamicSymbols(XMLPARSER_LIBRARY_FILE);
	// Without this, an empty list would let the loop pass without checking anything.
	ASSERT_FALSE(Symbols.empty());
	for (const FDynamicSymbol& Symbol : Symbols)
	{
		EXPECT_TRUE(IsAllowedExport(Symbol)) << "unexpected export: " << Symbol.Demangled << " (" << Symbol.Name << ")";
	}
}

TEST(XmlParserExports, ExportsTheModuleEntryEveryOperatorFormAndTheParsers)
{
	// Starts from everything required and strikes out what the library defines; whatever is left
	// is missing.
	std::set<std::string> Missing = OperatorSymbols;
	Missing.insert("InitializeModule");
	Missing.insert("FFastXml::ParseXmlFile");
	Missing.insert("FXmlFile::LoadFile");
	Missing.insert("FXmlNode::AppendChildNode");
	for (const FDynamicSymbol& Symbol : ReadDefinedDynamicSymbols(XMLPARSER_LIBRARY_FILE))
	{
		// Operators and InitializeModule are struck out by raw name, which keeps the operator
		// forms apart.
		Missing.erase(Symbol.Name);
		// Methods are matched without their parameters: "FXmlFile::LoadFile(...)" is cut to
		// "FXmlFile::LoadFile", so one exported overload is enough. With no parenthesis, find
		// returns npos and the whole name is used.
		Missing.erase(Symbol.Demangled.substr(0, Symbol.Demangled.find('(')));
	}
	for (const std::string& Name : Missing)
	{
		ADD_FAILURE() << "not exported: " << Name;
	}
}
