#include "CoreFile.h"

#include "CoreFilePrivate.h"
#include "CoreSingleton.h"
#include "CoreStringPrivate.h"
#include "CoreUtf.h"
#include "CoreUtfPrivate.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

bool CoreFilePrivate::ToOsPath(const TCHAR* Path, std::string& Out)
{
	if (!Path)
	{
		return false;
	}
	const TCHAR* End = Path;
	while (*End)
	{
		++End;
	}
	TArray<uint8> Bytes;
	FUtf::Utf16ToUtf8(Path, End - Path, Bytes);
	Out.assign(reinterpret_cast<const char*>(Bytes.GetData()), static_cast<SIZE_T>(Bytes.Num()));
	return true;
}

namespace
{
	using CoreFilePrivate::ToOsPath;

	bool StatPath(const TCHAR* Path, struct stat& Info)
	{
		std::string OsPath;
		return ToOsPath(Path, OsPath) && !OsPath.empty() && ::stat(OsPath.c_str(), &Info) == 0;
	}

	class FPhysicalPlatformFile final : public IPlatformFile
	{
	public:
		bool FileExists(const TCHAR* Filename) override
		{
			struct stat Info;
			return StatPath(Filename, Info) && S_ISREG(Info.st_mode);
		}

		bool DirectoryExists(const TCHAR* Directory) override
		{
			struct stat Info;
			return StatPath(Directory, Info) && S_ISDIR(Info.st_mode);
		}

		int64 FileSize(const TCHAR* Filename) override
		{
			struct stat Info;
			return (StatPath(Filename, Info) && S_ISREG(Info.st_mode)) ? static_cast<int64>(Info.st_size) : -1;
		}
	};

	class FFileManagerGeneric final : public IFileManager
	{
	};

	// A whole file in one host allocation; the size may exceed what a TArray counts.
	struct FFileBytes
	{
		uint8* Data = nullptr;
		int64 Size = 0;
		FFileBytes() = default;
		FFileBytes(const FFileBytes&) = delete;
		FFileBytes& operator=(const FFileBytes&) = delete;
		~FFileBytes() { FMemory::Free(Data); }
	};

	// Reads a whole regular file of at most MaxBytes bytes: open, fstat, read.
	bool ReadFileBytes(const TCHAR* Filename, int64 MaxBytes, FFileBytes& Out)
	{
		std::string OsPath;
		if (!ToOsPath(Filename, OsPath) || OsPath.empty())
		{
			return false;
		}
		// O_NONBLOCK keeps a FIFO or device from blocking the open; only regular files are read.
		const int Fd = ::open(OsPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
		if (Fd < 0)
		{
			return false;
		}
		struct stat Info;
		if (::fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode) || Info.st_size > MaxBytes)
		{
			::close(Fd);
			return false;
		}
		const int64 Size = static_cast<int64>(Info.st_size);
		uint8* Data = static_cast<uint8*>(FMemory::Malloc(static_cast<SIZE_T>(Size)));
		int64 Done = 0;
		bool bOk = true;
		while (Done < Size)
		{
			const int64 Want = Size - Done > (int64(1) << 30) ? (int64(1) << 30) : Size - Done;
			const ssize_t Got = ::read(Fd, Data + Done, static_cast<SIZE_T>(Want));
			if (Got < 0)
			{
				if (errno == EINTR)
				{
					continue;
				}
				bOk = false;
				break;
			}
			if (Got == 0)
			{
				// The file shrank while being read: keep what is there.
				break;
			}
			Done += Got;
		}
		::close(Fd);
		if (!bOk)
		{
			FMemory::Free(Data);
			return false;
		}
		FMemory::Free(Out.Data);
		Out.Data = Data;
		Out.Size = Done;
		return true;
	}

	bool WriteAllBytes(int Fd, const uint8* Bytes, int64 Count)
	{
		while (Count > 0)
		{
			const SIZE_T Chunk = Count > (int64(1) << 30) ? (SIZE_T(1) << 30) : static_cast<SIZE_T>(Count);
			const ssize_t Written = ::write(Fd, Bytes, Chunk);
			if (Written < 0)
			{
				if (errno == EINTR)
				{
					continue;
				}
				return false;
			}
			if (Written == 0)
			{
				return false;
			}
			Bytes += Written;
			Count -= Written;
		}
		return true;
	}

