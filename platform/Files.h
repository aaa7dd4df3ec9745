// Files and paths as the service needs them. Failures throw
// std::runtime_error with a message that names the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veltor::platform {

// The full path of the running program.
std::filesystem::path ProgramPath();

// The per-user data folder of the account the program runs under.
std::filesystem::path ApplicationDataFolder();

// The most a settings, INI or mirror file may hold.
inline constexpr std::uintmax_t kMaxTextFileBytes = 16 * 1024 * 1024;

// The whole content of a file; none when it does not exist. The file is
// opened without waiting and judged by what was opened: anything but a
// regular file, or one larger than AMaxBytes, is refused with an error
// that names it (a named pipe never holds the service).
std::optional<std::string> ReadFileBytes(const std::filesystem::path& APath,
                                         std::uintmax_t AMaxBytes = kMaxTextFileBytes);

// Replaces a file with new content all at once: the bytes go into a file
// beside it, reach the disk, and are then renamed over the old one, so a
// crash or a full disk leaves the old file or the new one, never a mix.
// The new file keeps the old one's permissions, unless it is private.
enum class TFileAccess {
  AsBefore,  // the replaced file's permissions; a new file gets the usual ones
  // Readable by the program's own account only, whatever the replaced file
  // or the folder allow: on Linux mode 0600; on Windows an access list of
  // the file's own, inheriting nothing from the folder, that gives full
  // control to LocalSystem (the service's account) and the Administrators
  // and to nobody else, so another account (even the file's owner, when it
  // is no administrator) cannot open it.
  Private,
};
void WriteFileAtomically(const std::filesystem::path& APath, std::string_view ABytes,
                         TFileAccess AAccess = TFileAccess::AsBefore);

// A regular file opened for reading at any offset, without waiting.
class TReadOnlyFile {
 public:
  explicit TReadOnlyFile(std::uint64_t ASize) : FSize(ASize) {}
  virtual ~TReadOnlyFile() = default;
  // The size when it was opened.
  std::uint64_t Size() const { return FSize; }
  // Up to ALength bytes from AOffset; fewer at the end of the file, none
  // past it (its size when it was opened). A failed read throws with the
  // file's name.
  std::string Read(std::uint64_t AOffset, std::size_t ALength);
  // One read of the OS: at most ALength bytes at AOffset into ABuffer, as
  // the file is now; says how many, none at its end. Throws on failure.
  virtual std::size_t ReadSome(std::uint64_t AOffset, char* ABuffer, std::size_t ALength) = 0;

 private:
  std::uint64_t FSize;
};
// The regular file at APath, opened without waiting; none when nothing is
// there. Throws, naming the file, when what is there cannot be opened or is
// no regular file (judged on what was opened). One per OS.
std::unique_ptr<TReadOnlyFile> OpenFileForReading(const std::filesystem::path& APath);
// The same, with none for every failure.
std::unique_ptr<TReadOnlyFile> OpenRegularFile(const std::filesystem::path& APath);

// An exclusive lock on a file, held as long as the object lives; other
// processes (and other holders in this one) cannot take it meanwhile.
class TFileLock {
 public:
  virtual ~TFileLock() = default;
};
// Takes the lock on APath (created when missing) without waiting; none when
// someone else holds it. Throws when the file cannot be opened. A lock
// file it makes is private (as TFileAccess::Private), so that no other
// account can hold the lock.
std::unique_ptr<TFileLock> TryLockFile(const std::filesystem::path& APath);

// The platform's folder separator ('/' on Linux, '\' on Windows).
char PathSeparator();

// Sets the environment variable AName of this process to AValue; an empty
// value removes it.
void SetEnvironmentValue(const std::string& AName, const std::string& AValue);

// AFolder followed by a separator and AName. A folder text that begins with
// two backslashes is a UNC path on every platform and keeps '\'.
std::string JoinPathText(std::string_view AFolder, std::string_view AName);

// The folder of the point-of-sale path table when no setting names one.
std::string DefaultPathTableFolder();

// AFolder with a separator at its end; a UNC folder gets '\'.
std::string IncludeTrailingSeparator(std::string AFolder);

}  // namespace veltor::platform
