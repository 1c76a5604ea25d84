/*
 * Tests loading, decoding, encoding and saving of text files against a real temporary folder.
 * Loads are compared with hand-written text or with BufferToString on the same bytes, so that
 * decoding in chunks must equal decoding in one go. Saves are judged by the bytes that arrive, by
 * what happened to the old file, its links and its permissions, and by the folder listing, which
 * reveals any temporary file left behind. Cases that need lost privileges or resource limits run
 * in a forked child, which reports through its exit code. The last tests cover file queries and
 * swapping the platform file object.
 */
#include "CoreTestUtil.h"
#include "CoreTestFileBytes.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using CoreTest::Std;

namespace
{
	// A fresh temporary folder per test, removed afterwards, and what the file tests read of it.
	class FFileTest : public CoreTest::FTempFolderTest
	{
	protected:
		// Reads in binary so that no byte is translated. A file that cannot be opened gives an
		// empty string, the same as an empty file.
		std::string ReadBytes(const std::string& Name) const
		{
			std::ifstream In(PathOf(Name), std::ios::binary);
			std::stringstream Buffer;
			Buffer << In.rdbuf();
			return Buffer.str();
		}

		// Lists only the top level of the folder, sorted because directory iteration has no
		// defined order. Tests compare it with the exact expected names to show that no temporary
		// file stayed behind.
		std::vector<std::string> Entries() const
		{
			std::vector<std::string> Names;
			for (const auto& Entry : std::filesystem::directory_iterator(Folder))
			{
				Names.push_back(Entry.path().filename().string());
			}
			std::sort(Names.begin(), Names.end());
			return Names;
		}
	};

	// Runs Body as an unprivileged user (in a child process when running as root, where file
	// permissions would not apply) and returns its result.
	template <typename BodyType>
	bool RunUnprivileged(BodyType Body)
	{
		if (::geteuid() != 0)
		{
			return Body();
		}
		// Privileges given up cannot be regained, so that happens in a child and the test process
		// stays root for later tests and cleanup. The child leaves through _exit, which skips exit
		// handlers and destructors that belong to the parent's test run.
		const pid_t Child = ::fork();
		if (Child == 0)
		{
			// The group must change first: once the user is no longer root, setgid would be
			// refused.
			if (::setgid(65534) != 0 || ::setuid(65534) != 0)
			{
				::_exit(2);
			}
			::_exit(Body() ? 1 : 0);
		}
		int Status = 0;
		::waitpid(Child, &Status, 0);
		// Exit code 2 is kept for a failed drop of privileges, so it cannot pass for a false
		// result of Body, which is 0; true is 1.
		EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) != 2) << "could not drop privileges";
		return WIFEXITED(Status) && WEXITSTATUS(Status) == 1;
	}

	// Records what the helper asks the file manager to write, and can refuse.
	class FFakeFileManager : public IFileManager
	{
	public:
		// Copies the name and the bytes, since the caller's buffers need only last for the call,
		// and records them even when told to refuse.
		bool WriteWholeFileAtomically(const TCHAR* Filename, const void* Bytes, int64 Count) override
		{
			LastFilename = FString(Filename);
			Written.assign(static_cast<const char*>(Bytes), static_cast<SIZE_T>(Count));
			return bSucceed;
		}

		bool bSucceed = true;
		FString LastFilename;
		std::string Written;
	};
}

