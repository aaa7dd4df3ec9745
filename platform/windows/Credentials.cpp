// Secrets on Windows: each credential file holds the password protected
// with DPAPI, so that only the account (or machine) that protected it can
// read it back.
#include "platform/Credentials.h"

#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <wincrypt.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

#include "WinFiles.h"
#include "WinText.h"
#include "platform/Files.h"

namespace veltor::platform {

std::filesystem::path CredentialsFolder(const std::filesystem::path& AProgramFolder,
                                        std::string_view AConfigured) {
  if (!AConfigured.empty()) return std::filesystem::path(Wide(AConfigured));
  return AProgramFolder / "credentials";
}

namespace {

// Only the service's account and the administrators may read a credential.
constexpr wchar_t kCredentialAccess[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";
// And into the folder of the credentials, for what is made in it too.
constexpr wchar_t kCredentialFolderAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// Whether the access list in ADescriptor lets groups of ordinary users
// have any of the rights AMask (or has no list at all, which lets everyone
// in).
bool OthersMay(PACL ADacl, ACCESS_MASK AMask) {
  if (ADacl == nullptr) return true;
  const WELL_KNOWN_SID_TYPE Others[] = {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid,
                                        WinInteractiveSid};
  for (DWORD Index = 0; Index < ADacl->AceCount; ++Index) {
    void* Entry = nullptr;
    if (!::GetAce(ADacl, Index, &Entry)) continue;
    auto* Allowed = static_cast<ACCESS_ALLOWED_ACE*>(Entry);
    if (Allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    if ((Allowed->Header.AceFlags & INHERIT_ONLY_ACE) != 0) continue;  // for what is made inside
    if ((Allowed->Mask & AMask) == 0) continue;
    for (const auto Kind : Others) {
      if (::IsWellKnownSid(&Allowed->SidStart, Kind)) return true;
    }
  }
  return false;
}

// Whether the access list of the opened AHandle lets ordinary users have
// any of AMask; what cannot be checked is not trusted.
bool OthersMay(HANDLE AHandle, ACCESS_MASK AMask) {
  PACL Dacl = nullptr;
  PSECURITY_DESCRIPTOR Descriptor = nullptr;
  if (::GetSecurityInfo(AHandle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &Dacl,
                        nullptr, &Descriptor) != ERROR_SUCCESS) {
    return true;
  }
  const bool May = OthersMay(Dacl, AMask);
  ::LocalFree(Descriptor);
  return May;
}

constexpr ACCESS_MASK kReadRights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
constexpr ACCESS_MASK kFolderWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                                           FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER |
                                           GENERIC_WRITE | GENERIC_ALL;

// A credential's name is a file of the folder, never a path.
void CheckName(const std::filesystem::path& AFolder, std::string_view AName) {
  if (AName.empty() || AName == "." || AName == ".." ||
      AName.find_first_of("/\\:") != std::string_view::npos) {
    throw std::runtime_error("The credential name \"" + std::string(AName) +
                             "\" is no file name of the credentials folder " +
                             Narrow(AFolder.wstring()));
  }
}

// The file is opened once, as itself (a link is opened, not followed),
// shared for reading only, so that nobody writes, renames or deletes it
// while it is open, and judged by what was opened: a file with one name
// whose access list keeps ordinary users out, of at most AMaxBytes, in a
// folder they cannot write. None when the folder or the file is missing.
std::optional<THandle> OpenCredential(const std::filesystem::path& AFolder, std::string_view AName,
                                      std::uint64_t AMaxBytes, const char* AAccessFix,
                                      std::uint64_t& ASize) {
  CheckName(AFolder, AName);
  const std::string FolderText = Narrow(AFolder.wstring());
  THandle Folder(::CreateFileW(AFolder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!Folder.Valid()) {
    const DWORD Error = ::GetLastError();
    if (Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    throw std::runtime_error("The credentials folder " + FolderText +
                             " cannot be opened: " + SystemErrorText(Error));
  }
  if (OthersMay(Folder.Get(), kFolderWriteRights)) {
    throw std::runtime_error("The credentials folder " + FolderText +
                             " may be written by ordinary users; allow only SYSTEM and the "
                             "administrators (icacls FOLDER /inheritance:r /grant:r "
                             "SYSTEM:(OI)(CI)F Administrators:(OI)(CI)F)");
  }
  const auto Path = AFolder / Wide(AName);
  const std::string Named = "The credential file " + Narrow(Path.wstring());
  THandle File(::CreateFileW(Path.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!File.Valid()) {
    const DWORD Error = ::GetLastError();
    if (Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    throw std::runtime_error(Named + " cannot be read: " + SystemErrorText(Error));
  }
  BY_HANDLE_FILE_INFORMATION Information{};
  if (!::GetFileInformationByHandle(File.Get(), &Information) ||
      (Information.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    throw std::runtime_error(Named + " is not a plain file (a link, a folder or a device)");
  }
  if (Information.nNumberOfLinks != 1) {
    throw std::runtime_error(Named +
                             " has other names (hard links) elsewhere; put a copy of its own "
                             "into the credentials folder");
  }
  if (OthersMay(File.Get(), kReadRights)) {
    throw std::runtime_error(Named + " may be read by others than SYSTEM and the administrators; " +
                             AAccessFix);
  }
  ASize = (static_cast<std::uint64_t>(Information.nFileSizeHigh) << 32) | Information.nFileSizeLow;
  if (ASize > AMaxBytes) {
    throw std::runtime_error(Named + " holds more than " + std::to_string(AMaxBytes) + " bytes");
  }
  return File;
}

}  // namespace

std::optional<std::string> ReadOptionalCredential(const std::filesystem::path& AFolder,
                                                  std::string_view AName) {
  constexpr std::uint64_t kMaxCredentialBytes = 64 * 1024;  // a protected password
  std::uint64_t Size = 0;
  const auto File = OpenCredential(AFolder, AName, kMaxCredentialBytes,
                                   "write it again with VeltorCredential", Size);
  if (!File) return std::nullopt;
  const std::string PathText = Narrow((AFolder / Wide(AName)).wstring());
  std::string Bytes(static_cast<std::size_t>(Size), '\0');
  DWORD Read = 0;
  if (!Bytes.empty() &&
      !::ReadFile(File->Get(), Bytes.data(), static_cast<DWORD>(Bytes.size()), &Read, nullptr)) {
    throw std::runtime_error("The credential file " + PathText +
                             " cannot be read: " + SystemErrorText(::GetLastError()));
  }
  Bytes.resize(Read);
  DATA_BLOB In{static_cast<DWORD>(Bytes.size()), reinterpret_cast<BYTE*>(Bytes.data())};
  DATA_BLOB Out{};
  if (!::CryptUnprotectData(&In, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &Out)) {
    throw std::runtime_error("The credential file " + PathText +
                             " is not protected with DPAPI for this account or machine: " +
                             SystemErrorText(::GetLastError()));
  }
  std::string Secret(reinterpret_cast<const char*>(Out.pbData), Out.cbData);
  ::SecureZeroMemory(Out.pbData, Out.cbData);
  ::LocalFree(Out.pbData);
  return Secret;
}

std::string ReadCredential(const std::filesystem::path& AFolder, std::string_view AName) {
  auto Secret = ReadOptionalCredential(AFolder, AName);
  if (!Secret) {
    throw std::runtime_error("The credential file " + Narrow((AFolder / Wide(AName)).wstring()) +
                             " is missing");
  }
  return std::move(*Secret);
}

TCheckedCredentialFile CheckedCredentialFile(const std::filesystem::path& AFolder,
                                             std::string_view AName) {
  constexpr std::uint64_t kMaxBytes = 64 * 1024;  // a certificate chain and its key
  std::uint64_t Size = 0;
  auto File = OpenCredential(AFolder, AName, kMaxBytes,
                             "allow only them (icacls FILE /inheritance:r /grant:r SYSTEM:F "
                             "Administrators:F)",
                             Size);
  const auto Path = AFolder / Wide(AName);
  if (!File)
    throw std::runtime_error("The credential file " + Narrow(Path.wstring()) + " is missing");
  // Held open, shared for reading only: the library opens by this name the
  // file that was checked, as nobody can replace it meanwhile.
  return {Path, std::make_shared<THandle>(std::move(*File))};
}

namespace {

std::string ProtectCredential(std::string_view ASecret, bool AForMachine) {
  DATA_BLOB In{static_cast<DWORD>(ASecret.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(ASecret.data()))};
  DATA_BLOB Out{};
  const DWORD Flags = CRYPTPROTECT_UI_FORBIDDEN | (AForMachine ? CRYPTPROTECT_LOCAL_MACHINE : 0);
  if (!::CryptProtectData(&In, L"VeltorSvc", nullptr, nullptr, nullptr, Flags, &Out)) {
    throw std::runtime_error("Cannot protect the credential: " + SystemErrorText(::GetLastError()));
  }
  std::string Blob(reinterpret_cast<const char*>(Out.pbData), Out.cbData);
  ::LocalFree(Out.pbData);
  return Blob;
}

}  // namespace

// Protected for the machine, so that the service's account can read what
// an administrator wrote; the file's own access list keeps others out.
void WriteCredential(const std::filesystem::path& AFolder, std::string_view AName,
                     std::string_view ASecret) {
  // A folder made here lets only SYSTEM and the administrators in, as the
  // reader wants it; one that is there keeps its list.
  std::error_code Error;
  if (!std::filesystem::exists(AFolder, Error)) {
    if (AFolder.has_parent_path()) std::filesystem::create_directories(AFolder.parent_path());
    TSecurityDescriptor Access(kCredentialFolderAccess);
    if (!::CreateDirectoryW(AFolder.c_str(), Access.Attributes()) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      throw std::runtime_error("Cannot create the credentials folder " + Narrow(AFolder.wstring()) +
                               ": " + SystemErrorText(::GetLastError()));
    }
  }
  // Its own access list, whatever the replaced file or the folder had.
  WriteFileAtomicallyWithAccess(AFolder / Wide(AName), ProtectCredential(ASecret, true),
                                kCredentialAccess);
}

}  // namespace veltor::platform
