// The code page a store database keeps its text in. The point-of-sale
// programs write it in the Windows code page of the store's machines
// (Windows-1252 in the chains this serves); a store may keep UTF-8 instead.
// The program works in UTF-8: the store's text is decoded where it is read
// and encoded where it is written back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltor::platform {

class TCodePage {
 public:
  enum class TKind { Utf8, Windows1252 };

  // UTF-8: texts pass as they are (a byte that is no UTF-8 becomes U+FFFD
  // where the dashboard keeps the text).
  TCodePage() = default;
  explicit TCodePage(TKind AKind) : FKind(AKind) {}

  // The setting's text: "1252" (or "Windows-1252", "cp1252") and "UTF-8"
  // (or "UTF8", "65001"), letter case ignored; none for anything else.
  static std::optional<TCodePage> FromSetting(std::string_view AText);

  TKind Kind() const { return FKind; }
  // As "/check" shows it: "1252 (Windows-1252)", "UTF-8".
  std::string Name() const;

  // AText of the store in UTF-8; a byte the code page does not define
  // (0x81, 0x8D, 0x8F, 0x90, 0x9D in Windows-1252) becomes U+FFFD.
  std::string ToUtf8(std::string_view AText) const;
  // AText (UTF-8) in the store's code page; a character it cannot hold
  // becomes '?'.
  std::string FromUtf8(std::string_view AText) const;

  bool operator==(const TCodePage&) const = default;

 private:
  TKind FKind = TKind::Utf8;
};

// Text in the system's 8-bit code page, as the machine's other programs
// read a file without a byte-order mark: Windows' ANSI code page (a
// character it cannot hold becomes '?'), UTF-8 on Linux (unchanged).
std::string ToSystemCodePage(std::string_view AText);
std::string FromSystemCodePage(std::string_view ABytes);

}  // namespace veltor::platform
