// Files on Windows: the program's path from the loader, and a save that
// replaces the file in one step (ReplaceFile or MoveFileEx).
#include "platform/Files.h"

#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <utility>

#include "WinFiles.h"
#include "WinText.h"
#include "platform/TempFiles.h"

namespace veltor::platform {

namespace {

std::runtime_error FileError(const std::string& AWhat, const std::filesystem::path& APath,
                             DWORD ACode) {
  return std::runtime_error(AWhat + " " + Narrow(APath.wstring()) + ": " + SystemErrorText(ACode));
}

}  // namespace

std::filesystem::path ProgramPath() {
  std::wstring Buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD Length =
        ::GetModuleFileNameW(nullptr, Buffer.data(), static_cast<DWORD>(Buffer.size()));
    if (Length == 0) {
      throw std::runtime_error("Cannot find the program's own path: " +
                               SystemErrorText(::GetLastError()));
    }
    if (Length < Buffer.size()) {
      Buffer.resize(Length);
      return Buffer;
    }
    Buffer.resize(Buffer.size() * 2);
  }
}

namespace {

// Our temp names: the process id, '-', a tick count.
bool IsOurTempSuffix(std::string_view ASuffix) {
  const auto Dash = ASuffix.find('-');
  const auto Digits = [](std::string_view AText) {
    return !AText.empty() &&
           std::all_of(AText.begin(), AText.end(), [](char C) { return C >= '0' && C <= '9'; });
  };
  return Dash != std::string_view::npos && Digits(ASuffix.substr(0, Dash)) &&
         Digits(ASuffix.substr(Dash + 1));
}

}  // namespace

TSecurityDescriptor::TSecurityDescriptor(const wchar_t* ASddl) {
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(ASddl, SDDL_REVISION_1, &FDescriptor,
                                                              nullptr)) {
    throw std::runtime_error("Cannot make the access list " + Narrow(ASddl) + ": " +
                             SystemErrorText(::GetLastError()));
  }
  FAttributes = {sizeof FAttributes, FDescriptor, FALSE};
}

// A private file gets a list of its own; any other keeps the replaced
// file's list, or takes the folder's when it is new.
void WriteFileAtomically(const std::filesystem::path& APath, std::string_view ABytes,
                         TFileAccess AAccess) {
  WriteFileAtomicallyWithAccess(APath, ABytes,
                                AAccess == TFileAccess::Private ? kPrivateAccess : nullptr);
}

