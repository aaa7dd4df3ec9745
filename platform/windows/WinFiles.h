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

// WriteFileAtomically, with the new file's own access list given in SDDL
// (ASddl): the file then takes that list and not the replaced file's.
// A null ASddl keeps the replaced file's list, as WriteFileAtomically does.
void WriteFileAtomicallyWithAccess(const std::filesystem::path& APath, std::string_view ABytes,
                                   const wchar_t* ASddl);

}  // namespace veltor::platform