	// A hidden name beside the target with a random suffix: ".NAME.tmpXXXXXXXXXX", within NAME_MAX.
	std::string TempNameFor(const std::string& BaseName)
	{
		static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
		static std::atomic<int> Counter{0};
		uint64 Random = 0;
		if (::getrandom(&Random, sizeof(Random), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(Random)))
		{
			struct timespec Now;
			::clock_gettime(CLOCK_MONOTONIC, &Now);
			Random = static_cast<uint64>(Now.tv_nsec) ^ (static_cast<uint64>(Now.tv_sec) << 32) ^ (static_cast<uint64>(::getpid()) << 16) ^
				static_cast<uint64>(++Counter);
		}
		char Suffix[11];
		for (int I = 0; I < 10; ++I)
		{
			Suffix[I] = Alphabet[Random % 62];
			Random /= 62;
		}
		Suffix[10] = 0;
		// Appended piece by piece: a chain of operator+ trips g++'s -Wrestrict at -O3.
		std::string Name;
		Name.reserve(216);
		Name += '.';
		Name.append(BaseName, 0, 200);
		Name += ".tmp";
		Name += Suffix;
		return Name;
	}

	// Creates a new file with a unique name beside the target, never following or reusing an existing
	// entry (O_EXCL | O_NOFOLLOW). Returns the descriptor, or -1.
	int CreateTempFile(int DirFd, const std::string& BaseName, std::string& OutName)
	{
		for (int Attempt = 0; Attempt < 64; ++Attempt)
		{
			std::string Name = TempNameFor(BaseName);
			const int Fd = ::openat(DirFd, Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
			if (Fd >= 0)
			{
				OutName = std::move(Name);
				return Fd;
			}
			if (errno != EEXIST && errno != EINTR)
			{
				return -1;
			}
		}
		return -1;
	}
}

IFileManager::~IFileManager() = default;

IFileManager& IFileManager::Get()
{
	return TLeakedSingleton<FFileManagerGeneric>::Get();
}

bool IFileManager::ReadWholeFile(const TCHAR* Filename, TArray<uint8>& OutBytes, int64 MaxBytes)
{
	const int64 Limit = MaxBytes < std::numeric_limits<int32>::max() ? MaxBytes : std::numeric_limits<int32>::max();
	FFileBytes Bytes;
	if (!ReadFileBytes(Filename, Limit, Bytes))
	{
		return false;
	}
	TArray<uint8> Result;
	Result.Append(Bytes.Data, static_cast<int32>(Bytes.Size));
	OutBytes = std::move(Result);
	return true;
}

namespace
{
	void SplitPath(const std::string& Path, std::string& OutDirectory, std::string& OutBaseName)
	{
		const SIZE_T Slash = Path.rfind('/');
		OutDirectory = Slash == std::string::npos ? std::string(".") : (Slash == 0 ? std::string("/") : Path.substr(0, Slash));
		OutBaseName = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
	}

	// Whether a link found in a folder may be followed as the kernel's protection of links in sticky
	// world-writable folders (fs.protected_symlinks) allows: in such a folder (/tmp) only a link
	// owned by the process's user or by the folder's owner. Asked here whatever the machine's
	// setting, so that a link planted there by another user never redirects a save.
	bool MayFollowLink(const struct stat& Link, const struct stat& Folder)
	{
		const bool bStickyWorldWritable = (Folder.st_mode & S_ISVTX) != 0 && (Folder.st_mode & S_IWOTH) != 0;
		return !bStickyWorldWritable || Link.st_uid == ::geteuid() || Link.st_uid == Folder.st_uid;
	}

