// FFileTextReader against FFileHelper::BufferToString of the same bytes: every room size from the
// smallest, so that pieces end inside every UTF-8 sequence, byte-order mark and UTF-16 pair.

#include "CoreFile.h"
#include "CoreFileReader.h"
#include "CoreTestFileBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
	std::u16string ToPath(const std::filesystem::path& Path)
	{
		const std::string Utf8 = Path.string();
		// Widening byte by byte is right only for ASCII, where one UTF-8 byte equals one UTF-16
		// unit.
		return std::u16string(Utf8.begin(), Utf8.end()); // temp paths here are ASCII
	}

	// The whole text as Read gives it with the given room and chunk size; false after a failure.
	bool ReadAll(const std::u16string& Path, int64 Room, int64 ChunkBytes, std::u16string& Out)
	{
		FFileTextReader Reader;
		if (!Reader.Open(Path.c_str(), ChunkBytes))
		{
			return false;
		}
		std::u16string Piece(static_cast<size_t>(Room), u'\0');
		for (;;)
		{
			const int64 Got = Reader.Read(Piece.data(), Room);
			// More units than the room would mean the reader wrote past the buffer; a negative
			// count is its failure result.
			if (Got < 0 || Got > Room)
			{
				return false;
			}
			if (Got == 0)
			{
				// Zero means the end of the text, and by then the whole file must have been
				// consumed, including a byte-order mark or a dangling byte that gave no unit of
				// its own.
				return Reader.GetBytesRead() == Reader.GetFileSize();
			}
			Out.append(Piece.data(), static_cast<size_t>(Got));
		}
	}
}

TEST(FFileTextReader, DecodesAsTheWholeBufferAtEveryRoomAndChunkSize)
{
	const std::filesystem::path Path = std::filesystem::temp_directory_path() / ("CoreFileReaderTests-" + std::to_string(getpid()) + ".txt");
	const std::u16string Units = u"<a x=\"caf\u00e9\">\u20ac \U0001F600\r\n</a>";
	struct FRow
	{
		const char* Name;
		std::string Bytes;
	} Rows[] = {
		{"Empty", ""},
		{"Ascii", "abc"},
		{"Utf8", "<a>caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80</a>\r\n"},
		{"Utf8Mark", "\xEF\xBB\xBF<a>\xC3\xA9</a>"},
		{"Utf8MarkOnly", "\xEF\xBB\xBF"},
		{"Utf8Malformed", "a\xC3 \xE2\x82 \xF0\x9F\x98 \x80\x80 \xFF \xED\xA0\x80z"},
		{"Utf8TruncatedAtEnd", "ab\xF0\x9F\x98"},
		{"Utf16LE", CoreTest::Utf16FileBytes(Units, true)},
		{"Utf16BE", CoreTest::Utf16FileBytes(Units, false)},
		{"Utf16OddByte", CoreTest::Utf16FileBytes(u"ab", true) + "z"},
		{"Utf16MarkOnly", CoreTest::Utf16FileBytes(u"", false)},
		{"Utf16MarkAndOddByte", CoreTest::Utf16FileBytes(u"", true) + "z"},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		// The temporary stream is destroyed at the end of this statement, so the bytes are flushed
		// and the file closed before a reader opens it.
		std::ofstream(Path, std::ios::binary) << Row.Bytes;
		FString Expected;
		ASSERT_TRUE(FFileHelper::BufferToString(Expected, reinterpret_cast<const uint8*>(Row.Bytes.data()), static_cast<int64>(Row.Bytes.size())));
		const std::u16string Want(*Expected, static_cast<size_t>(Expected.Len()));
		// The longest row is 46 bytes, a 2-byte mark and 22 units, so chunks of 16 and 17 need
		// several reads while the larger two hold a whole file. The odd size can cut a UTF-16 unit
		// in half.
		for (const int64 Chunk : {16, 17, 64, 256 * 1024})
		{
			// Rooms run from 4 units to well past the 22 units of the longest text, so pieces end
			// at many different places in it.
			for (int64 Room = 4; Room <= 40; ++Room)
			{
				SCOPED_TRACE(std::to_string(Chunk) + "/" + std::to_string(Room));
				std::u16string Got;
				EXPECT_TRUE(ReadAll(ToPath(Path), Room, Chunk, Got));
				EXPECT_EQ(Got, Want);
			}
		}
	}
	std::filesystem::remove(Path);
}

TEST(FFileTextReader, RefusesWhatIsNoRegularFile)
{
	FFileTextReader Missing;
	EXPECT_FALSE(Missing.Open(u"/nonexistent/file.xml"));
	FFileTextReader Folder;
	EXPECT_FALSE(Folder.Open(ToPath(std::filesystem::temp_directory_path()).c_str()));
	FFileTextReader Empty;
	EXPECT_FALSE(Empty.Open(u""));
	char16_t Room[8];
	// Reading after a failed Open gives -1 and not 0, so a failure cannot be taken for an empty
	// file.
	EXPECT_EQ(Missing.Read(Room, 8), -1);
}
