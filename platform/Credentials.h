// Deployment secrets: each password is a file of its own in a credentials
// folder, never a setting and never built into the program.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veltor::platform {

// The most a secret may hold: a password, not a file of data.
inline constexpr std::size_t kMaxSecretBytes = 4096;

// systemd's $CREDENTIALS_DIRECTORY when it is set, else AConfigured when it
// is not empty, else the folder "credentials" in AProgramFolder.
std::filesystem::path CredentialsFolder(const std::filesystem::path& AProgramFolder,
                                        std::string_view AConfigured);

// The whole content of the file AName in AFolder, without a line break at its
// end (as an editor or `echo` leaves one). Throws when the file is missing or
// unreadable. The file is opened once and judged by what was opened: on
// Linux a regular file (no symbolic link, no second name) of the service's
// user that no one else may read or write, in a folder of that user (or
// root's) that no one else may write; on Windows a file (no link) with one
// name whose access list keeps ordinary users out, in a folder they cannot
// write.
std::string ReadCredential(const std::filesystem::path& AFolder, std::string_view AName);

// As ReadCredential, but none when the file (or the folder) is not there.
std::optional<std::string> ReadOptionalCredential(const std::filesystem::path& AFolder,
                                                  std::string_view AName);

// A credential file opened and checked, for a library that reads the file
// itself by name (a TLS client certificate with its key): Path names the
// very file that was checked for as long as Held (or a copy) lives. On
// Linux it is the opened descriptor's /proc/self/fd/N; on Windows the
// file's path, held open so that nobody can write, rename or delete it.
struct TCheckedCredentialFile {
  std::filesystem::path Path;
  std::shared_ptr<void> Held;
};

// The credential file AName in AFolder, after the checks ReadCredential
// makes. The file holds what the library reads, as it is: on Windows it is
// not DPAPI-protected, its access list alone keeps others out. Throws as
// ReadCredential does.
TCheckedCredentialFile CheckedCredentialFile(const std::filesystem::path& AFolder,
                                             std::string_view AName);

// Writes ASecret as the credential file AName in AFolder (created when
// missing), in the form ReadCredential takes: on Linux readable by its owner
// only; on Windows protected with DPAPI for this machine.
void WriteCredential(const std::filesystem::path& AFolder, std::string_view AName,
                     std::string_view ASecret);

}  // namespace veltor::platform