	// Appends the components of a path to Pending in reverse order, so that the first is at the back.
	void PushComponents(const std::string& Path, std::vector<std::string>& Pending)
	{
		SIZE_T End = Path.size();
		while (End > 0)
		{
			const SIZE_T Slash = Path.rfind('/', End - 1);
			const SIZE_T Begin = Slash == std::string::npos ? 0 : Slash + 1;
			if (End > Begin)
			{
				Pending.push_back(Path.substr(Begin, End - Begin));
			}
			if (Slash == std::string::npos)
			{
				break;
			}
			End = Slash;
		}
	}

	std::string JoinComponents(bool bAbsolute, const std::vector<std::string>& Components)
	{
		std::string Path = bAbsolute ? "/" : (Components.empty() ? "." : "");
		for (SIZE_T Index = 0; Index < Components.size(); ++Index)
		{
			if (Index > 0)
			{
				Path += '/';
			}
			Path += Components[Index];
		}
		return Path;
	}

	// Resolves every symbolic link on Path, folder by folder as the kernel does, to a path without
	// links. A last component that does not exist stays as named (a dangling link names the file it
	// would create). False with errno: EACCES for a link that MayFollowLink refuses, ELOOP after 40
	// links, or what lstat or readlink gave (ENOENT for a missing folder on the way).
	bool ResolveLinks(const std::string& Path, std::string& Out)
	{
		bool bAbsolute = !Path.empty() && Path[0] == '/';
		std::vector<std::string> Done;
		std::vector<std::string> Pending;
		PushComponents(Path, Pending);
		int Links = 0;
		while (!Pending.empty())
		{
			std::string Name = std::move(Pending.back());
			Pending.pop_back();
			if (Name == ".")
			{
				continue;
			}
			if (Name == "..")
			{
				// Done holds no links, so its parent is the real one.
				if (!Done.empty() && Done.back() != "..")
				{
					Done.pop_back();
				}
				else if (!bAbsolute)
				{
					Done.push_back(Name);
				}
				continue;
			}
			const std::string Folder = JoinComponents(bAbsolute, Done);
			const std::string Candidate = (Folder == "/" ? Folder : Folder + "/") + Name;
			struct stat Info;
			if (::lstat(Candidate.c_str(), &Info) != 0)
			{
				if (errno == ENOENT && Pending.empty())
				{
					Done.push_back(std::move(Name));
					break;
				}
				return false;
			}
			if (!S_ISLNK(Info.st_mode))
			{
				Done.push_back(std::move(Name));
				continue;
			}
			struct stat FolderInfo;
			if (::stat(Folder.c_str(), &FolderInfo) != 0)
			{
				return false;
			}
			if (!MayFollowLink(Info, FolderInfo))
			{
				errno = EACCES;
				return false;
			}
			if (++Links > 40)
			{
				errno = ELOOP;
				return false;
			}
			std::string Target(static_cast<SIZE_T>(Info.st_size > 0 ? Info.st_size : 255) + 1, '\0');
			const ssize_t Length = ::readlink(Candidate.c_str(), Target.data(), Target.size());
			if (Length < 0)
			{
				return false;
			}
			if (Length == 0 || static_cast<SIZE_T>(Length) >= Target.size())
			{
				errno = Length == 0 ? ENOENT : ENAMETOOLONG;
				return false;
			}
			Target.resize(static_cast<SIZE_T>(Length));
			if (Target[0] == '/')
			{
				bAbsolute = true;
				Done.clear();
			}
			PushComponents(Target, Pending);
		}
		Out = JoinComponents(bAbsolute, Done);
		return true;
	}

	// Writes to a FIFO or a character device as it is: such a path means a reader or a device, not a
	// file to replace. A FIFO without a reader is refused rather than waited for.
	// bFollow: Path is a link that only the kernel can follow (one of /proc); otherwise it is resolved
	// already and a link found there now is refused.
	bool WriteToStream(const std::string& Path, bool bFifo, bool bFollow, const void* Bytes, int64 Count)
	{
		const int Fd = ::open(Path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (bFifo ? O_NONBLOCK : 0) | (bFollow ? 0 : O_NOFOLLOW));
		if (Fd < 0)
		{
			return false;
		}
		struct stat Info;
		bool bOk = ::fstat(Fd, &Info) == 0 && (bFifo ? S_ISFIFO(Info.st_mode) : S_ISCHR(Info.st_mode));
		if (bOk && bFifo)
		{
			const int Flags = ::fcntl(Fd, F_GETFL);
			bOk = Flags >= 0 && ::fcntl(Fd, F_SETFL, Flags & ~O_NONBLOCK) == 0;
		}
		bOk = bOk && WriteAllBytes(Fd, static_cast<const uint8*>(Bytes), Count);
		bOk = (::close(Fd) == 0) && bOk;
		return bOk;
	}

