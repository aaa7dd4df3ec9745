/*
 * Turns file, lock, environment and folder requests into Linux system calls. A save goes into a
 * temporary file beside the target and is renamed over it once complete, so a reader finds the old
 * bytes or the new ones. Locks and read-only files are handed out as objects that own their
 * descriptor, and their life is the life of the lock or the open file. Failed system calls mostly
 * become exceptions with the path and the system's error text, while a missing file to read or a
 * lock held elsewhere comes back as a null pointer.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "PosixFiles.h"
#include "platform/TempFiles.h"

namespace veltor::platform {

namespace {
// The state folder of the service's unit (StateDirectory=veltor).
constexpr const char* kServiceStateFolder = "/var/lib/veltor";
}  // namespace

namespace {

// AErrno is taken by value at the call, before the strings joined here can change errno.
std::runtime_error FileError(const std::string& AWhat, const std::filesystem::path& APath,
                             int AErrno) {
  return std::runtime_error(AWhat + " " + APath.string() + ": " + std::strerror(AErrno));
}

}  // namespace

std::filesystem::path ProgramPath() {
  std::error_code Error;
  // The kernel's link names the running file itself, whatever the working directory or the name it
  // was started by.
  auto Path = std::filesystem::read_symlink("/proc/self/exe", Error);
  if (Error) throw std::runtime_error("Cannot find the program's own path: " + Error.message());
  return Path;
}

namespace {

constexpr std::size_t kTempRandomChars = 6;  // mkostemp's XXXXXX

// Judges the length alone, since mkostemp picks the six characters freely.
bool IsOurTempSuffix(std::string_view ASuffix) {
  return ASuffix.size() == kTempRandomChars;
}

}  // namespace

// Any failure up to the rename throws and leaves the target as it was.
void WriteFileAtomically(const std::filesystem::path& AFile, std::string_view ABytes,
                         TFileAccess AAccess) {
  const std::filesystem::path APath = AtomicSaveTarget(AFile, IsOurTempSuffix);
  std::filesystem::path Temp = APath;
  Temp += std::string(kTempInfix) + std::string(kTempRandomChars, 'X');
  std::string Template = Temp.string();
  TFileDescriptor Fd(::mkostemp(Template.data(), O_CLOEXEC));
  if (Fd.Get() < 0) throw FileError("Cannot write", APath, errno);
  Temp = Template;
  // The guard holds references, so it sees Renamed at the moment of leaving: each throw below
  // removes the temporary file, and after the rename there is nothing left to remove.
  bool Renamed = false;
  struct TCleanup {
    const std::filesystem::path& Path;
    const bool& Done;
    ~TCleanup() {
      if (!Done) ::unlink(Path.c_str());
    }
  } Cleanup{Temp, Renamed};

  struct stat Old {};
  // A target with mode 0640 keeps 0640 and a new one gets 0644. It is set with fchmod because
  // mkostemp creates the file as 0600 and the rename brings the temporary file's mode along.
  const mode_t Mode = AAccess == TFileAccess::Private    ? 0600
                      : ::stat(APath.c_str(), &Old) == 0 ? (Old.st_mode & 07777)
                                                         : 0644;
  if (::fchmod(Fd.Get(), Mode) != 0) throw FileError("Cannot write", APath, errno);
  std::size_t Written = 0;
  while (Written < ABytes.size()) {
    // One write may take less than asked: of 10000 bytes it may take 4096, and the next turn goes
    // on at byte 4096 with 5904 left.
    const ssize_t Count = ::write(Fd.Get(), ABytes.data() + Written, ABytes.size() - Written);
    if (Count < 0) {
      if (errno == EINTR) continue;
      throw FileError("Cannot write", APath, errno);
    }
    Written += static_cast<std::size_t>(Count);
  }
  // The bytes must be on disk before the rename; otherwise a crash could leave the new name on an
  // empty or partial file.
  if (::fsync(Fd.Get()) != 0) throw FileError("Cannot write", APath, errno);
  // Closed by hand because close can still report a write error, which a destructor could not pass
  // on.
  if (::close(Fd.Release()) != 0) throw FileError("Cannot write", APath, errno);
  if (::rename(Temp.c_str(), APath.c_str()) != 0) throw FileError("Cannot write", APath, errno);
  Renamed = true;
  // The rename itself reaches the disk with its folder.
  const auto Folder =
      APath.parent_path().empty() ? std::filesystem::path(".") : APath.parent_path();
  TFileDescriptor Directory(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A failure here is ignored: the new file is already in place under its name.
  if (Directory.Get() >= 0) ::fsync(Directory.Get());
}

void SetEnvironmentValue(const std::string& AName, const std::string& AValue) {
  // An empty value removes the variable, so a variable cannot be set to empty text through this
  // method.
  if (AValue.empty()) {
    ::unsetenv(AName.c_str());
  } else {
    ::setenv(AName.c_str(), AValue.c_str(), 1);
  }
}

char PathSeparator() {
  return '/';
}

std::string DefaultPathTableFolder() {
  return "/opt/lanepos/";
}

std::string JoinPathText(std::string_view AFolder, std::string_view AName) {
  // A folder that starts with two backslashes is a Windows network path and keeps its own
  // separator: \\srv\share and a.csv give \\srv\share\a.csv, while /data and a.csv give
  // /data/a.csv.
  const char Separator = AFolder.starts_with("\\\\") ? '\\' : PathSeparator();
  std::string Result(AFolder);
  Result += Separator;
  Result += AName;
  return Result;
}

std::string IncludeTrailingSeparator(std::string AFolder) {
  const char Separator = AFolder.starts_with("\\\\") ? '\\' : PathSeparator();
  // An empty folder stays empty; a separator added to it would turn it into the root folder.
  if (!AFolder.empty() && AFolder.back() != Separator) AFolder += Separator;
  return AFolder;
}

namespace {

class TPosixFileLock final : public TFileLock {
 public:
  explicit TPosixFileLock(TFileDescriptor ADescriptor) : FDescriptor(std::move(ADescriptor)) {}

 private:
  TFileDescriptor FDescriptor;  // closing it lets the lock go
};

}  // namespace

// The lock belongs to this one opening of the file, so a second call in the same process is
// refused too while the first lock lives. The file itself stays on disk after the lock is gone.
std::unique_ptr<TFileLock> TryLockFile(const std::filesystem::path& APath) {
  TFileDescriptor Descriptor(::open(APath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (Descriptor.Get() < 0) {
    throw std::runtime_error("Cannot open the lock file " + APath.string() + ": " +
                             std::strerror(errno));
  }
  while (::flock(Descriptor.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return nullptr;  // another holder has it
    if (errno != EINTR) throw FileError("Cannot lock", APath, errno);
  }
  return std::make_unique<TPosixFileLock>(std::move(Descriptor));
}

namespace {

class TPosixReadOnlyFile final : public TReadOnlyFile {
 public:
  TPosixReadOnlyFile(TFileDescriptor AFile, std::uint64_t ASize, std::filesystem::path APath)
      : TReadOnlyFile(ASize), FFile(std::move(AFile)), FPath(std::move(APath)) {}

  std::size_t ReadSome(std::uint64_t AOffset, char* ABuffer, std::size_t ALength) override {
    for (;;) {
      // pread takes the offset with the call and moves no shared position. It may return less than
      // ALength, and zero means the end of the file.
      const ssize_t Count = ::pread(FFile.Get(), ABuffer, ALength, static_cast<off_t>(AOffset));
      if (Count >= 0) return static_cast<std::size_t>(Count);
      if (errno != EINTR) throw FileError("Cannot read", FPath, errno);
    }
  }

 private:
  TFileDescriptor FFile;
  std::filesystem::path FPath;
};

}  // namespace

std::unique_ptr<TReadOnlyFile> OpenFileForReading(const std::filesystem::path& APath) {
  // Without O_NONBLOCK, opening a named pipe that has no writer would wait here, before the check
  // for a regular file could refuse it.
  TFileDescriptor File(::open(APath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (File.Get() < 0) {
    if (errno == ENOENT) return nullptr;
    throw FileError("Cannot read", APath, errno);
  }
  struct stat Status {};
  if (::fstat(File.Get(), &Status) != 0) throw FileError("Cannot read", APath, errno);
  if (!S_ISREG(Status.st_mode)) {
    throw std::runtime_error("Cannot read " + APath.string() + ": it is not a regular file");
  }
  // The size is the one at the time of opening; a file that grows later does not change it.
  return std::make_unique<TPosixReadOnlyFile>(std::move(File),
                                              static_cast<std::uint64_t>(Status.st_size), APath);
}

// $XDG_DATA_HOME (the service's unit sets its state folder, /var/lib/veltor);
// else, for root, that state folder when it is there, so that "/once" and
// "/check" run by an administrator use the service's mirror; else
// ~/.local/share of the account.
std::filesystem::path ApplicationDataFolder() {
  if (auto Data = EnvironmentText("XDG_DATA_HOME"); !Data.empty()) return Data;
  std::error_code Missing;
  // With an error code passed in, a folder that cannot be examined counts as absent instead of
  // throwing.
  if (::geteuid() == 0 && std::filesystem::is_directory(kServiceStateFolder, Missing)) {
    return kServiceStateFolder;
  }
  if (auto Home = EnvironmentText("HOME"); !Home.empty()) {
    return std::filesystem::path(Home) / ".local" / "share";
  }
  // systemd gives a system service no $HOME: ask the password database.
  if (const passwd* User = ::getpwuid(::geteuid()); User && User->pw_dir && *User->pw_dir) {
    return std::filesystem::path(User->pw_dir) / ".local" / "share";
  }
  return "/";
}

}  // namespace veltor::platform
