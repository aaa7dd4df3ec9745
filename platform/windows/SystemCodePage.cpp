// Windows' 8-bit text files are in the ANSI code page of the machine.
#include <windows.h>

#include "WinText.h"
#include "platform/CodePage.h"

namespace veltor::platform {

std::string ToSystemCodePage(std::string_view AText) {
  const std::wstring Text = Wide(AText);
  if (Text.empty()) return {};
  const int Size = ::WideCharToMultiByte(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()),
                                         nullptr, 0, "?", nullptr);
  std::string Bytes(static_cast<std::size_t>(Size), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, Text.data(), static_cast<int>(Text.size()), Bytes.data(), Size,
                        "?", nullptr);
  return Bytes;
}

std::string FromSystemCodePage(std::string_view ABytes) {
  if (ABytes.empty()) return {};
  const int Size =
      ::MultiByteToWideChar(CP_ACP, 0, ABytes.data(), static_cast<int>(ABytes.size()), nullptr, 0);
  std::wstring Text(static_cast<std::size_t>(Size), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, ABytes.data(), static_cast<int>(ABytes.size()), Text.data(),
                        Size);
  return Narrow(Text);
}

}  // namespace veltor::platform
