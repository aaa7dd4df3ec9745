#include "CodePage.h"

#include <array>

#include "Text.h"

namespace veltor::platform {

namespace {

// Windows-1252 from 0x80 to 0x9F; zero where it defines no character. The
// other bytes are the same code points as in Unicode (ASCII, Latin-1).
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The Windows-1252 byte of ACode; '?' when it has none.
char Windows1252Byte(char32_t ACode) {
  if (ACode < 0x80 || (ACode >= 0xA0 && ACode <= 0xFF)) return static_cast<char>(ACode);
  for (std::size_t Index = 0; Index < kWindows1252High.size(); ++Index) {
    if (kWindows1252High[Index] != 0 && kWindows1252High[Index] == ACode) {
      return static_cast<char>(0x80 + Index);
    }
  }
  return '?';
}

}  // namespace

std::optional<TCodePage> TCodePage::FromSetting(std::string_view AText) {
  const std::string Name = AsciiLower(Trim(AText));
  if (Name == "1252" || Name == "windows-1252" || Name == "cp1252") {
    return TCodePage(TKind::Windows1252);
  }
  if (Name == "utf-8" || Name == "utf8" || Name == "65001") return TCodePage(TKind::Utf8);
  return std::nullopt;
}

std::string TCodePage::Name() const {
  return FKind == TKind::Utf8 ? "UTF-8" : "1252 (Windows-1252)";
}

std::string TCodePage::ToUtf8(std::string_view AText) const {
  if (FKind == TKind::Utf8) return std::string(AText);
  std::string Text;
  Text.reserve(AText.size());
  for (const char Byte : AText) {
    const auto Code = static_cast<unsigned char>(Byte);
    if (Code >= 0x80 && Code < 0xA0) {
      const char16_t Mapped = kWindows1252High[Code - 0x80];
      AppendUtf8(Text, Mapped == 0 ? char32_t{0xFFFD} : char32_t{Mapped});
    } else {
      AppendUtf8(Text, Code);
    }
  }
  return Text;
}

std::string TCodePage::FromUtf8(std::string_view AText) const {
  if (FKind == TKind::Utf8) return std::string(AText);
  const std::string Valid = ValidUtf8(AText);
  std::string Text;
  Text.reserve(Valid.size());
  for (std::size_t At = 0; At < Valid.size();) {
    const auto Lead = static_cast<unsigned char>(Valid[At]);
    const std::size_t Length = Lead < 0x80 ? 1 : Lead < 0xE0 ? 2 : Lead < 0xF0 ? 3 : 4;
    char32_t Code = Length == 1 ? Lead : Lead & (0x3F >> (Length - 1));
    for (std::size_t Next = 1; Next < Length; ++Next) {
      Code = (Code << 6) | (static_cast<unsigned char>(Valid[At + Next]) & 0x3F);
    }
    Text += Windows1252Byte(Code);
    At += Length;
  }
  return Text;
}

}  // namespace veltor::platform