TEST_F(FFileTest, LoadDecodesByteOrderMarksAndUtf8)
{
	struct FRow
	{
		const char* Name;
		std::string Bytes;
		std::u16string Expected;
	};
	// Rows with zero bytes give their length explicitly, because a plain literal would stop at the
	// first zero. In the surrogate row the bytes 3D D8 00 DE are the units D83D DE00, which form
	// U+1F600. In the malformed row FF gives one replacement character and the cut sequence E2 82
	// gives one more, not two.
	const FRow Rows[] = {
		{"plain utf-8", "<a>\xC3\xA9</a>", u"<a>\u00e9</a>"},
		{"utf-8 bom", "\xEF\xBB\xBF<a/>", u"<a/>"},
		{"utf-8 bom only", "\xEF\xBB\xBF", u""},
		{"utf-16 le bom", std::string("\xFF\xFE<\0a\0\xE9\0", 8), u"<a\u00e9"},
		{"utf-16 be bom", std::string("\xFE\xFF\0<\0a\x20\xAC", 8), u"<a\u20ac"},
		{"utf-16 le odd byte", std::string("\xFF\xFEx\0y", 5), u"x\uFFFD"},
		{"utf-16 le surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), u"\U0001F600"},
		{"utf-16 bom only", "\xFF\xFE", u""},
		{"malformed utf-8", "a\xFF\xE2\x82z", u"a\uFFFD\uFFFDz"},
		{"partial utf-8 bom", "\xEF\xBB", u"\uFFFD"},
		{"empty", "", u""},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		WriteBytes("in.txt", Row.Bytes);
		// The old contents show that a successful load replaces the text, even when the file is
		// empty.
		FString Text(u"stale");
		ASSERT_TRUE(FFileHelper::LoadFileToString(Text, *FPathOf("in.txt")));
		EXPECT_EQ(Std(Text), Row.Expected);
		if (Row.Expected.empty())
		{
			// Empty text must hold no buffer at all, not one with just a terminator.
			EXPECT_EQ(Text.GetCharArray().GetData(), nullptr);
		}
		else
		{
			// The array counts the terminator, so its element count is one more than the length.
			EXPECT_EQ(Text.GetCharArray().Num(), static_cast<int32>(Row.Expected.size()) + 1);
		}
	}
}

TEST_F(FFileTest, LoadFailsForMissingDirectoryAndUnreadablePaths)
{
	::mkdir(PathOf("dir").c_str(), 0755);
	::mkfifo(PathOf("fifo").c_str(), 0644);
	// Opening a fifo for reading normally waits for a writer, and there is none here, so a load
	// that did not turn it away would hang the test.
	const std::string Paths[] = {PathOf("missing.xml"), PathOf("dir"), PathOf("dir/"), PathOf("fifo"), ""};
	for (const std::string& Path : Paths)
	{
		SCOPED_TRACE(Path);
		FString Text(u"kept");
		EXPECT_FALSE(FFileHelper::LoadFileToString(Text, *FString::FromUtf8(Path)));
		// A failed load must leave the caller's string as it was.
		EXPECT_TRUE(Text == u"kept");
		TArray<FString> Lines;
		EXPECT_FALSE(FFileHelper::LoadFileToStringArray(Lines, *FString::FromUtf8(Path)));
	}
	FString Text;
	EXPECT_FALSE(FFileHelper::LoadFileToString(Text, nullptr));
}

TEST_F(FFileTest, LoadFailsForAFileWithoutReadPermission)
{
	// The file's mode becomes 0 while the folder is opened to other users, so the refusal comes
	// from the file itself and not from a folder that cannot be entered.
	WriteBytes("secret.xml", "<a/>");
	::chmod(PathOf("secret.xml").c_str(), 0);
	::chmod(Folder.c_str(), 0755);
	const FString Path = FPathOf("secret.xml");
	EXPECT_FALSE(RunUnprivileged([&] {
		FString Text;
		return FFileHelper::LoadFileToString(Text, *Path);
	}));
}

TEST_F(FFileTest, LoadToStringArraySplitsLinesAndKeepsEmptyOnes)
{
	// CR LF counts as one line end, but LF CR as two: the LF ends the line with <b/> and the CR
	// ends an empty line. The final LF adds no empty line after </a>.
	WriteBytes("lines.txt", "\xEF\xBB\xBF<a>\r\n\r\n  <b/>\n\r</a>\n");
	TArray<FString> Lines;
	Lines.Add(FString(u"stale"));
	ASSERT_TRUE(FFileHelper::LoadFileToStringArray(Lines, *FPathOf("lines.txt")));
	EXPECT_EQ(Std(Lines), (std::vector<std::u16string>{u"<a>", u"", u"  <b/>", u"", u"</a>"}));

	// Lines still holds the five entries of the first load, so a count of 0 shows that an empty
	// file clears the array.
	WriteBytes("empty.txt", "");
	ASSERT_TRUE(FFileHelper::LoadFileToStringArray(Lines, *FPathOf("empty.txt")));
	EXPECT_EQ(Lines.Num(), 0);
}

TEST_F(FFileTest, LoadHandlesANonAsciiPath)
{
	// The file is created under its raw UTF-8 name, while the lookups start from UTF-16 paths, so
	// both must convert to the same bytes.
	WriteBytes("d\xC3\xA9j\xC3\xA0.xml", "ok");
	FString Text;
	ASSERT_TRUE(FFileHelper::LoadFileToString(Text, *FString::FromUtf8(PathOf("d\xC3\xA9j\xC3\xA0.xml"))));
	EXPECT_TRUE(Text == u"ok");
	EXPECT_TRUE(FPlatformFileManager::Get().GetPlatformFile().FileExists(*(FString::FromUtf8(Folder) + u"/d\u00e9j\u00e0.xml")));
}

TEST_F(FFileTest, LargeFilesDecodeAcrossReadChunksAsInOneBuffer)
{
	// Files are read in chunks of 256 KiB: put every kind of sequence across each chunk boundary.
	const char* const Inserts[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2\x82", "\xF0\x9F\x98", "\xED\xA0\x80", "\x80\x80", "\xFF"};
	constexpr size_t Chunk = 256 * 1024;
	for (const char* Insert : Inserts)
	{
		// Moving the insert back byte by byte makes the boundary fall at different places in it:
		// with Back 1 a four-byte sequence has one byte before the 256 KiB mark and three after
		// it.
		for (size_t Back = 0; Back <= 4; ++Back)
		{
			SCOPED_TRACE(testing::Message() << "insert " << testing::PrintToString(std::string(Insert)) << " back " << Back);
			std::string Bytes(Chunk - Back, 'a');
			Bytes += Insert;
			// The second insert lands near the next boundary. For a four-byte insert with Back 2
			// it starts at (Chunk - 2) + 4 + (Chunk - 3), which is one byte before 2 * Chunk.
			Bytes += std::string(Chunk - 3, 'b');
			Bytes += Insert;
			Bytes += "tail";
			if (Back == 0)
			{
				// The mark shifts everything by three bytes, so this round also covers a marked
				// file with other alignments.
				Bytes = "\xEF\xBB\xBF" + Bytes;
			}
			WriteBytes("big.xml", Bytes);
			FString Loaded;
			ASSERT_TRUE(FFileHelper::LoadFileToString(Loaded, *FPathOf("big.xml")));
			FString Expected;
			// The same bytes decoded from one buffer have no chunk boundaries, which makes them
			// the reference.
			ASSERT_TRUE(FFileHelper::BufferToString(Expected, reinterpret_cast<const uint8*>(Bytes.data()), static_cast<int64>(Bytes.size())));
			ASSERT_EQ(Loaded.Len(), Expected.Len());
			EXPECT_TRUE(Loaded == Expected);
			EXPECT_EQ(Loaded.GetCharArray().Num(), Loaded.Len() + 1);
		}
	}
	// A file ending in an incomplete sequence exactly at a chunk boundary.
	std::string Truncated(Chunk - 2, 'c');
	// The file is now exactly one chunk long. The two cut bytes give a single replacement
	// character, so the length is (Chunk - 2) + 1 = Chunk - 1.
	Truncated += "\xF0\x9F";
	WriteBytes("cut.xml", Truncated);
	FString Loaded;
	ASSERT_TRUE(FFileHelper::LoadFileToString(Loaded, *FPathOf("cut.xml")));
	EXPECT_EQ(Loaded.Len(), static_cast<int32>(Chunk - 1));
	EXPECT_EQ(Loaded[Loaded.Len() - 1], 0xFFFD);
}

TEST_F(FFileTest, LoadToStringArrayGivesTheLinesOfTheLoadedString)
{
	// Lines are cut while the file is decoded in chunks of 256 KiB; they must be exactly those of the
	// whole text, also where a line end or a sequence lies across a chunk boundary.
	constexpr size_t Chunk = 256 * 1024;
	// Puts Piece at an exact byte offset behind ASCII filler, so Offset is also the count of bytes
	// before it.
	auto At = [](size_t Offset, const std::string& Piece, const std::string& Rest) {
		return std::string(Offset, 'x') + Piece + Rest;
	};
	struct FRow
	{
		const char* Name;
		std::string Bytes;
	};
	// At(Chunk - 1, ...) puts the first byte of the piece at 262143, the last one before the 256
	// KiB mark. A CR there must be remembered until the next byte is known, or its LF would count
	// as a second line end. The marked row uses Chunk - 4 because its three mark bytes bring the
	// CR back to the same place.
	const FRow Rows[] = {
		{"empty", ""},
		{"utf-8 bom only", "\xEF\xBB\xBF"},
		{"only line ends", "\r\n\n\r\r\n\r"},
		{"mixed ends and no final end",
			"\xEF\xBB\xBF"
			"a\r\nb\n\nc\rd\r\r\ne"},
		{"malformed bytes next to line ends", "\xE2\x82\n\xF0\x9F\r\n\xFF\r\xED\xA0\x80\n\x80"},
		{"utf-16 le",
			std::string("\xFF\xFE"
						"a\0\r\0\n\0\r\0b\0\n\0",
				14)},
		{"utf-16 be", std::string("\xFE\xFF\0a\0\r\0\0\n\0c", 12)},
		{"cr at the end of a chunk, lf after it", At(Chunk - 1, "\r\n", "next\n")},
		{"cr at the end of a chunk, text after it", At(Chunk - 1, "\r", "next")},
		{"cr cr across a chunk boundary", At(Chunk - 1, "\r\r", "\n")},
		{"lf at the end of a chunk", At(Chunk - 1, "\n", "\rnext")},
		{"file ends with cr at a chunk boundary", At(Chunk - 1, "\r", "")},
		{"bom and cr lf across a chunk boundary", "\xEF\xBB\xBF" + At(Chunk - 4, "\r\n", "z")},
		{"incomplete sequence before a line end across chunks", At(Chunk - 2, "\xF0\x9F\n", "\n")},
		{"sequence across a chunk, then cr", At(Chunk - 1, "\xE2\x82\xAC\r", "\r\n")},
		{"line over three chunks", At(Chunk * 2 + 100, "\n", "end") + "\r\n"},
		{"empty lines over a chunk boundary", At(Chunk - 3, "\n\n\n\n\n\n", "")},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		WriteBytes("lines.txt", Row.Bytes);
		FString Text;
		ASSERT_TRUE(FFileHelper::LoadFileToString(Text, *FPathOf("lines.txt")));
		TArray<FString> Expected;
		// The reference lines are cut from the whole text, with empty lines kept, because the
		// loader keeps them too.
		Text.ParseIntoArrayLines(Expected, false);
		TArray<FString> Lines;
		ASSERT_TRUE(FFileHelper::LoadFileToStringArray(Lines, *FPathOf("lines.txt")));
		EXPECT_EQ(Std(Lines), Std(Expected));
		for (FString& Line : Lines)
		{
			// GetCharArray turns an inline line into a heap one of exactly its length.
			EXPECT_EQ(Line.GetCharArray().Num(), Line.IsEmpty() ? 0 : Line.Len() + 1);
		}
	}
	// A failed load must leave the array alone, unlike the load of an empty file, which clears it.
	TArray<FString> Untouched;
	Untouched.Add(FString(u"kept"));
	EXPECT_FALSE(FFileHelper::LoadFileToStringArray(Untouched, *FPathOf("missing.txt")));
	EXPECT_EQ(Std(Untouched), (std::vector<std::u16string>{u"kept"}));
}

TEST_F(FFileTest, LineEndsAndPairsAcrossTheFirstReadChunkLoadAsInOneBuffer)
{
	// Files are read in chunks of 256 KiB after a head of the three bytes that may be a mark, and
	// UTF-16 files too, an odd byte waiting for the next chunk. Put line ends and surrogate pairs at
	// every offset from four bytes before the 256 KiB mark to four bytes after the first chunk's end,
	// in each encoding, a UTF-16 file with and without a dangling last byte. Text and lines must be
	// those of the whole buffer.
	constexpr size_t Chunk = 256 * 1024;
	const std::u16string Pieces[] = {u"\r\n", u"\r", u"\n\r", u"\r\r\n", u"\U0001F600", u"\r\U0001F600\n"};
	enum class EEncoding
	{
		Utf8,
		Utf8Marked,
		Utf16LE,
		Utf16BE,
	};
	// Turns UTF-16 units into file bytes of the given encoding, adding the mark where the encoding
	// has one, so that a single table of pieces serves the four encodings.
	const auto Encode = [](EEncoding Encoding, const std::u16string& Units) {
		if (Encoding == EEncoding::Utf8 || Encoding == EEncoding::Utf8Marked)
		{
			TArray<uint8> Utf8;
			FUtf::Utf16ToUtf8(Units.data(), static_cast<int64>(Units.size()), Utf8);
			return std::string(Encoding == EEncoding::Utf8Marked ? "\xEF\xBB\xBF" : "") +
				std::string(reinterpret_cast<const char*>(Utf8.GetData()), static_cast<size_t>(Utf8.Num()));
		}
		return CoreTest::Utf16FileBytes(Units, Encoding == EEncoding::Utf16LE);
	};
	const char* const EncodingNames[] = {"utf-8", "utf-8 with mark", "utf-16 le", "utf-16 be"};
	for (const EEncoding Encoding : {EEncoding::Utf8, EEncoding::Utf8Marked, EEncoding::Utf16LE, EEncoding::Utf16BE})
	{
		const bool bUtf16 = Encoding == EEncoding::Utf16LE || Encoding == EEncoding::Utf16BE;
		// Size of the mark in front of the text, needed below to turn a byte offset in the file
		// into a count of filler units.
		const size_t MarkBytes = Encoding == EEncoding::Utf8 ? 0 : (bUtf16 ? 2 : 3);
		const size_t UnitBytes = bUtf16 ? 2 : 1;
		for (size_t PieceIndex = 0; PieceIndex < sizeof(Pieces) / sizeof(Pieces[0]); ++PieceIndex)
		{
			// The first chunk after the three-byte head ends at Chunk + 3, hence the upper bound
			// of four bytes past that. Stepping by the unit size keeps UTF-16 offsets even, as the
			// mark before them is two bytes.
			for (size_t Offset = Chunk - 4; Offset <= Chunk + 3 + 4; Offset += UnitBytes)
			{
				for (const bool bDangling : {false, true})
				{
					// An odd last byte has a meaning only where units are two bytes wide.
					if (bDangling && !bUtf16)
					{
						continue;
					}
					SCOPED_TRACE(testing::Message() << EncodingNames[static_cast<int>(Encoding)] << ", piece " << PieceIndex << " at byte " << Offset
													<< (bDangling ? ", dangling byte" : ""));
					// Fills up to the piece so that it starts at byte Offset of the file. For
					// UTF-16 at offset 262140 that is (262140 - 2) / 2 = 131069 units, and 2 + 2 *
					// 131069 is 262140 again.
					const size_t Before = (Offset - MarkBytes) / UnitBytes;
					// The text ends in a lone CR, so the loader also has to settle a pending CR at
					// the end of the file, where no LF can follow.
					std::string Bytes = Encode(Encoding, std::u16string(Before, u'x') + Pieces[PieceIndex] + u"tail\r");
					if (bDangling)
					{
						// Half a unit decodes to a replacement character, which here comes after
						// the final CR and so forms a line of its own.
						Bytes += 'z';
					}
					WriteBytes("text.txt", Bytes);
					FString Expected;
					ASSERT_TRUE(FFileHelper::BufferToString(Expected, reinterpret_cast<const uint8*>(Bytes.data()), static_cast<int64>(Bytes.size())));
					FString Loaded;
					ASSERT_TRUE(FFileHelper::LoadFileToString(Loaded, *FPathOf("text.txt")));
					ASSERT_EQ(Loaded.Len(), Expected.Len());
					EXPECT_TRUE(Loaded == Expected);
					EXPECT_EQ(Loaded.GetCharArray().Num(), Loaded.Len() + 1);
					TArray<FString> ExpectedLines;
					Expected.ParseIntoArrayLines(ExpectedLines, false);
					TArray<FString> Lines;
					ASSERT_TRUE(FFileHelper::LoadFileToStringArray(Lines, *FPathOf("text.txt")));
					EXPECT_EQ(Std(Lines), Std(ExpectedLines));
				}
			}
		}
	}
}

TEST(FFileHelperBufferToString, RefusesTextBeyondTheCountLimitWithoutOverflow)
{
	// A byte count past the limit is refused before anything is read from the buffer.
	const uint8 Bom[] = {0xFF, 0xFE};
	FString Text(u"kept");
	// Two bytes are the mark, leaving MaxTextLength * 2 + 2, which is one unit over the limit. The
	// real buffer has only two bytes, so the size must be judged before any text is touched.
	EXPECT_FALSE(FFileHelper::BufferToString(Text, Bom, FFileHelper::MaxTextLength * 2 + 4));
	EXPECT_TRUE(Text == u"kept");
	// A null buffer with a positive count and a negative count are refused rather than read.
	EXPECT_FALSE(FFileHelper::BufferToString(Text, nullptr, 10));
	EXPECT_FALSE(FFileHelper::BufferToString(Text, Bom, -1));
}

TEST_F(FFileTest, SaveWritesUtf8WithoutBomForOptionFourAndReplacesTheFile)
{
	// The old text is longer than the new one, so writing over it in place without cutting it
	// would leave a visible tail.
	WriteBytes("out.xml", "old contents that are longer");
	const FString Text(u"<a>\u00e9\U0001F600</a>\n");
	ASSERT_TRUE(FFileHelper::SaveStringToFile(Text.View(), *FPathOf("out.xml"), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM, &IFileManager::Get(), 0));
	EXPECT_EQ(ReadBytes("out.xml"), "<a>\xC3\xA9\xF0\x9F\x98\x80</a>\n");
	// The only name in the folder is the target, so whatever temporary file the save used is gone.
	EXPECT_EQ(Entries(), std::vector<std::string>{"out.xml"});

	FString Loaded;
	ASSERT_TRUE(FFileHelper::LoadFileToString(Loaded, *FPathOf("out.xml")));
	EXPECT_TRUE(Loaded == Text);

	// A default view has no text, and saving it must still succeed and leave an empty file.
	ASSERT_TRUE(FFileHelper::SaveStringToFile(FStringView(), *FPathOf("out.xml"), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM));
	EXPECT_EQ(ReadBytes("out.xml"), "");
}

TEST_F(FFileTest, SaveKeepsThePermissionsOfTheReplacedFile)
{
	WriteBytes("mode.xml", "old");
	::chmod(PathOf("mode.xml").c_str(), 0640);
	// The replacement must take over mode 0640 from the old file instead of getting the mode of a
	// newly created one.
	ASSERT_TRUE(FFileHelper::SaveStringToFile(FStringView(u"new"), *FPathOf("mode.xml"), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM));
	struct stat Info;
	ASSERT_EQ(::stat(PathOf("mode.xml").c_str(), &Info), 0);
	EXPECT_EQ(Info.st_mode & 0777, 0640u);
}

TEST(FFileHelperSave, EncodesEachOption)
{
	using EOptions = FFileHelper::EEncodingOptions;
	struct FRow
	{
		const char* Name;
		std::u16string Text;
		EOptions Option;
		std::string Expected;
	};
	const FRow Rows[] = {
		{"utf-8 without bom", u"a\u00e9", EOptions::ForceUTF8WithoutBOM, "a\xC3\xA9"},
		{"utf-8 with bom", u"a\u00e9", EOptions::ForceUTF8,
			"\xEF\xBB\xBF"
			"a\xC3\xA9"},
		{"utf-16 le", u"a\u20ac", EOptions::ForceUnicode,
			std::string("\xFF\xFE"
						"a\0\xAC\x20",
				6)},
		{"ansi", u"a\u00e9\u20ac\U0001F600", EOptions::ForceAnsi, "a\xE9??"},
		{"auto ascii", u"plain", EOptions::AutoDetect, "plain"},
		{"auto non-ascii", u"\u00e9", EOptions::AutoDetect, std::string("\xFF\xFE\xE9\0", 4)},
		{"empty with bom", u"", EOptions::ForceUTF8, "\xEF\xBB\xBF"},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		// The fake receives the encoded bytes directly, so these rows test the encoding without
		// touching the disk.
		FFakeFileManager Fake;
		ASSERT_TRUE(FFileHelper::SaveStringToFile(FStringView(Row.Text.data(), static_cast<int32>(Row.Text.size())), u"target.xml", Row.Option, &Fake, 0));
		EXPECT_EQ(Fake.Written, Row.Expected);
		EXPECT_TRUE(Fake.LastFilename == u"target.xml");
	}
	FFakeFileManager Refusing;
	// A refusal by the file manager must come back as the result of the save, and a null manager
	// is a failure as well.
	Refusing.bSucceed = false;
	EXPECT_FALSE(FFileHelper::SaveStringToFile(FStringView(u"x"), u"target.xml", EOptions::ForceUTF8WithoutBOM, &Refusing, 0));
	EXPECT_FALSE(FFileHelper::SaveStringToFile(FStringView(u"x"), u"target.xml", EOptions::ForceUTF8WithoutBOM, nullptr, 0));
}

TEST_F(FFileTest, FailedSaveLeavesNoTemporaryFileAndTheTargetUntouched)
{
	::mkdir(PathOf("target-is-dir").c_str(), 0755);
	WriteBytes("target-is-dir/inside.txt", "inner");
	const FString View(u"data");
	// The targets fail for different reasons: an existing folder, a missing parent folder, a name
	// ending in a slash and an empty path.
	const std::string Targets[] = {PathOf("target-is-dir"), PathOf("no-such-folder/out.xml"), PathOf("ends-with-slash/"), ""};
	for (const std::string& Target : Targets)
	{
		SCOPED_TRACE(Target);
		EXPECT_FALSE(FFileHelper::SaveStringToFile(View.View(), *FString::FromUtf8(Target), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM));
		// Checked after each target, so a leftover is blamed on the save that caused it.
		EXPECT_EQ(Entries(), std::vector<std::string>{"target-is-dir"});
	}
	EXPECT_EQ(ReadBytes("target-is-dir/inside.txt"), "inner");
}

TEST_F(FFileTest, WriteFailureMidwayKeepsTheOldFile)
{
	WriteBytes("doc.xml", "old document");
	// In a child limited to small files, writing a large document fails partway (EFBIG).
	const pid_t Child = ::fork();
	ASSERT_GE(Child, 0);
	if (Child == 0)
	{
		::signal(SIGXFSZ, SIG_IGN);
		// The document is 100000 bytes, far past the 4096 allowed. With SIGXFSZ ignored the write
		// returns an error instead of killing the child, so the save itself has to notice and
		// clean up.
		struct rlimit Limit = {4096, 4096};
		::setrlimit(RLIMIT_FSIZE, &Limit);
		const std::u16string Large(100000, u'x');
		const bool bSaved = FFileHelper::SaveStringToFile(
			FStringView(Large.data(), static_cast<int32>(Large.size())), *FPathOf("doc.xml"), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM);
		::_exit(bSaved ? 1 : 0);
	}
	int Status = 0;
	ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
	ASSERT_TRUE(WIFEXITED(Status));
	// The child exits with 0 when the save failed, which is the wanted outcome, and with 1 when it
	// claimed success.
	EXPECT_EQ(WEXITSTATUS(Status), 0) << "the save reported success";
	EXPECT_EQ(ReadBytes("doc.xml"), "old document");
	EXPECT_EQ(Entries(), std::vector<std::string>{"doc.xml"});
}

TEST_F(FFileTest, SaveIntoAReadOnlyFolderFails)
{
	// The file is made writable for everyone, so the folder is the only obstacle: replacing a file
	// needs a new name in its folder, which mode 0555 forbids.
	WriteBytes("doc.xml", "old");
	::chmod(PathOf("doc.xml").c_str(), 0666);
	::chmod(Folder.c_str(), 0555);
	const FString Path = FPathOf("doc.xml");
	EXPECT_FALSE(RunUnprivileged([&] {
		return FFileHelper::SaveStringToFile(FStringView(u"new"), *Path, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM);
	}));
	::chmod(Folder.c_str(), 0755);
	EXPECT_EQ(ReadBytes("doc.xml"), "old");
	EXPECT_EQ(Entries(), std::vector<std::string>{"doc.xml"});
}

TEST_F(FFileTest, SaveWritesThroughSymbolicLinksAndKeepsThemLinks)
{
	::mkdir(PathOf("real").c_str(), 0755);
	WriteBytes("real/target.xml", "old");
	struct FRow
	{
		const char* Link;
		std::string Points; // what the link holds
		const char* Target; // the file that must receive the bytes
	};
	// The order matters: chain.xml points to absolute.xml, which the first row creates. A relative
	// link is resolved from the folder that holds it, and the dangling one must lead to a new file
	// where it points.
	const FRow Rows[] = {
		{"absolute.xml", PathOf("real/target.xml"), "real/target.xml"},
		{"relative.xml", "real/target.xml", "real/target.xml"},
		{"chain.xml", "absolute.xml", "real/target.xml"},
		{"dangling.xml", "real/created.xml", "real/created.xml"},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Link);
		ASSERT_EQ(::symlink(Row.Points.c_str(), PathOf(Row.Link).c_str()), 0);
		// The text names the link, so each row writes different bytes and cannot pass on what an
		// earlier row left in the same target.
		const std::string Text = std::string("through ") + Row.Link;
		ASSERT_TRUE(FFileHelper::SaveStringToFile(FString::FromUtf8(Text).View(), *FPathOf(Row.Link), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM));
		EXPECT_EQ(ReadBytes(Row.Target), Text);
		struct stat Info;
		// lstat looks at the link itself; stat would follow it and report the target, hiding a
		// link that was replaced by a plain file.
		ASSERT_EQ(::lstat(PathOf(Row.Link).c_str(), &Info), 0);
		EXPECT_TRUE(S_ISLNK(Info.st_mode));
	}
	// The replaced target got no temporary file left beside it either.
	EXPECT_EQ(Entries(), (std::vector<std::string>{"absolute.xml", "chain.xml", "dangling.xml", "real", "relative.xml"}));
	std::vector<std::string> Inside;
	for (const auto& Entry : std::filesystem::directory_iterator(PathOf("real")))
	{
		Inside.push_back(Entry.path().filename().string());
	}
	std::sort(Inside.begin(), Inside.end());
	EXPECT_EQ(Inside, (std::vector<std::string>{"created.xml", "target.xml"}));

	// A loop of links is refused.
	ASSERT_EQ(::symlink("loop-b", PathOf("loop-a").c_str()), 0);
	// The two links name each other, so following them would go on forever unless the save gives
	// up.
	ASSERT_EQ(::symlink("loop-a", PathOf("loop-b").c_str()), 0);
	EXPECT_FALSE(FFileHelper::SaveStringToFile(FStringView(u"x"), *FPathOf("loop-a"), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM));
}

TEST_F(FFileTest, SaveResolvesLinksOnTheWayAndDotDotAfterThemAsTheKernelDoes)
{
	// ".." after a link to a folder is the parent of the folder it names, not of the link.
	ASSERT_EQ(::mkdir(PathOf("real").c_str(), 0755), 0);
	ASSERT_EQ(::mkdir(PathOf("real/sub").c_str(), 0755), 0);
	ASSERT_EQ(::symlink("real/sub", PathOf("sublink").c_str()), 0);
	// Read from real/sub, this link goes up to real, into sub, up again and then to b.xml, so it
	// names real/b.xml.
	ASSERT_EQ(::symlink("../sub/../b.xml", PathOf("real/sub/up.xml").c_str()), 0);
	struct FRow
	{
		std::string Saved; // relative paths are taken from the test folder
		const char* Written;
	};
	// In the first row sublink names real/sub, whose parent is real, so the file is real/a.xml.
	// Cancelling "sublink/.." as text would write a.xml into the test folder instead, and the
	// listing at the end would show it.
	const FRow Rows[] = {
		{PathOf("sublink/../a.xml"), "real/a.xml"},
		{PathOf("sublink/up.xml"), "real/b.xml"},
		{"sublink/../c.xml", "real/c.xml"},
		{"./real/./sub/../../d.xml", "d.xml"},
		{"sublink/../../real/e.xml", "real/e.xml"},
	};
	char Previous[4096];
	// The working folder belongs to the whole process, so it is remembered here and set back after
	// the rows to keep it from affecting other tests.
	ASSERT_NE(::getcwd(Previous, sizeof(Previous)), nullptr);
	ASSERT_EQ(::chdir(Folder.c_str()), 0);
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Saved);
		EXPECT_TRUE(FFileHelper::SaveStringToFile(FStringView(u"x"), *FString::FromUtf8(Row.Saved), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM));
		EXPECT_EQ(ReadBytes(Row.Written), "x");
	}
	ASSERT_EQ(::chdir(Previous), 0);
	EXPECT_EQ(Entries(), (std::vector<std::string>{"d.xml", "real", "sublink"}));
}