	// Gives the new file the owner, group and permission bits of the file it replaces, as far as the
	// process may set them. The mode comes last: a change of owner clears set-id bits.
	void CopyOwnerAndMode(int Fd, const struct stat& Existing)
	{
		if (::fchown(Fd, Existing.st_uid, Existing.st_gid) != 0)
		{
			(void)::fchown(Fd, static_cast<uid_t>(-1), Existing.st_gid);
		}
		::fchmod(Fd, Existing.st_mode & 07777);
	}

	// Writes Bytes into a new, unnamed file in the folder (O_TMPFILE) and links it in under a unique
	// hidden name, or under BaseName itself when Existing is null (nothing was there). Until the
	// link, a killed process leaves nothing behind. Returns false with
	// bOutUnsupported set when the file system or the process cannot do this (no O_TMPFILE, no
	// way to link an open file), so that the caller can fall back to a named temporary file.
	bool WriteUnnamedTemp(
		int DirFd, const std::string& BaseName, const struct stat* Existing, const void* Bytes, int64 Count, std::string& OutName, bool& bOutUnsupported)
	{
		bOutUnsupported = false;
#ifdef O_TMPFILE
		const int Fd = ::openat(DirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
		if (Fd < 0)
		{
			bOutUnsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT;
			return false;
		}
		if (Existing)
		{
			CopyOwnerAndMode(Fd, *Existing);
		}
		bool bOk = WriteAllBytes(Fd, static_cast<const uint8*>(Bytes), Count) && ::fsync(Fd) == 0;
		if (bOk)
		{
			const std::string ProcPath = "/proc/self/fd/" + std::to_string(Fd);
			bool bLinked = false;
			for (int Attempt = 0; Attempt < 64 && !bLinked; ++Attempt)
			{
				// Where no file was at the name, the complete file is linked in under the name itself:
				// there is no rename to follow, and so no moment when a hidden name holds it. Should
				// a file appear there meanwhile, it is replaced through a hidden name as any other.
				const std::string Name = Attempt == 0 && !Existing ? BaseName : TempNameFor(BaseName);
				// Older kernels allow AT_EMPTY_PATH only with a capability; the /proc path works for
				// everyone where /proc is mounted.
				bLinked = ::linkat(Fd, "", DirFd, Name.c_str(), AT_EMPTY_PATH) == 0 ||
					(errno != EEXIST && ::linkat(AT_FDCWD, ProcPath.c_str(), DirFd, Name.c_str(), AT_SYMLINK_FOLLOW) == 0);
				if (bLinked)
				{
					OutName = Name;
				}
				else if (errno != EEXIST)
				{
					bOutUnsupported = true;
					break;
				}
			}
			bOk = bLinked;
		}
		bOk = (::close(Fd) == 0) && bOk;
		if (!bOk && !OutName.empty())
		{
			::unlinkat(DirFd, OutName.c_str(), 0);
			OutName.clear();
		}
		return bOk;
#else
		(void)DirFd;
		(void)BaseName;
		(void)Existing;
		(void)Bytes;
		(void)Count;
		(void)OutName;
		bOutUnsupported = true;
		return false;
#endif
	}

	// The fallback: a named hidden temporary file beside the target. A process killed while writing
	// it leaves that file behind.
	bool WriteNamedTemp(int DirFd, const std::string& BaseName, const struct stat* Existing, const void* Bytes, int64 Count, std::string& OutName)
	{
		std::string TempName;
		const int Fd = CreateTempFile(DirFd, BaseName, TempName);
		if (Fd < 0)
		{
			return false;
		}
		if (Existing)
		{
			CopyOwnerAndMode(Fd, *Existing);
		}
		bool bOk = WriteAllBytes(Fd, static_cast<const uint8*>(Bytes), Count) && ::fsync(Fd) == 0;
		bOk = (::close(Fd) == 0) && bOk;
		if (!bOk)
		{
			::unlinkat(DirFd, TempName.c_str(), 0);
			return false;
		}
		OutName = std::move(TempName);
		return true;
	}
}

bool IFileManager::WriteWholeFileAtomically(const TCHAR* Filename, const void* Bytes, int64 Count)
{
	std::string OsPath;
	if (!ToOsPath(Filename, OsPath) || Count < 0 || (Count > 0 && !Bytes))
	{
		errno = EINVAL;
		return false;
	}
	if (OsPath.empty() || OsPath.back() == '/')
	{
		// No name, or the name of a folder.
		errno = OsPath.empty() ? ENOENT : EISDIR;
		return false;
	}
	// Every link on the way is resolved first, and refused where the kernel's protection of links
	// in sticky world-writable folders would refuse it.
	std::string Target;
	if (!ResolveLinks(OsPath, Target))
	{
		return false;
	}
	struct stat Existing;
	bool bExists = ::lstat(Target.c_str(), &Existing) == 0;
	if (!bExists && errno != ENOENT)
	{
		return false;
	}
	bool bFollow = false;
	if (!bExists)
	{
		// The links of /proc whose text is no path (/dev/stdout naming a pipe reads "pipe:[N]") name
		// nothing that lstat finds: only the kernel can follow them, to a pipe or socket.
		struct stat Named;
		if (::stat(OsPath.c_str(), &Named) == 0 && !S_ISREG(Named.st_mode))
		{
			Existing = Named;
			bExists = true;
			bFollow = true;
		}
	}
	if (bExists && S_ISLNK(Existing.st_mode))
	{
		// A link appeared where the resolution found none.
		errno = ELOOP;
		return false;
	}
	if (bExists && !S_ISREG(Existing.st_mode))
	{
		// Never replaced: a FIFO or a character device is written as it is, anything else refused.
		if (S_ISFIFO(Existing.st_mode) || S_ISCHR(Existing.st_mode))
		{
			return WriteToStream(bFollow ? OsPath : Target, S_ISFIFO(Existing.st_mode), bFollow, Bytes, Count);
		}
		errno = S_ISDIR(Existing.st_mode) ? EISDIR : EOPNOTSUPP;
		return false;
	}
	if (bExists)
	{
		// A file the process may not write is not replaced, even where the folder would allow it:
		// asked exactly as opening it for writing would be (permissions, ACLs, read-only mounts).
		const int Probe = ::open(Target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
		if (Probe < 0)
		{
			return false;
		}
		::close(Probe);
	}
	std::string Directory;
	std::string BaseName;
	SplitPath(Target, Directory, BaseName);
	if (BaseName.empty() || BaseName == "." || BaseName == "..")
	{
		return false;
	}
	// The folder was resolved without links: one that appeared there since is not followed.
	const int DirFd = ::open(Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
	if (DirFd < 0)
	{
		return false;
	}
	std::string TempName;
	bool bUnsupported = false;
	bool bOk = WriteUnnamedTemp(DirFd, BaseName, bExists ? &Existing : nullptr, Bytes, Count, TempName, bUnsupported);
	if (!bOk && bUnsupported)
	{
		bOk = WriteNamedTemp(DirFd, BaseName, bExists ? &Existing : nullptr, Bytes, Count, TempName);
	}
	// Linked in under its own name already when no file was there (see WriteUnnamedTemp).
	bOk = bOk && (TempName == BaseName || ::renameat(DirFd, TempName.c_str(), DirFd, BaseName.c_str()) == 0);
	if (!bOk)
	{
		if (!TempName.empty())
		{
			::unlinkat(DirFd, TempName.c_str(), 0);
		}
		::close(DirFd);
		return false;
	}
	// Makes the rename itself durable. The new file is in place either way, so a file system that
	// cannot sync directories does not turn the save into a failure.
	::fsync(DirFd);
	::close(DirFd);
	return true;
}

bool IFileManager::FileExists(const TCHAR* Filename)
{
	struct stat Info;
	return StatPath(Filename, Info) && S_ISREG(Info.st_mode);
}

bool IFileManager::DirectoryExists(const TCHAR* Directory)
{
	struct stat Info;
	return StatPath(Directory, Info) && S_ISDIR(Info.st_mode);
}

bool IFileManager::Delete(const TCHAR* Filename)
{
	std::string OsPath;
	struct stat Info;
	if (!ToOsPath(Filename, OsPath) || OsPath.empty() || ::lstat(OsPath.c_str(), &Info) != 0 || S_ISDIR(Info.st_mode))
	{
		return false;
	}
	return ::unlink(OsPath.c_str()) == 0;
}

int64 IFileManager::FileSize(const TCHAR* Filename)
{
	struct stat Info;
	return (StatPath(Filename, Info) && S_ISREG(Info.st_mode)) ? static_cast<int64>(Info.st_size) : -1;
}

bool FFileHelper::BufferToString(FString& Result, const uint8* Buffer, int64 Size)
{
	FString Text;
	TArray<TCHAR>& Chars = Text.GetCharArray();
	if (Size < 0 || (Size > 0 && !Buffer))
	{
		return false;
	}
	const CoreUtfPrivate::EByteOrderMark Mark = CoreUtfPrivate::DetectByteOrderMark(Buffer, Size);
	if (Mark == CoreUtfPrivate::EByteOrderMark::Utf16LE || Mark == CoreUtfPrivate::EByteOrderMark::Utf16BE)
	{
		const bool bLittleEndian = Mark == CoreUtfPrivate::EByteOrderMark::Utf16LE;
		const int64 Units = (Size - 2) / 2;
		const bool bOddByte = ((Size - 2) & 1) != 0;
		const int64 Total = Units + (bOddByte ? 1 : 0);
		if (Total > MaxTextLength)
		{
			return false;
		}
		if (Total > 0)
		{
			Chars.SetNumUninitialized(static_cast<int32>(Total + 1));
			TCHAR* Dest = Chars.GetData();
			CoreUtfPrivate::DecodeUtf16(Buffer + 2, Units, bLittleEndian, Dest);
			// A dangling last byte is an incomplete unit: it shows as U+FFFD rather than vanishing.
			if (bOddByte)
			{
				Dest[Units] = 0xFFFD;
			}
			Dest[Total] = 0;
		}
	}
	else
	{
		const int64 Skip = CoreUtfPrivate::ByteOrderMarkLength(Mark);
		const int64 Bytes = Size - Skip;
		if (Bytes > 0)
		{
			if (Bytes < MaxTextLength)
			{
				Chars.Reserve(static_cast<int32>(Bytes + 1));
			}
			if (!FUtf::Utf8ToUtf16(Buffer + Skip, Bytes, Chars))
			{
				return false;
			}
			Chars.Add(0);
			Chars.Shrink();
		}
	}
	Result = std::move(Text);
	return true;
}

int64 CoreFilePrivate::ReadUpTo(int Fd, uint8* Buffer, int64 Want)
{
	int64 Done = 0;
	while (Done < Want)
	{
		const ssize_t Got = ::read(Fd, Buffer + Done, static_cast<SIZE_T>(Want - Done));
		if (Got < 0)
		{
			if (errno == EINTR)
			{
				continue;
			}
			return -1;
		}
		if (Got == 0)
		{
			break;
		}
		Done += Got;
	}
	return Done;
}

namespace
{
	constexpr int64 ChunkBytes = 256 * 1024;

	// Decodes straight into one string, sized once from the bound the loop gives, plus the terminator.
	// A text whose bound is past what a string counts (the loop has counted it, and it fits) grows as
	// it comes; a piece that could not have room in the string is decoded beside it and copied in.
	class FStringSink final : public CoreFilePrivate::ISizedFileTextSink
	{
	public:
		FStringSink()
			: Chars(Text.GetCharArray())
		{
		}

		void Expect(int64 MostUnits) override
		{
			if (MostUnits < FFileHelper::MaxTextLength)
			{
				Chars.Reserve(static_cast<int32>(MostUnits + 1));
			}
		}

		TCHAR* GetRoom(int32 Units) override
		{
			const int64 Need = static_cast<int64>(Chars.Num()) + Units;
			if (Need <= Chars.Max())
			{
				return Chars.GetData() + Chars.Num();
			}
			if (Need > FFileHelper::MaxTextLength)
			{
				Spill.SetNumUninitialized(Units, false);
				bSpilled = true;
				return Spill.GetData();
			}
			const int64 Doubled = static_cast<int64>(Chars.Max()) * 2;
			const int64 Grown = Doubled < FFileHelper::MaxTextLength + 1 ? Doubled : FFileHelper::MaxTextLength + 1;
			Chars.Reserve(static_cast<int32>(Need > Grown ? Need : Grown));
			return Chars.GetData() + Chars.Num();
		}

		bool Take(int32 Units) override
		{
			if (bSpilled)
			{
				bSpilled = false;
				Chars.Append(Spill.GetData(), Units);
			}
			else
			{
				Chars.AddUninitialized(Units);
			}
			return true;
		}

		// The loaded text: nothing held for an empty one, else the units and the terminator.
		FString& Finish()
		{
			if (Chars.Num() == 0)
			{
				Chars.Empty();
			}
			else
			{
				Chars.Add(0);
				Chars.Shrink();
			}
			return Text;
		}

	private:
		FString Text;
		TArray<TCHAR>& Chars;
		TArray<TCHAR> Spill;
		bool bSpilled = false;
	};

	// Cuts the text into lines piece by piece, as ParseIntoArrayLines(false) does over the whole text:
	// "\r\n", "\n" and "\r" each end one line, empty lines are kept and a line end at the very end
	// starts no further line. A line within one piece is made with one exact allocation; a line across
	// pieces gathers in Pending first.
	class FLinesSink final : public IFileTextSink
	{
	public:
		TArray<FString> Lines;
		FString Pending;

		TCHAR* GetRoom(int32 Units) override
		{
			if (Scratch.Num() < Units)
			{
				Scratch.SetNumUninitialized(Units);
			}
			return Scratch.GetData();
		}

		bool Take(int32 Length) override
		{
			const TCHAR* const Chars = Scratch.GetData();
			int32 I = 0;
			if (bAfterReturn && Length > 0)
			{
				bAfterReturn = false;
				if (Chars[0] == u'\n')
				{
					I = 1;
				}
			}
			int32 LineStart = I;
			while (I < Length)
			{
				I = CoreStringPrivate::FindLineEnd(Chars, I, Length);
				if (I == Length)
				{
					break;
				}
				const TCHAR C = Chars[I];
				EndLine(Chars + LineStart, I - LineStart);
				if (C == u'\r')
				{
					if (I + 1 == Length)
					{
						bAfterReturn = true;
					}
					else if (Chars[I + 1] == u'\n')
					{
						++I;
					}
				}
				++I;
				LineStart = I;
			}
			if (LineStart < Length)
			{
				Pending.AppendChars(Chars + LineStart, Length - LineStart);
			}
			return true;
		}

	private:
		void EndLine(const TCHAR* Chars, int32 Count)
		{
			if (Pending.IsEmpty())
			{
				Lines.Emplace(Count, Chars);
				return;
			}
			Pending.AppendChars(Chars, Count);
			Lines.Emplace(Pending.Len(), *Pending);
			Pending.Reset();
		}

		TArray<TCHAR> Scratch;
		bool bAfterReturn = false; // the last unit seen was a "\r" that ended a line
	};
}

bool FFileHelper::LoadFileToString(FString& Result, const TCHAR* Filename, uint32 VerifyFlags, uint32 ReadFlags)
{
	(void)VerifyFlags;
	(void)ReadFlags;
	FStringSink Sink;
	if (!CoreFilePrivate::DecodeFileInChunks(Filename, Sink, ChunkBytes))
	{
		return false;
	}
	Result = std::move(Sink.Finish());
	return true;
}

bool FFileHelper::LoadFileToStringArray(TArray<FString>& Result, const TCHAR* Filename)
{
	FLinesSink Sink;
	if (!CoreFilePrivate::DecodeFileInChunks(Filename, Sink, ChunkBytes))
	{
		return false;
	}
	if (!Sink.Pending.IsEmpty())
	{
		Sink.Lines.Emplace(Sink.Pending.Len(), *Sink.Pending);
	}
	Result = std::move(Sink.Lines);
	return true;
}

bool FFileHelper::SaveStringToFile(
	TStringView<TCHAR> String, const TCHAR* Filename, EEncodingOptions EncodingOptions, IFileManager* FileManager, uint32 WriteFlags)
{
	(void)WriteFlags;
	if (!FileManager || !Filename)
	{
		return false;
	}
	const TCHAR* Chars = String.GetData();
	const int32 Len = String.Len();
	if (Len < 0 || (Len > 0 && !Chars))
	{
		return false;
	}
	if (EncodingOptions == EEncodingOptions::AutoDetect)
	{
		bool bAscii = true;
		for (int32 I = 0; I < Len && bAscii; ++I)
		{
			bAscii = Chars[I] < 0x80;
		}
		EncodingOptions = bAscii ? EEncodingOptions::ForceUTF8WithoutBOM : EEncodingOptions::ForceUnicode;
	}
	TArray<uint8> Bytes;
	switch (EncodingOptions)
	{
	case EEncodingOptions::ForceAnsi:
		Bytes.Reserve(Len);
		for (int32 I = 0; I < Len; ++I)
		{
			const TCHAR C = Chars[I];
			// A surrogate pair is one character and becomes one '?'.
			if (C >= 0xD800 && C <= 0xDBFF && I + 1 < Len && Chars[I + 1] >= 0xDC00 && Chars[I + 1] <= 0xDFFF)
			{
				++I;
			}
			Bytes.Add(C <= 0xFF ? static_cast<uint8>(C) : static_cast<uint8>('?'));
		}
		break;
	case EEncodingOptions::ForceUnicode:
	{
		CORE_CHECKF(static_cast<int64>(Len) * 2 + 2 <= std::numeric_limits<int32>::max(), u"Text too long to save as UTF-16");
		Bytes.SetNumUninitialized(Len * 2 + 2);
		uint8* Dest = Bytes.GetData();
		*Dest++ = 0xFF;
		*Dest++ = 0xFE;
		for (int32 I = 0; I < Len; ++I)
		{
			*Dest++ = static_cast<uint8>(Chars[I] & 0xFF);
			*Dest++ = static_cast<uint8>(Chars[I] >> 8);
		}
		break;
	}
	case EEncodingOptions::ForceUTF8:
		Bytes.Add(0xEF);
		Bytes.Add(0xBB);
		Bytes.Add(0xBF);
		FUtf::Utf16ToUtf8(Chars, Len, Bytes);
		break;
	case EEncodingOptions::ForceUTF8WithoutBOM:
	default:
		FUtf::Utf16ToUtf8(Chars, Len, Bytes);
		break;
	}
	return FileManager->WriteWholeFileAtomically(Filename, Bytes.GetData(), Bytes.Num());
}

IPlatformFile::~IPlatformFile() = default;

FPlatformFileManager::FPlatformFileManager()
	: Current(&TLeakedSingleton<FPhysicalPlatformFile>::Get())
{
}

FPlatformFileManager& FPlatformFileManager::Get()
{
	alignas(FPlatformFileManager) static unsigned char Storage[sizeof(FPlatformFileManager)];
	static FPlatformFileManager* const Instance = ::new (static_cast<void*>(Storage)) FPlatformFileManager();
	return *Instance;
}

IPlatformFile& FPlatformFileManager::GetPlatformFile()
{
	return *Current;
}

void FPlatformFileManager::SetPlatformFile(IPlatformFile* NewPlatformFile)
{
	Current = NewPlatformFile ? NewPlatformFile : &TLeakedSingleton<FPhysicalPlatformFile>::Get();
}
