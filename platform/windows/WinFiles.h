// Files on Windows beyond the portable seam (Windows only).
#pragma once

#include <windows.h>

#include <filesystem>
#include <string_view>
#include <utility>

namespace veltor::platform {

// A kernel handle, closed on every path out; none is held when it is null
// or INVALID_HANDLE_VALUE (the two ways the API says it opened nothing).
class THandle {
 public:
  explicit THandle(HANDLE AHandle) : FHandle(AHandle) {}
  ~THandle() {
    if (Valid()) ::CloseHandle(FHandle);
  }
  THandle(THandle&& AOther) noexcept
      : FHandle(std::exchange(AOther.FHandle, INVALID_HANDLE_VALUE)) {}
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  THandle& operator=(THandle&&) = delete;
  HANDLE Get() const { return FHandle; }
  bool Valid() const { return FHandle && FHandle != INVALID_HANDLE_VALUE; }
  bool Close() { return ::CloseHandle(std::exchange(FHandle, INVALID_HANDLE_VALUE)) != 0; }

 private:
  HANDLE FHandle;
};

// The access list of a private file (TFileAccess::Private) and of a lock
// file: full control for LocalSystem, the service's account, and for the
// Administrators, nobody else; protected, so that nothing of the folder's
// list is inherited.
inline constexpr wchar_t kPrivateAccess[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";

// A security descriptor made from SDDL, freed with its owner. Throws
// std::runtime_error when the text is no valid SDDL.
class TSecurityDescriptor {
 public:
  explicit TSecurityDescriptor(const wchar_t* ASddl);
  ~TSecurityDescriptor() { ::LocalFree(FDescriptor); }
  TSecurityDescriptor(const TSecurityDescriptor&) = delete;
  TSecurityDescriptor& operator=(const TSecurityDescriptor&) = delete;
  PSECURITY_DESCRIPTOR Get() const { return FDescriptor; }
  // For CreateFile: a new file takes this descriptor.
  SECURITY_ATTRIBUTES* Attributes() { return &FAttributes; }

 private:
  PSECURITY_DESCRIPTOR FDescriptor = nullptr;
  SECURITY_ATTRIBUTES FAttributes{};
};

// WriteFileAtomically, with the new file's own access list given in SDDL
// (ASddl): the file then takes that list and not the replaced file's.
// A null ASddl keeps the replaced file's list, as WriteFileAtomically does.
void WriteFileAtomicallyWithAccess(const std::filesystem::path& APath, std::string_view ABytes,
                                   const wchar_t* ASddl);

}  // namespace veltor::platform
