// UTF-8, as the rest of the program keeps its texts, to and from the
// UTF-16 of the Windows API (Windows only).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace veltor::platform {

inline std::wstring Wide(std::string_view AText) {
  if (AText.empty()) return {};
  const int Size =
      ::MultiByteToWideChar(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), nullptr, 0);
  std::wstring Result(static_cast<std::size_t>(Size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), Result.data(),
                        Size);
  return Result;
}

inline std::string Narrow(std::wstring_view AText) {
  if (AText.empty()) return {};
  const int Size = ::WideCharToMultiByte(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string Result(static_cast<std::size_t>(Size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), Result.data(),
                        Size, nullptr, nullptr);
  return Result;
}

// The system's text for an error code, without its trailing line break.
inline std::string SystemErrorText(DWORD ACode) {
  wchar_t* Buffer = nullptr;
  const DWORD Length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, ACode, 0, reinterpret_cast<wchar_t*>(&Buffer), 0, nullptr);
  std::string Text = Length ? Narrow(std::wstring_view(Buffer, Length)) : "";
  if (Buffer) ::LocalFree(Buffer);
  while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r' || Text.back() == ' '))
    Text.pop_back();
  if (Text.empty()) Text = "system error " + std::to_string(ACode);
  return Text;
}

}  // namespace veltor::platform