TEST_F(FFileTest, SaveFollowsALinkInAStickyWorldWritableFolderOnlyWhereTheKernelWould)
{
	// In a sticky world-writable folder (/tmp) a link is followed only when it belongs to the
	// process's user or to the folder's owner, whatever fs.protected_symlinks says: a link that
	// another user planted there must not make the save replace a file of ours.
	if (::geteuid() != 0)
	{
		GTEST_SKIP() << "a link owned by another user needs root (lchown)";
	}
	constexpr uid_t Other = 65534;
	const uid_t Self = ::geteuid();
	struct FRow
	{
		const char* Name;
		mode_t FolderMode;
		uid_t FolderOwner;
		uid_t LinkOwner;
		const char* Save; // the path saved to, inside the folder
		bool bFollowed;
	};
	// Only the sticky bit together with world write brings the ownership rule into force, so the
	// rows vary the folder mode, its owner and the link's owner. The link is refused where the
	// folder has both bits and the link belongs to neither the process's user nor the folder's
	// owner.
	const FRow Rows[] = {
		{"planted by another user", 01777, Self, Other, "out.xml", false},
		{"own link", 01777, Self, Self, "out.xml", true},
		{"link of the folder's owner", 01777, Other, Other, "out.xml", true},
		{"folder not sticky", 0777, Self, Other, "out.xml", true},
		{"sticky folder not world-writable", 01775, Self, Other, "out.xml", true},
		// A planted link to a folder, on the way to the file.
		{"planted link to a folder", 01777, Self, Other, "dir/victim.xml", false},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		// Written anew for each row, because rows that follow the link replace its contents.
		WriteBytes("victim.xml", "precious");
		const std::string Shared = PathOf("shared");
		// remove_all deletes links without following them, so the link "dir", which points back to
		// the test folder, does not take the folder's contents with it.
		std::filesystem::remove_all(Shared);
		ASSERT_EQ(::mkdir(Shared.c_str(), 0755), 0);
		ASSERT_EQ(::symlink(PathOf("victim.xml").c_str(), (Shared + "/out.xml").c_str()), 0);
		// This link leads to the test folder itself, so shared/dir/victim.xml is another way to
		// the same victim.
		ASSERT_EQ(::symlink(Folder.c_str(), (Shared + "/dir").c_str()), 0);
		// lchown changes the owner of the link; chown would follow it and change the victim.
		ASSERT_EQ(::lchown((Shared + "/out.xml").c_str(), Row.LinkOwner, Row.LinkOwner), 0);
		ASSERT_EQ(::lchown((Shared + "/dir").c_str(), Row.LinkOwner, Row.LinkOwner), 0);
		ASSERT_EQ(::chown(Shared.c_str(), Row.FolderOwner, Row.FolderOwner), 0);
		// mkdir is subject to the umask, which could drop the world-write bit, so the mode under
		// test is set explicitly. It comes last, once the folder has been filled.
		ASSERT_EQ(::chmod(Shared.c_str(), Row.FolderMode), 0);
		errno = 0;
		const bool bSaved =
			FFileHelper::SaveStringToFile(FStringView(u"replaced"), *FString::FromUtf8(Shared + "/" + Row.Save), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM);
		EXPECT_EQ(bSaved, Row.bFollowed);
		EXPECT_EQ(ReadBytes("victim.xml"), Row.bFollowed ? "replaced" : "precious");
		if (!Row.bFollowed)
		{
			// errno was cleared before the save, so EACCES here comes from the refusal and not
			// from an earlier call.
			EXPECT_EQ(errno, EACCES) << std::strerror(errno);
		}
		struct stat Info;
		ASSERT_EQ(::lstat((Shared + "/out.xml").c_str(), &Info), 0);
		EXPECT_TRUE(S_ISLNK(Info.st_mode));
		EXPECT_EQ(Entries(), (std::vector<std::string>{"shared", "victim.xml"}));
	}
	// A chain is asked at every link: our own link to a planted one is refused at the second.
	const std::string Shared = PathOf("shared");
	std::filesystem::remove_all(Shared);
	ASSERT_EQ(::mkdir(Shared.c_str(), 01777), 0);
	ASSERT_EQ(::chmod(Shared.c_str(), 01777), 0);
	ASSERT_EQ(::symlink(PathOf("victim.xml").c_str(), (Shared + "/planted.xml").c_str()), 0);
	ASSERT_EQ(::lchown((Shared + "/planted.xml").c_str(), Other, Other), 0);
	// The first link belongs to us and may be followed; the one it names belongs to another user,
	// so checking only the first would let the save through.
	ASSERT_EQ(::symlink("planted.xml", (Shared + "/own.xml").c_str()), 0);
	EXPECT_FALSE(FFileHelper::SaveStringToFile(FStringView(u"replaced"), *FString::FromUtf8(Shared + "/own.xml"), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM));
	EXPECT_EQ(ReadBytes("victim.xml"), "precious");
}

