// A load from a file reads and decodes it a chunk at a time. Whatever the chunk size, it must give
// what FromBuffer gives for the file's whole decoded text: validity, message, malformed flag, error
// line and tree. Tiny chunks cut every line, "\r\n", UTF-8 sequence and UTF-16 unit somewhere.

#include "CoreTestFileBytes.h"
#include "XmlDocumentTestSupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
	// Sizes 1 to 3 cut every four-byte UTF-8 sequence, and the odd sizes 5 and 7 shift their cuts
	// against two-byte units from chunk to chunk. The last size is larger than any row of the
	// table below, so those files also load as a single chunk.
	const int64 ChunkSizes[] = {1, 2, 3, 4, 5, 7, 64, 1000, 256 * 1024};

	class FXmlFileChunkedLoad : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The process id and the test's name keep test processes that run side by side out of
			// each other's folder, which TearDown deletes whole.
			Folder = std::filesystem::temp_directory_path() /
				("XmlDocumentTests-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
			std::filesystem::create_directories(Folder);
		}
		void TearDown() override { std::filesystem::remove_all(Folder); }

		// Each call overwrites the same doc.xml, so a returned path stands for the latest bytes
		// only and must be loaded before the next call.
		FString Write(const std::string& Bytes)
		{
			const std::filesystem::path Path = Folder / "doc.xml";
			// Binary mode keeps "\r\n" and zero bytes as given. The unnamed stream closes at the
			// end of this statement, so the bytes are in the file before a load opens it.
			std::ofstream(Path, std::ios::binary) << Bytes;
			return FString::FromUtf8(Path.string());
		}

		// Loads the bytes from a file with every chunk size and compares each load with FromBuffer of
		// the text that the host's whole-buffer decoder makes of them.
		void ExpectSameAsWholeText(const std::string& Bytes)
		{
			FString Text;
			// A failed assertion here leaves only this helper; the caller's loop goes on with its
			// next row or seed.
			ASSERT_TRUE(FFileHelper::BufferToString(Text, reinterpret_cast<const uint8*>(Bytes.data()), static_cast<int64>(Bytes.size())));
			// This one load is the reference for all chunk sizes, so a row needs no expected
			// result of its own and may hold a valid or a malformed document.
			const FXmlFile Expected(Text, EConstructMethod::FromBuffer);
			const FString Path = Write(Bytes);
			for (const int64 ChunkBytes : ChunkSizes)
			{
				SCOPED_TRACE("chunk bytes " + std::to_string(ChunkBytes));
				FXmlFile Actual;
				EXPECT_EQ(FXmlFileTestAccess::LoadInChunks(Actual, Path, ChunkBytes), Expected.IsValid());
				EXPECT_EQ(Actual.IsValid(), Expected.IsValid());
				EXPECT_EQ(Actual.GetLastError(), Expected.GetLastError());
				EXPECT_EQ(Actual.GetLastErrorLine(), Expected.GetLastErrorLine());
				EXPECT_EQ(FXmlFileTestAccess::IsMalformed(Actual), FXmlFileTestAccess::IsMalformed(Expected));
				// Only a valid file has a root node to dereference. A mismatch in validity was
				// already reported above, and the loop then moves on to the next chunk size.
				if (Actual.IsValid() && Expected.IsValid())
				{
					EXPECT_EQ(FXmlFileTestAccess::LoadedFilePath(Actual), Path);
					ExpectSameTree(*Actual.GetRootNode(), *Expected.GetRootNode());
				}
			}
		}

		std::filesystem::path Folder;
	};

	using CoreTest::Utf16FileBytes;
}

