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

// The file is opened without waiting (a named pipe would hold the service
// for ever) and then judged by what was opened, not by its name: a regular
// file of the service's own user that no one else may read or write, of
// at most AMaxBytes.
TFileDescriptor OpenCredential(const std::filesystem::path& APath, off_t AMaxBytes,
                               const char* AKind, off_t& ASize) {
  const std::string Named = "The credential file " + APath.string();
  TFileDescriptor Fd(::open(APath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (Fd.Get() < 0) {
    if (errno == ENOENT) throw std::runtime_error(Named + " is missing");
    throw std::runtime_error(Named + " cannot be read: " + std::strerror(errno));
  }
  struct stat Status {};
  if (::fstat(Fd.Get(), &Status) != 0 || !S_ISREG(Status.st_mode)) {
    throw std::runtime_error(Named + " is not a regular file");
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

}  // namespace

std::string ReadCredential(const std::filesystem::path& AFolder, std::string_view AName) {
  constexpr off_t kMaxBytes = static_cast<off_t>(kMaxSecretBytes);
  off_t Size = 0;
  const TFileDescriptor Fd = OpenCredential(AFolder / AName, kMaxBytes, "password file", Size);
  std::string Bytes(static_cast<std::size_t>(Size), '\0');
  std::size_t Got = 0;
  while (Got < Bytes.size()) {
    const ssize_t Read = ::read(Fd.Get(), Bytes.data() + Got, Bytes.size() - Got);
    if (Read < 0 && errno == EINTR) continue;
    if (Read <= 0) break;
    Got += static_cast<std::size_t>(Read);
  }
  Bytes.resize(Got);
  while (!Bytes.empty() && (Bytes.back() == '\n' || Bytes.back() == '\r')) Bytes.pop_back();
  return Bytes;
}

std::filesystem::path CheckedCredentialFile(const std::filesystem::path& AFolder,
                                            std::string_view AName) {
  constexpr off_t kMaxBytes = 64 * 1024;  // a certificate chain and its key
  off_t Size = 0;
  OpenCredential(AFolder / AName, kMaxBytes, "certificate file", Size);
  return AFolder / AName;
}

void WriteCredential(const std::filesystem::path& AFolder, std::string_view AName,
                     std::string_view ASecret) {
  std::filesystem::create_directories(AFolder);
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