TEST_F(FFileTest, SaveWritesIntoAFifoWithAReaderAndRefusesOneWithout)
{
	ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0644), 0);
	// Without a reader the save would wait forever: it is refused instead.
	EXPECT_FALSE(FFileHelper::SaveStringToFile(FStringView(u"lost"), *FPathOf("pipe"), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM));
	// A non-blocking open for reading returns at once without a writer, which lets one thread hold
	// the reading end and then do the save.
	const int Reader = ::open(PathOf("pipe").c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_GE(Reader, 0);
	// The four bytes fit in the fifo's buffer, so the save ends before anything has been read.
	EXPECT_TRUE(FFileHelper::SaveStringToFile(FStringView(u"<a/>"), *FPathOf("pipe"), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM));
	char Buffer[16] = {};
	EXPECT_EQ(::read(Reader, Buffer, sizeof(Buffer)), 4);
	::close(Reader);
	EXPECT_EQ(std::string(Buffer), "<a/>");
	struct stat Info;
	ASSERT_EQ(::lstat(PathOf("pipe").c_str(), &Info), 0);
	// The fifo must still be a fifo: bytes go into it, and it is not swapped for a regular file as
	// an ordinary target would be.
	EXPECT_TRUE(S_ISFIFO(Info.st_mode));
	EXPECT_EQ(Entries(), std::vector<std::string>{"pipe"});
}