TEST_F(FXmlFileChunkedLoad, AnyChunkSizeLoadsAsTheWholeDecodedText)
{
	// Chunks of one byte split every UTF-16 unit, and chunks of two or three separate the halves
	// of a surrogate pair. The comment runs over two line ends, so its open state has to carry
	// across both lines and chunks.
	const std::u16string Utf16Doc = u"<r a=\"\U0001F600\">\r\n<!-- \u4E2D\r\n -->\r\n<b>x \U00010348 y</b>\r\n</r>\r\n";
	// The row that uses this twice is a single line of 3 + 3000 + 1 + 3000 + 4 = 6008 bytes, which
	// takes seven chunks even at 1000 bytes each.
	const std::string LongLine(3000, 'w');
	std::string ManyLines;
	for (int I = 0; I < 300; ++I)
	{
		// Each item spans two lines, one ended by "\n" and one by "\r\n", and holds sequences of
		// two, three and four bytes. Its length grows with the digits of I (52, 54, then 56
		// bytes), so the cuts fall at varying places.
		ManyLines += "  <item id=\"" + std::to_string(I) + "\">caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 text " + std::to_string(I) + "\n  more</item>\r\n";
	}
	struct FRow
	{
		const char* Name;
		std::string Bytes;
	};
	// The last row passes its length, 11, because a string built from the bare literal would stop
	// at the first zero character; the count includes the zero after the closing tag.
	const FRow Rows[] = {
		{"empty file", ""},
		{"only a UTF-8 mark", "\xEF\xBB\xBF"},
		{"only a UTF-16 mark", "\xFF\xFE"},
		{"two bytes of a UTF-8 mark", "\xEF\xBB"},
		{"UTF-8 mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<r>t</r>\r\n"},
		{"UTF-16 LE", Utf16FileBytes(Utf16Doc, true)},
		{"UTF-16 BE", Utf16FileBytes(Utf16Doc, false)},
		{"UTF-16 with an odd last byte", Utf16FileBytes(u"<r>x</r>", true) + "A"},
		{"UTF-16 odd byte inside the text", Utf16FileBytes(u"<r>x", true) + "A"},
		{"UTF-16 lone surrogates", Utf16FileBytes(u"<r>\xD800 \xDC00</r>", true)},
		{"multi-byte sequences", "<r n=\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\">\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80</r>"},
		{"malformed UTF-8", "<r>\x80 \xC3 \xE4\xB8 \xF0\x9F\x98 \xED\xA0\x80 \xC0\xAF \xFF</r>"},
		{"truncated sequence at the end", "<r/>\xF0\x9F\x98"},
		{"truncated sequence before a line end", "<r>\xE4\xB8\n</r>"},
		{"line ends of every kind", "<r>\r\n<a>1</a>\r<b>2</b>\n\r\n\r</r>\r"},
		{"a return last", "<r>\n</r>\r"},
		{"text over lines", "<r>one two\nthree\r\n  four  five\rsix</r>"},
		{"closing tag over lines", "<r>\n<a>x</a\n\n>\n</r>"},
		{"start tag over lines", "<r\nb='1'\n\nc=\"2\"\n>t</r>"},
		{"comment over many lines", "<r>before <!-- a\n" + ManyLines + "--> after</r>"},
		{"comments opening and closing on shared lines", "<r>a<!-- b --> c <!-- d\ne --> f <!--\n-->\n-->g</r>"},
		{"unclosed comment", "<r>\n<!-- never\n<a/>\n</r>"},
		{"declarations", "<?xml version='1.0'?>\n  <!DOCTYPE r>\n<r>\n<?xml x?>\n</r>"},
		{"a long line", "<r>" + LongLine + " " + LongLine + "</r>"},
		{"many lines", "<root>\n" + ManyLines + "</root>\n"},
		{"text after the root", "<r/>\n<junk"},
		{"malformed late", "<root>\n" + ManyLines + "</wrong>\n"},
		{"ends too early", "<root>\n" + ManyLines},
		{"zero characters", std::string("<r>a\0b</r>\0", 11)},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		ExpectSameAsWholeText(Row.Bytes);
	}
}

// The differential fuzz target's seeds: real documents and the cases that shaped the one-pass load.
TEST_F(FXmlFileChunkedLoad, SeedDocumentsLoadAsTheWholeDecodedText)
{
	// Without this count an empty seed folder would let the test pass with nothing compared.
	int Count = 0;
	for (const std::filesystem::directory_entry& Entry : std::filesystem::directory_iterator(XMLPARSER_DIFF_SEEDS))
	{
		SCOPED_TRACE(Entry.path().filename().string());
		std::ifstream In(Entry.path(), std::ios::binary);
		ExpectSameAsWholeText(std::string(std::istreambuf_iterator<char>(In), {}));
		++Count;
	}
	EXPECT_GT(Count, 0);
}

TEST_F(FXmlFileChunkedLoad, UnreadableFileFailsWithItsMessageAtAnyChunkSize)
{
	const FString Missing = FString::FromUtf8((Folder / "missing.xml").string());
	// A directory exists, unlike the missing file, so it covers a path that may open and then fail
	// on reading; both must end in the same message.
	const FString Directory = FString::FromUtf8(Folder.string());
	for (const FString& Path : {Missing, Directory})
	{
		for (const int64 ChunkBytes : {int64(1), int64(256 * 1024)})
		{
			// A new object for each load, so that neither the message nor the line can be left
			// over from the load before.
			FXmlFile File;
			EXPECT_FALSE(FXmlFileTestAccess::LoadInChunks(File, Path, ChunkBytes));
			EXPECT_EQ(File.GetLastError(), FString(u"Failed to load the file\"") + Path + FString(u"\""));
			EXPECT_EQ(File.GetLastErrorLine(), 0);
		}
	}
}
