#include "platform/Credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "PosixFiles.h"
#include "platform/Files.h"

namespace veltor::platform {

std::filesystem::path CredentialsFolder(const std::filesystem::path& AProgramFolder,
                                        std::string_view AConfigured) {
  if (auto Systemd = EnvironmentText("CREDENTIALS_DIRECTORY"); !Systemd.empty()) return Systemd;
  if (!AConfigured.empty()) return std::filesystem::path(AConfigured);
  return AProgramFolder / "credentials";
}

namespace {

// A credential's name is a file of the folder, never a path.
void CheckName(const std::filesystem::path& AFolder, std::string_view AName) {
  if (AName.empty() || AName == "." || AName == ".." || AName.find('/') != std::string_view::npos ||
      AName.find('\0') != std::string_view::npos) {
    throw std::runtime_error("The credential name \"" + std::string(AName) +
                             "\" is no file name of the credentials folder " + AFolder.string());
  }
}

// The credentials folder, judged by what was opened: a folder of the
// service's user (or root's) that no one else may write, so that no one
// else can put a file, a link or a second name of a file into it. None
// when it is missing.
std::optional<TFileDescriptor> OpenCredentialsFolder(const std::filesystem::path& AFolder) {
  const std::string Named = "The credentials folder " + AFolder.string();
  TFileDescriptor Fd(::open(AFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (Fd.Get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw std::runtime_error(Named + " cannot be opened: " + std::strerror(errno));
  }
  struct stat Status {};
  if (::fstat(Fd.Get(), &Status) != 0) {
    throw std::runtime_error(Named + " cannot be read: " + std::strerror(errno));
  }
  if (Status.st_uid != ::geteuid() && Status.st_uid != 0) {
    throw std::runtime_error(Named +
                             " belongs to another user than the service's; give it to the "
                             "service's user (chown)");
  }
  if ((Status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    throw std::runtime_error(Named +
                             " may be written by others than its owner; allow only its owner "
                             "(chmod 700)");
  }
  return Fd;
}

// The file is opened once, without following a link and without waiting
// (a named pipe would hold the service for ever), and then judged by what
// was opened, not by its name: a regular file with no other name, of the
// service's own user, that no one else may read or write, of at most
// AMaxBytes. None when the folder or the file is missing.
std::optional<TFileDescriptor> OpenCredential(const std::filesystem::path& AFolder,
                                              std::string_view AName, off_t AMaxBytes,
                                              const char* AKind, off_t& ASize) {
  CheckName(AFolder, AName);
  const auto Folder = OpenCredentialsFolder(AFolder);
  if (!Folder) return std::nullopt;
  const std::string Named = "The credential file " + (AFolder / AName).string();
  TFileDescriptor Fd(::openat(Folder->Get(), std::string(AName).c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (Fd.Get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) {
      throw std::runtime_error(Named +
                               " is a symbolic link; put the file itself into the credentials "
                               "folder");
    }
    throw std::runtime_error(Named + " cannot be read: " + std::strerror(errno));
  }
  struct stat Status {};
  if (::fstat(Fd.Get(), &Status) != 0 || !S_ISREG(Status.st_mode)) {
    throw std::runtime_error(Named + " is not a regular file");
  }
  if (Status.st_nlink != 1) {
    throw std::runtime_error(Named +
                             " has other names (hard links) elsewhere; put a copy of its own "
                             "into the credentials folder");
  }
  if (Status.st_uid != ::geteuid()) {
    throw std::runtime_error(Named +
                             " belongs to another user than the service's; give it to "
                             "the service's user (chown)");
  }
  if ((Status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    throw std::runtime_error(Named +
                             " may be read or written by others than its owner; allow only its "
                             "owner (chmod 600)");
  }
  if (Status.st_size > AMaxBytes) {
    throw std::runtime_error(Named + " holds more than " + std::to_string(AMaxBytes) +
                             " bytes: it is no " + AKind);
  }
  ASize = Status.st_size;
  return Fd;
}

std::string ReadAll(const TFileDescriptor& AFd, off_t ASize) {
  std::string Bytes(static_cast<std::size_t>(ASize), '\0');
  std::size_t Got = 0;
  while (Got < Bytes.size()) {
    const ssize_t Read = ::read(AFd.Get(), Bytes.data() + Got, Bytes.size() - Got);
    if (Read < 0 && errno == EINTR) continue;
    if (Read <= 0) break;
    Got += static_cast<std::size_t>(Read);
  }
  Bytes.resize(Got);
  while (!Bytes.empty() && (Bytes.back() == '\n' || Bytes.back() == '\r')) Bytes.pop_back();
  return Bytes;
}

}  // namespace

std::optional<std::string> ReadOptionalCredential(const std::filesystem::path& AFolder,
                                                  std::string_view AName) {
  constexpr off_t kMaxBytes = static_cast<off_t>(kMaxSecretBytes);
  off_t Size = 0;
  const auto Fd = OpenCredential(AFolder, AName, kMaxBytes, "password file", Size);
  if (!Fd) return std::nullopt;
  return ReadAll(*Fd, Size);
}

std::string ReadCredential(const std::filesystem::path& AFolder, std::string_view AName) {
  auto Secret = ReadOptionalCredential(AFolder, AName);
  if (!Secret)
    throw std::runtime_error("The credential file " + (AFolder / AName).string() + " is missing");
  return std::move(*Secret);
}

TCheckedCredentialFile CheckedCredentialFile(const std::filesystem::path& AFolder,
                                             std::string_view AName) {
  constexpr off_t kMaxBytes = 64 * 1024;  // a certificate chain and its key
  off_t Size = 0;
  auto Fd = OpenCredential(AFolder, AName, kMaxBytes, "certificate file", Size);
  if (!Fd) {
    throw std::runtime_error("The credential file " + (AFolder / AName).string() + " is missing");
  }
  // The library opens the descriptor's own name again: the same file,
  // whatever is renamed or linked into the folder meanwhile.
  auto Held = std::make_shared<TFileDescriptor>(std::move(*Fd));
  return {"/proc/self/fd/" + std::to_string(Held->Get()), Held};
}

void WriteCredential(const std::filesystem::path& AFolder, std::string_view AName,
                     std::string_view ASecret) {
  // A folder made here is its owner's alone, as the reader wants it.
  if (std::filesystem::create_directories(AFolder)) {
    std::filesystem::permissions(AFolder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
  }
  const auto Path = AFolder / AName;
  // Written beside the file (mkostemp makes it 0600) and renamed over it,
  // so that a crash never leaves a cut-off secret.
  std::string Temp = Path.string() + ".tmp-XXXXXX";
  TFileDescriptor Fd(::mkostemp(Temp.data(), O_CLOEXEC));
  if (Fd.Get() < 0)
    throw std::runtime_error("Cannot write " + Path.string() + ": " + std::strerror(errno));
  const bool Written =
      ::write(Fd.Get(), ASecret.data(), ASecret.size()) == static_cast<ssize_t>(ASecret.size()) &&
      ::fsync(Fd.Get()) == 0;
  const int Error = errno;
  if (::close(Fd.Release()) != 0 || !Written || ::rename(Temp.c_str(), Path.c_str()) != 0) {
    const int Code = Written ? errno : Error;
    ::unlink(Temp.c_str());
    throw std::runtime_error("Cannot write " + Path.string() + ": " + std::strerror(Code));
  }
}

}  // namespace veltor::platform