TEST_F(FFileTest, SaveWritesIntoAPipeNamedByTheProcessDescriptorLinks)
{
	// /dev/stdout and /proc/self/fd/N name an open pipe through a link whose text is "pipe:[N]".
	int Pipe[2];
	ASSERT_EQ(::pipe(Pipe), 0);
	// The save goes to the writing end. Because the link's text is no path that exists in the file
	// system, resolving it by its text would lead nowhere.
	const std::string Path = "/proc/self/fd/" + std::to_string(Pipe[1]);
	struct stat Info;
	// stat follows the link to the open pipe, so it fails only where /proc is not available.
	if (::stat(Path.c_str(), &Info) != 0)
	{
		::close(Pipe[0]);
		::close(Pipe[1]);
		GTEST_SKIP() << "no /proc here";
	}
	EXPECT_TRUE(FFileHelper::SaveStringToFile(FStringView(u"<a/>"), *FString::FromUtf8(Path), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM));
	::close(Pipe[1]);
	char Buffer[16] = {};
	EXPECT_EQ(::read(Pipe[0], Buffer, sizeof(Buffer)), 4);
	::close(Pipe[0]);
	EXPECT_EQ(std::string(Buffer), "<a/>");
}

TEST_F(FFileTest, SaveWritesToACharacterDeviceWithoutReplacingIt)
{
	// Nodes with the numbers of the system's null (1, 3) and always-full (1, 7) devices.
	if (::mknod(PathOf("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 || ::mknod(PathOf("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
	{
		GTEST_SKIP() << "cannot create device nodes here";
	}
	// The full device accepts an open and then fails the write for lack of space, so the save must
	// report errors that come after opening.
	EXPECT_FALSE(FFileHelper::SaveStringToFile(FStringView(u"<a/>"), *FPathOf("full"), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM));
	// A file system mounted with nodev lets nodes be created but not opened, so the successful
	// save is expected only where an open really works.
	const bool bNullOpens = ::access(PathOf("null").c_str(), W_OK) == 0 && ::open(PathOf("null").c_str(), O_WRONLY | O_CLOEXEC) >= 0;
	if (bNullOpens)
	{
		EXPECT_TRUE(FFileHelper::SaveStringToFile(FStringView(u"<a/>"), *FPathOf("null"), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM));
	}
	for (const char* Name : {"full", "null"})
	{
		SCOPED_TRACE(Name);
		struct stat Info;
		ASSERT_EQ(::lstat(PathOf(Name).c_str(), &Info), 0);
		// Replacing the node by renaming a regular file over it would show up here as a changed
		// type.
		EXPECT_TRUE(S_ISCHR(Info.st_mode));
	}
	EXPECT_EQ(Entries(), (std::vector<std::string>{"full", "null"}));
}

TEST_F(FFileTest, SaveRefusesASocketOrABlockDeviceAndLeavesThemAsTheyWere)
{
	const int Socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
	ASSERT_GE(Socket, 0);
	struct sockaddr_un Address = {};
	Address.sun_family = AF_UNIX;
	const std::string SocketPath = PathOf("socket");
	// A socket address holds only a short path, so a long temporary folder name must stop the test
	// before the copy below.
	ASSERT_LT(SocketPath.size(), sizeof(Address.sun_path));
	std::memcpy(Address.sun_path, SocketPath.c_str(), SocketPath.size() + 1);
	ASSERT_EQ(::bind(Socket, reinterpret_cast<const struct sockaddr*>(&Address), sizeof(Address)), 0);
	// Creating the socket needs no privilege, but the block node does, so it joins the list only
	// when mknod succeeds.
	std::vector<std::pair<std::string, mode_t>> Nodes = {{"socket", S_IFSOCK}};
	// A block node with the numbers of a loop device (7, 0); it is never opened.
	if (::mknod(PathOf("block").c_str(), S_IFBLK | 0666, makedev(7, 0)) == 0)
	{
		Nodes.push_back({"block", S_IFBLK});
	}
	for (const auto& [Name, Type] : Nodes)
	{
		SCOPED_TRACE(Name);
		EXPECT_FALSE(FFileHelper::SaveStringToFile(FStringView(u"<a/>"), *FPathOf(Name), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM));
		struct stat Info;
		ASSERT_EQ(::lstat(PathOf(Name).c_str(), &Info), 0);
		// S_IFMT masks out the permission bits, leaving the file type to compare.
		EXPECT_EQ(Info.st_mode & S_IFMT, Type);
	}
	::close(Socket);
	// The count of names equals the count of nodes, so no refused save left a file of its own.
	EXPECT_EQ(Entries().size(), Nodes.size());
}

TEST_F(FFileTest, FailedSaveTellsWhyInErrno)
{
	::mkdir(PathOf("folder").c_str(), 0755);
	ASSERT_EQ(::symlink("loop-b", PathOf("loop-a").c_str()), 0);
	ASSERT_EQ(::symlink("loop-a", PathOf("loop-b").c_str()), 0);
	ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0644), 0);
	const int Socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
	ASSERT_GE(Socket, 0);
	struct sockaddr_un Address = {};
	Address.sun_family = AF_UNIX;
	const std::string SocketPath = PathOf("socket");
	ASSERT_LT(SocketPath.size(), sizeof(Address.sun_path));
	std::memcpy(Address.sun_path, SocketPath.c_str(), SocketPath.size() + 1);
	ASSERT_EQ(::bind(Socket, reinterpret_cast<const struct sockaddr*>(&Address), sizeof(Address)), 0);
	// A name with a trailing slash asks for a folder, so it gives EISDIR although file.xml does
	// not exist. The loop, the socket and the fifo without a reader each have their own code,
	// while a missing parent folder and an empty path share ENOENT.
	const std::pair<std::string, int> Rows[] = {
		{PathOf("folder"), EISDIR},
		{PathOf("file.xml/"), EISDIR},
		{PathOf("loop-a"), ELOOP},
		{PathOf("socket"), EOPNOTSUPP},
		{PathOf("pipe"), ENXIO}, // no reader
		{PathOf("missing/out.xml"), ENOENT},
		{"", ENOENT},
	};
	for (const auto& [Target, Expected] : Rows)
	{
		SCOPED_TRACE(Target);
		// Cleared for each row, so an error left by the row before cannot satisfy this one.
		errno = 0;
		EXPECT_FALSE(FFileHelper::SaveStringToFile(FStringView(u"<a/>"), *FString::FromUtf8(Target), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM));
		EXPECT_EQ(errno, Expected) << std::strerror(errno);
	}
	::close(Socket);
}

TEST_F(FFileTest, SaveRefusesAFileTheUserMayNotWrite)
{
	// Renaming over a file needs write permission on the folder only, not on the file. Both are
	// set up that way here, so the save has to check the old file's own permissions before it
	// replaces it.
	WriteBytes("readonly.xml", "old");
	::chmod(PathOf("readonly.xml").c_str(), 0444);
	::chmod(Folder.c_str(), 0777); // the folder would allow a rename
	const FString Path = FPathOf("readonly.xml");
	EXPECT_FALSE(RunUnprivileged([&] {
		return FFileHelper::SaveStringToFile(FStringView(u"new"), *Path, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM);
	}));
	::chmod(Folder.c_str(), 0755);
	EXPECT_EQ(ReadBytes("readonly.xml"), "old");
	// The folder was writable for the child, so a temporary file could have been made there; none
	// may remain.
	EXPECT_EQ(Entries(), std::vector<std::string>{"readonly.xml"});
}

TEST_F(FFileTest, SaveByAnUnprivilegedUserReplacesAWritableFile)
{
	// The unnamed temporary file is linked in by a user without privileges too (directly where the
	// kernel allows it, through /proc otherwise).
	WriteBytes("doc.xml", "old");
	::chmod(PathOf("doc.xml").c_str(), 0666);
	::chmod(Folder.c_str(), 0777);
	// The path is built before the fork, and the lambda reads it by reference in the child's copy
	// of the memory.
	const FString Path = FPathOf("doc.xml");
	// File and folder are writable for everyone, so the save must succeed without root although
	// the old file may belong to someone else.
	EXPECT_TRUE(RunUnprivileged([&] {
		return FFileHelper::SaveStringToFile(FStringView(u"new"), *Path, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM);
	}));
	::chmod(Folder.c_str(), 0755);
	EXPECT_EQ(ReadBytes("doc.xml"), "new");
	EXPECT_EQ(Entries(), std::vector<std::string>{"doc.xml"});
}

TEST_F(FFileTest, SaveKeepsTheOwnerAndGroupOfTheReplacedFile)
{
	if (::geteuid() != 0)
	{
		GTEST_SKIP() << "only a privileged process may give a file to another user";
	}
	WriteBytes("owned.xml", "old");
	// The mode is set after the owner because chown may clear some mode bits.
	ASSERT_EQ(::chown(PathOf("owned.xml").c_str(), 65534, 65534), 0);
	::chmod(PathOf("owned.xml").c_str(), 0604);
	ASSERT_TRUE(FFileHelper::SaveStringToFile(FStringView(u"new"), *FPathOf("owned.xml"), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM));
	struct stat Info;
	ASSERT_EQ(::stat(PathOf("owned.xml").c_str(), &Info), 0);
	// The new file is created by root, so the old owner and group appear only if the save copies
	// them over, along with mode 0604.
	EXPECT_EQ(Info.st_uid, 65534u);
	EXPECT_EQ(Info.st_gid, 65534u);
	EXPECT_EQ(Info.st_mode & 0777, 0604u);
	EXPECT_EQ(ReadBytes("owned.xml"), "new");
}

TEST_F(FFileTest, SaveReplacesOneHardLinkAndLeavesTheOtherNames)
{
	WriteBytes("first.xml", "old");
	ASSERT_EQ(::link(PathOf("first.xml").c_str(), PathOf("second.xml").c_str()), 0);
	// The save puts a new file under one name. The other name still refers to the old file and
	// keeps its contents, whereas writing in place would have changed both.
	ASSERT_TRUE(FFileHelper::SaveStringToFile(FStringView(u"new"), *FPathOf("first.xml"), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM));
	EXPECT_EQ(ReadBytes("first.xml"), "new");
	EXPECT_EQ(ReadBytes("second.xml"), "old");
}

TEST_F(FFileTest, SaveKilledWhileWritingLeavesTheOldFileAndNothingElse)
{
	// Opens an unnamed file in the folder to see whether its file system supports them. Such a
	// file has no name until it is linked in, so the kernel discards it when the process dies.
	const int Probe = ::open(Folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
	if (Probe < 0)
	{
		GTEST_SKIP() << "no unnamed temporary files on this file system: a killed save may leave its temporary file";
	}
	::close(Probe);
	WriteBytes("doc.xml", "old document");
	// A child limited to small files is killed by SIGXFSZ in the middle of writing a large document.
	const pid_t Child = ::fork();
	ASSERT_GE(Child, 0);
	if (Child == 0)
	{
		::signal(SIGXFSZ, SIG_DFL);
		// Here SIGXFSZ keeps its default action, so crossing 65536 of the 1000000 bytes kills the
		// child inside the save, with no chance to clean up after itself.
		struct rlimit Limit = {65536, 65536};
		::setrlimit(RLIMIT_FSIZE, &Limit);
		const std::u16string Large(1000000, u'x');
		FFileHelper::SaveStringToFile(
			FStringView(Large.data(), static_cast<int32>(Large.size())), *FPathOf("doc.xml"), FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM);
		::_exit(0);
	}
	int Status = 0;
	ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
	// Without this check a child that ended in some other way would make the comparisons below
	// meaningless.
	ASSERT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGXFSZ) << "the save was not killed while writing";
	EXPECT_EQ(ReadBytes("doc.xml"), "old document");
	EXPECT_EQ(Entries(), std::vector<std::string>{"doc.xml"});
}

TEST_F(FFileTest, TextTooLongForTheCountsIsRefusedBeforeTheFileIsRead)
{
	// A sparse UTF-16 file whose size alone says its text cannot fit. The load must not hold its
	// bytes: in a child whose address space is smaller than the file, reading it whole fails. (A
	// UTF-8 file is counted in chunks first, which needs a file past 2 GB: too slow for a test.)
	struct FRow
	{
		const char* Name;
		std::string Head;
		int64 Size;
	};
	// Without its two mark bytes the file holds MaxTextLength * 2 + 6 bytes, which is three units
	// over the limit.
	const FRow Rows[] = {
		{"utf16.xml", "\xFF\xFE", FFileHelper::MaxTextLength * 2 + 8},
	};
	for (const FRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Name);
		WriteBytes(Row.Name, Row.Head);
		// Extending with truncate leaves a hole that takes almost no disk space, though the file
		// reports its full size.
		if (::truncate(PathOf(Row.Name).c_str(), Row.Size) != 0)
		{
			GTEST_SKIP() << "no room for a sparse file";
		}
		const FString Path = FPathOf(Row.Name);
		const pid_t Child = ::fork();
		ASSERT_GE(Child, 0);
		if (Child == 0)
		{
#if !defined(__SANITIZE_ADDRESS__)
			// One GiB of address space is less than the file needs. The limit is left out under
			// AddressSanitizer, which reserves far more address space than this for itself.
			struct rlimit Limit = {int64(1) << 30, int64(1) << 30};
			::setrlimit(RLIMIT_AS, &Limit);
#endif
			FString Text;
			::_exit(FFileHelper::LoadFileToString(Text, *Path) ? 1 : 0);
		}
		int Status = 0;
		ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
		// Only a normal exit with code 0 counts, so a child that dies from running out of memory
		// fails the test as surely as one that loaded the text.
		EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
		::unlink(PathOf(Row.Name).c_str());
	}
}

