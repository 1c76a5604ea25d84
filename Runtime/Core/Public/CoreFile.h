#pragma once

#include "CoreArray.h"
#include "CoreString.h"
#include "CoreStringView.h"

// The host's file manager: whole-file reads and safe whole-file writes. Paths are UTF-16 and are
// converted to UTF-8 for the operating system.
class CORE_API IFileManager
{
public:
	virtual ~IFileManager();

	// The process-wide file manager.
	static IFileManager& Get();

	// Reads the whole file. False for a missing, unreadable or non-regular file (a directory), or
	// one larger than MaxBytes (told by its size before anything is read).
	virtual bool ReadWholeFile(const TCHAR* Filename, TArray<uint8>& OutBytes, int64 MaxBytes);

	// Replaces the file with Bytes without ever losing the old file. What the path names decides how:
	// - A regular file (or none): the bytes go to a temporary file in the same folder, which is
	//   flushed to disk and then renamed over the target. The temporary file is unnamed (O_TMPFILE)
	//   until it is complete, so a process killed while writing leaves nothing; where the file system
	//   cannot do that, a hidden ".NAME.tmpXXXXXXXXXX" is used instead, which a killed process may
	//   leave behind. On any failure the old file is untouched and no temporary file is left.
	// - Where no file was at the name, the complete unnamed file is linked in under the name itself.
	//   Where one was, it is linked in under a hidden ".NAME.tmpXXXXXXXXXX" and renamed over the
	//   target: no system call puts an unnamed file in place of an existing name in one step, so a
	//   process killed between those two calls (SIGKILL, a power cut) leaves that complete hidden
	//   file behind, beside the old file, which is intact. This window is left open, not closed:
	//   blocking signals would not cover SIGKILL or the other threads of the process.
	// - A replaced file keeps its permission bits, and its owner and group where the process may set
	//   them. A file the process may not open for writing is refused, as opening it would be.
	// - A symbolic link is followed (to its last target, also a dangling one): the target is replaced
	//   in its own folder and the link stays a link. Every link on the path, in its folders too, is
	//   followed only where the kernel's protection of links in sticky world-writable folders
	//   (fs.protected_symlinks) would follow it, whatever the machine's setting: in a folder such as
	//   /tmp, only a link owned by the process's user or by the folder's owner. Any other is refused
	//   with EACCES and nothing is written.
	// - A file with several hard links is replaced at this name only: the other names keep the old
	//   contents.
	// - A FIFO or a character device is written as it is, never replaced (a FIFO only while a
	//   reader has it open); a directory, block device or socket is refused.
	// On failure errno tells why: EISDIR for a directory (or a name ending in '/'), ELOOP for a loop
	// of links, EACCES for a link that the protection above refuses, EOPNOTSUPP for a block device or a socket, ENXIO for a FIFO without a reader, and
	// otherwise what the system call that failed gave (EACCES, ENOENT, ENOSPC...).
	virtual bool WriteWholeFileAtomically(const TCHAR* Filename, const void* Bytes, int64 Count);

	virtual bool FileExists(const TCHAR* Filename);
	virtual bool DirectoryExists(const TCHAR* Directory);
	virtual bool Delete(const TCHAR* Filename);
	// Size in bytes, or -1 when no regular file is there.
	virtual int64 FileSize(const TCHAR* Filename);
};

// Receives a file's decoded text a piece at a time, in order (FFileHelper::LoadFileInChunks).
class CORE_API IFileTextSink
{
public:
	virtual ~IFileTextSink();
	// Room for at least Units more code units: where the next piece is decoded to.
	virtual TCHAR* GetRoom(int32 Units) = 0;
	// Units code units were written at the address GetRoom gave. False: no more text is wanted.
	virtual bool Take(int32 Units) = 0;
};

// Whole-file text helpers. Loading decodes bytes to UTF-16: a UTF-8 BOM or a UTF-16 LE / BE BOM is
// honoured (and dropped); without a BOM the bytes are UTF-8; malformed UTF-8 becomes U+FFFD.
struct CORE_API FFileHelper
{
	enum class EHashOptions : uint32
	{
		None = 0,
	};

	enum class EEncodingOptions : uint32
	{
		AutoDetect = 0,          // UTF-8 without BOM when all characters are ASCII, otherwise UTF-16 LE with BOM
		ForceAnsi = 1,           // one byte per character; characters above U+00FF become '?'
		ForceUnicode = 2,        // UTF-16 LE with BOM
		ForceUTF8 = 3,           // UTF-8 with BOM
		ForceUTF8WithoutBOM = 4, // UTF-8 without BOM
	};

	// The most UTF-16 code units a loaded text may hold: it and its terminator must fit a 32-bit count.
	static constexpr int64 MaxTextLength = 0x7FFFFFFE;

	// The whole file as one string. False when the file cannot be read or its text would not fit; a
	// text that would not fit is refused before the file's bytes are held in memory.
	static bool LoadFileToString(FString& Result, const TCHAR* Filename, uint32 VerifyFlags = 0, uint32 ReadFlags = 0);

	// The whole file as one string per line ("\r\n", "\n" and "\r" end lines; empty lines kept).
	static bool LoadFileToStringArray(TArray<FString>& Result, const TCHAR* Filename);

	// Decodes the file as LoadFileToString does, reading at most ChunkBytes bytes at a time (taken
	// between 1 and 2^28), and hands the text to Sink piece by piece; no piece holds more than
	// ChunkBytes + 3 code units. Returns what LoadFileToString would: false for a file that cannot be
	// read or whose text would not fit (told before any text is handed over). Once Sink wants no more
	// text the rest of the file is still read, undecoded, so that a read error is reported all the same.
	static bool LoadFileInChunks(const TCHAR* Filename, IFileTextSink& Sink, int64 ChunkBytes = 256 * 1024);

	// As LoadFileInChunks for a file of at most MostBytes bytes (its size as the open file tells it);
	// a larger one is closed unread, nothing is handed over, and true returns with bOutLarger set, so
	// that the caller may read it another way without a look at its size beforehand.
	static bool LoadFileInChunksUpTo(const TCHAR* Filename, IFileTextSink& Sink, int64 ChunkBytes, int64 MostBytes, bool& bOutLarger);

	// Writes String as the whole file in the given encoding through the file manager's safe write.
	static bool SaveStringToFile(TStringView<TCHAR> String, const TCHAR* Filename, EEncodingOptions EncodingOptions = EEncodingOptions::AutoDetect,
		IFileManager* FileManager = &IFileManager::Get(), uint32 WriteFlags = 0);

	// Decodes file bytes as LoadFileToString does; false when the text would not fit.
	static bool BufferToString(FString& Result, const uint8* Buffer, int64 Size);
};

// Queries of the platform's file system.
class CORE_API IPlatformFile
{
public:
	virtual ~IPlatformFile();
	// True when a regular file exists at the path.
	virtual bool FileExists(const TCHAR* Filename) = 0;
	virtual bool DirectoryExists(const TCHAR* Directory) = 0;
	virtual int64 FileSize(const TCHAR* Filename) = 0;
};

class CORE_API FPlatformFileManager
{
public:
	static FPlatformFileManager& Get();

	// The platform file in use: the physical one unless a test installed another.
	IPlatformFile& GetPlatformFile();
	// Installs a platform file (null restores the physical one).
	void SetPlatformFile(IPlatformFile* NewPlatformFile);

private:
	FPlatformFileManager();
	IPlatformFile* Current;
};
