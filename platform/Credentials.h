// Deployment secrets: each password is a file of its own in a credentials
// folder, never a setting and never built into the program.
#pragma once

#include <filesystem>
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
// unreadable, and refuses a file that others than its owner may read.
std::string ReadCredential(const std::filesystem::path& AFolder, std::string_view AName);

// The path of the credential file AName in AFolder, for a library that
// reads the file itself (a TLS client certificate with its key), after the
// checks ReadCredential makes of who may read it. The file holds what the
// library reads, as it is: on Windows it is not DPAPI-protected, its
// access list alone keeps others out. Throws as ReadCredential does.
std::filesystem::path CheckedCredentialFile(const std::filesystem::path& AFolder,
                                            std::string_view AName);

// Writes ASecret as the credential file AName in AFolder (created when
// missing), in the form ReadCredential takes: on Linux readable by its owner
// only; on Windows protected with DPAPI for this machine.
void WriteCredential(const std::filesystem::path& AFolder, std::string_view AName,
                     std::string_view ASecret);

}  // namespace veltor::platform