TEST_F(FFileTest, PlatformFileAndFileManagerQueries)
{
	WriteBytes("file.txt", "12345");
	::mkdir(PathOf("dir").c_str(), 0755);
	IPlatformFile& Platform = FPlatformFileManager::Get().GetPlatformFile();
	EXPECT_TRUE(Platform.FileExists(*FPathOf("file.txt")));
	EXPECT_FALSE(Platform.FileExists(*FPathOf("dir")));
	EXPECT_FALSE(Platform.FileExists(*FPathOf("missing")));
	EXPECT_FALSE(Platform.FileExists(u""));
	EXPECT_TRUE(Platform.DirectoryExists(*FPathOf("dir")));
	EXPECT_EQ(Platform.FileSize(*FPathOf("file.txt")), 5);
	// A folder has no file size here: -1 is the answer, as 0 would look like an empty file.
	EXPECT_EQ(Platform.FileSize(*FPathOf("dir")), -1);

	IFileManager& Manager = IFileManager::Get();
	EXPECT_TRUE(Manager.FileExists(*FPathOf("file.txt")));
	EXPECT_EQ(Manager.FileSize(*FPathOf("file.txt")), 5);
	TArray<uint8> Bytes;
	ASSERT_TRUE(Manager.ReadWholeFile(*FPathOf("file.txt"), Bytes, 100));
	EXPECT_EQ(Bytes.Num(), 5);
	// The last argument is the largest size accepted. Five bytes against a limit of 4 are refused
	// as a whole, not cut short.
	EXPECT_FALSE(Manager.ReadWholeFile(*FPathOf("file.txt"), Bytes, 4));
	// Delete removes files only, so an existing folder, even an empty one, is refused.
	EXPECT_FALSE(Manager.Delete(*FPathOf("dir")));
	EXPECT_TRUE(Manager.Delete(*FPathOf("file.txt")));
	EXPECT_FALSE(Manager.FileExists(*FPathOf("file.txt")));
}

TEST(FPlatformFileManager, UsesAnInstalledPlatformFileUntilRestored)
{
	// Claims that any path exists, so a true answer for a path that is not there can only have
	// come from this object.
	class FEverythingExists : public IPlatformFile
	{
	public:
		bool FileExists(const TCHAR*) override { return true; }
		bool DirectoryExists(const TCHAR*) override { return false; }
		int64 FileSize(const TCHAR*) override { return 0; }
	};
	FEverythingExists Fake;
	// The manager is shared by the whole process and keeps using this local object, so it must be
	// taken out again before the test ends.
	FPlatformFileManager::Get().SetPlatformFile(&Fake);
	EXPECT_TRUE(FPlatformFileManager::Get().GetPlatformFile().FileExists(u"/no/such/file"));
	// Null brings back the built-in platform file, which looks at the real file system and does
	// not find the path.
	FPlatformFileManager::Get().SetPlatformFile(nullptr);
	EXPECT_FALSE(FPlatformFileManager::Get().GetPlatformFile().FileExists(u"/no/such/file"));
}
