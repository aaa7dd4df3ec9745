// Secrets on Windows: each credential file holds the password protected
// with DPAPI, so that only the account (or machine) that protected it can
// read it back.
#include "platform/Credentials.h"

#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <wincrypt.h>

#include <cstdlib>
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

// Whether the access list of APath lets groups of ordinary users read it
// (or has no list at all, which lets everyone in).
bool ReadableByOthers(const std::filesystem::path& APath) {
  PACL Dacl = nullptr;
  PSECURITY_DESCRIPTOR Descriptor = nullptr;
  if (::GetNamedSecurityInfoW(APath.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &Dacl, nullptr, &Descriptor) != ERROR_SUCCESS) {
    return true;  // what cannot be checked is not trusted
  }
  bool Readable = Dacl == nullptr;
  const WELL_KNOWN_SID_TYPE Others[] = {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid,
                                        WinInteractiveSid};
  for (DWORD Index = 0; Dacl && !Readable && Index < Dacl->AceCount; ++Index) {
    void* Entry = nullptr;
    if (!::GetAce(Dacl, Index, &Entry)) continue;
    auto* Allowed = static_cast<ACCESS_ALLOWED_ACE*>(Entry);
    if (Allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    if ((Allowed->Mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) == 0) continue;
    for (const auto Kind : Others) {
      if (::IsWellKnownSid(&Allowed->SidStart, Kind)) Readable = true;
    }
  }
  ::LocalFree(Descriptor);
  return Readable;
}

}  // namespace

std::string ReadCredential(const std::filesystem::path& AFolder, std::string_view AName) {
  const auto Path = AFolder / Wide(AName);
  const std::string PathText = Narrow(Path.wstring());
  constexpr std::uintmax_t kMaxCredentialBytes = 64 * 1024;  // a protected password
  const auto Bytes = ReadFileBytes(Path, kMaxCredentialBytes);
  if (!Bytes) throw std::runtime_error("The credential file " + PathText + " is missing");
  if (ReadableByOthers(Path)) {
    throw std::runtime_error("The credential file " + PathText +
                             " may be read by others than SYSTEM and the administrators; write "
                             "it again with VeltorCredential");
  }
  DATA_BLOB In{static_cast<DWORD>(Bytes->size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(Bytes->data()))};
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

std::filesystem::path CheckedCredentialFile(const std::filesystem::path& AFolder,
                                            std::string_view AName) {
  const auto Path = AFolder / Wide(AName);
  const std::string PathText = Narrow(Path.wstring());
  std::error_code Error;
  if (!std::filesystem::is_regular_file(Path, Error)) {
    throw std::runtime_error("The credential file " + PathText + " is missing");
  }
  if (ReadableByOthers(Path)) {
    throw std::runtime_error("The credential file " + PathText +
                             " may be read by others than SYSTEM and the administrators; allow "
                             "only them (icacls FILE /inheritance:r /grant:r SYSTEM:F "
                             "Administrators:F)");
  }
  return Path;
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
  std::filesystem::create_directories(AFolder);
  // Its own access list, whatever the replaced file or the folder had.
  WriteFileAtomicallyWithAccess(AFolder / Wide(AName), ProtectCredential(ASecret, true),
                                kCredentialAccess);
}

}  // namespace veltor::platform
