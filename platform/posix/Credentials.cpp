#include "../Credentials.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "../Files.h"

namespace veltor::platform {

namespace {
std::string Environment(const char* AName) {
  const char* Value = std::getenv(AName);
  return Value ? Value : "";
}
}  // namespace

std::filesystem::path CredentialsFolder(const std::filesystem::path& AProgramFolder,
                                        std::string_view AConfigured) {
  if (auto Systemd = Environment("CREDENTIALS_DIRECTORY"); !Systemd.empty()) return Systemd;
  if (!AConfigured.empty()) return std::filesystem::path(AConfigured);
  return AProgramFolder / "credentials";
}

std::string ReadCredential(const std::filesystem::path& AFolder, std::string_view AName) {
  const auto Path = AFolder / AName;
  struct stat Status {};
  if (::stat(Path.c_str(), &Status) != 0) {
    throw std::runtime_error("The credential file " + Path.string() + " is missing");
  }
  if ((Status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    throw std::runtime_error("The credential file " + Path.string() +
                             " may be read by others than its owner; allow only its owner "
                             "(chmod 600)");
  }
  auto Bytes = ReadFileBytes(Path);
  if (!Bytes) throw std::runtime_error("The credential file " + Path.string() + " is missing");
  while (!Bytes->empty() && (Bytes->back() == '\n' || Bytes->back() == '\r')) Bytes->pop_back();
  return *Bytes;
}

void WriteCredential(const std::filesystem::path& AFolder, std::string_view AName,
                     std::string_view ASecret) {
  std::filesystem::create_directories(AFolder);
  const auto Path = AFolder / AName;
  // Written beside the file (mkostemp makes it 0600) and renamed over it,
  // so that a crash never leaves a cut-off secret.
  std::string Temp = Path.string() + ".tmp-XXXXXX";
  const int Fd = ::mkostemp(Temp.data(), O_CLOEXEC);
  if (Fd < 0)
    throw std::runtime_error("Cannot write " + Path.string() + ": " + std::strerror(errno));
  const bool Written =
      ::write(Fd, ASecret.data(), ASecret.size()) == static_cast<ssize_t>(ASecret.size()) &&
      ::fsync(Fd) == 0;
  const int Error = errno;
  if (::close(Fd) != 0 || !Written || ::rename(Temp.c_str(), Path.c_str()) != 0) {
    const int Code = Written ? errno : Error;
    ::unlink(Temp.c_str());
    throw std::runtime_error("Cannot write " + Path.string() + ": " + std::strerror(Code));
  }
}

std::filesystem::path ApplicationDataFolder() {
  if (auto Data = Environment("XDG_DATA_HOME"); !Data.empty()) return Data;
  if (auto Home = Environment("HOME"); !Home.empty()) {
    return std::filesystem::path(Home) / ".local" / "share";
  }
  // systemd gives a system service no $HOME: ask the password database.
  if (const passwd* User = ::getpwuid(::geteuid()); User && User->pw_dir && *User->pw_dir) {
    return std::filesystem::path(User->pw_dir) / ".local" / "share";
  }
  return "/";
}

}  // namespace veltor::platform