void WriteFileAtomicallyWithAccess(const std::filesystem::path& AFile, std::string_view ABytes,
                                   const wchar_t* ASddl) {
  const std::filesystem::path APath = AtomicSaveTarget(AFile, IsOurTempSuffix);
  std::optional<TSecurityDescriptor> Descriptor;
  if (ASddl) Descriptor.emplace(ASddl);
  std::filesystem::path Temp = APath;
  Temp += std::wstring(kTempInfix.begin(), kTempInfix.end()) +
          std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64());
  bool Renamed = false;
  struct TCleanup {
    const std::filesystem::path& Path;
    const bool& Done;
    ~TCleanup() {
      if (!Done) ::DeleteFileW(Path.c_str());
    }
  } Cleanup{Temp, Renamed};
  {
    THandle File(::CreateFileW(Temp.c_str(), GENERIC_WRITE, 0,
                               Descriptor ? Descriptor->Attributes() : nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (File.Get() == INVALID_HANDLE_VALUE)
      throw FileError("Cannot write", APath, ::GetLastError());
    std::size_t Written = 0;
    while (Written < ABytes.size()) {
      DWORD Count = 0;
      const DWORD Want =
          static_cast<DWORD>(std::min<std::size_t>(ABytes.size() - Written, 1 << 20));
      if (!::WriteFile(File.Get(), ABytes.data() + Written, Want, &Count, nullptr)) {
        throw FileError("Cannot write", APath, ::GetLastError());
      }
      Written += Count;
    }
    if (!::FlushFileBuffers(File.Get())) throw FileError("Cannot write", APath, ::GetLastError());
    if (!File.Close()) throw FileError("Cannot write", APath, ::GetLastError());
  }
  // An existing file is replaced with ReplaceFile, which keeps its access
  // list and attributes; a new one, or one with an access list of its own,
  // is moved into place.
  const bool Exists = ::GetFileAttributesW(APath.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (!(!ASddl && Exists &&
        ::ReplaceFileW(APath.c_str(), Temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                       nullptr, nullptr)) &&
      !::MoveFileExW(Temp.c_str(), APath.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw FileError("Cannot write", APath, ::GetLastError());
  }
  Renamed = true;
}

void SetEnvironmentValue(const std::string& AName, const std::string& AValue) {
  _wputenv_s(Wide(AName).c_str(), Wide(AValue).c_str());  // empty removes it
}

char PathSeparator() {
  return '\\';
}

std::string DefaultPathTableFolder() {
  return "C:\\LanePOS\\";
}

std::string JoinPathText(std::string_view AFolder, std::string_view AName) {
  std::string Result(AFolder);
  Result += '\\';
  Result += AName;
  return Result;
}

std::string IncludeTrailingSeparator(std::string AFolder) {
  if (!AFolder.empty() && AFolder.back() != '\\') AFolder += '\\';
  return AFolder;
}

namespace {

class TWindowsFileLock final : public TFileLock {
 public:
  explicit TWindowsFileLock(THandle AFile) : FFile(std::move(AFile)) {}

 private:
  THandle FFile;  // closing it lets the lock go
};

}  // namespace

// The file opened without sharing: no other handle can open it meanwhile.
// It holds nothing, yet it gets the private access list: anyone who could
// open it could hold the lock, and keep the service from taking it.
std::unique_ptr<TFileLock> TryLockFile(const std::filesystem::path& APath) {
  TSecurityDescriptor Private(kPrivateAccess);
  THandle File(::CreateFileW(APath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, Private.Attributes(),
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  const DWORD Error = ::GetLastError();
  if (File.Valid()) {
    // A lock file made without it (by an earlier install, say) would keep
    // the folder's list: it is set here, which needs no share of the open
    // file's content. The lock holds all the same when this fails.
    if (Error == ERROR_ALREADY_EXISTS) {
      BOOL Present = FALSE;
      BOOL Defaulted = FALSE;
      PACL Dacl = nullptr;
      if (::GetSecurityDescriptorDacl(Private.Get(), &Present, &Dacl, &Defaulted) && Present) {
        std::wstring Path = APath.wstring();
        ::SetNamedSecurityInfoW(Path.data(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, Dacl, nullptr);
      }
    }
    return std::make_unique<TWindowsFileLock>(std::move(File));
  }
  if (Error == ERROR_SHARING_VIOLATION || Error == ERROR_LOCK_VIOLATION) return nullptr;
  throw std::runtime_error("Cannot open the lock file " + APath.string() + ": " +
                           SystemErrorText(Error));
}

namespace {

class TWindowsReadOnlyFile final : public TReadOnlyFile {
 public:
  TWindowsReadOnlyFile(THandle AFile, std::uint64_t ASize, std::filesystem::path APath)
      : TReadOnlyFile(ASize), FFile(std::move(AFile)), FPath(std::move(APath)) {}

  std::size_t ReadSome(std::uint64_t AOffset, char* ABuffer, std::size_t ALength) override {
    OVERLAPPED At{};
    At.Offset = static_cast<DWORD>(AOffset & 0xFFFFFFFF);
    At.OffsetHigh = static_cast<DWORD>(AOffset >> 32);
    DWORD Count = 0;
    const DWORD Want = static_cast<DWORD>(std::min<std::size_t>(ALength, 1 << 20));
    if (!::ReadFile(FFile.Get(), ABuffer, Want, &Count, &At)) {
      const DWORD Code = ::GetLastError();
      if (Code == ERROR_HANDLE_EOF) return 0;
      throw FileError("Cannot read", FPath, Code);
    }
    return Count;
  }

 private:
  THandle FFile;
  std::filesystem::path FPath;
};

}  // namespace

std::unique_ptr<TReadOnlyFile> OpenFileForReading(const std::filesystem::path& APath) {
  THandle File(::CreateFileW(APath.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!File.Valid()) {
    const DWORD Code = ::GetLastError();
    if (Code == ERROR_FILE_NOT_FOUND || Code == ERROR_PATH_NOT_FOUND) return nullptr;
    throw FileError("Cannot read", APath, Code);
  }
  LARGE_INTEGER Size{};
  if (::GetFileType(File.Get()) != FILE_TYPE_DISK || !::GetFileSizeEx(File.Get(), &Size)) {
    throw std::runtime_error("Cannot read " + APath.string() + ": it is not a regular file");
  }
  return std::make_unique<TWindowsReadOnlyFile>(std::move(File),
                                                static_cast<std::uint64_t>(Size.QuadPart), APath);
}

// %APPDATA% is the roaming folder of the account (of LocalSystem for the
// service); the shell's answer when it is not set.
std::filesystem::path ApplicationDataFolder() {
  if (const wchar_t* AppData = _wgetenv(L"APPDATA"); AppData && *AppData) return AppData;
  wchar_t Folder[MAX_PATH] = {};
  if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, Folder))) {
    return Folder;
  }
  return L"C:\\";
}

}  // namespace veltor::platform
