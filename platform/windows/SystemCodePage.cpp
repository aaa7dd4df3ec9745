// Windows' 8-bit text files are in the ANSI code page of the machine; on a
// machine set to use UTF-8 for it, in UTF-8.
#include <windows.h>

#include "WinText.h"
#include "platform/CodePage.h"

namespace veltor::platform {

std::string ToSystemCodePage(std::string_view AText) {
  if (::GetACP() == CP_UTF8 || AText.empty()) return std::string(AText);
  const std::wstring Text = Wide(AText);
  // No look-alikes ('L' for 'Ł'): what the code page cannot hold is '?'.
  const DWORD Flags = WC_NO_BEST_FIT_CHARS;
  const int Size = ::WideCharToMultiByte(CP_ACP, Flags, Text.data(), static_cast<int>(Text.size()),
                                         nullptr, 0, "?", nullptr);
  if (Size <= 0) return std::string(AText);
  std::string Bytes(static_cast<std::size_t>(Size), '\0');
  ::WideCharToMultiByte(CP_ACP, Flags, Text.data(), static_cast<int>(Text.size()), Bytes.data(),
                        Size, "?", nullptr);
  return Bytes;
}

std::string FromSystemCodePage(std::string_view ABytes) {
  if (::GetACP() == CP_UTF8 || ABytes.empty()) return std::string(ABytes);
  const int Size =
      ::MultiByteToWideChar(CP_ACP, 0, ABytes.data(), static_cast<int>(ABytes.size()), nullptr, 0);
  if (Size <= 0) return std::string(ABytes);
  std::wstring Text(static_cast<std::size_t>(Size), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, ABytes.data(), static_cast<int>(ABytes.size()), Text.data(),
                        Size);
  return Narrow(Text);
}

}  // namespace veltor::platform
