#include "IniFile.h"

#include <stdexcept>

#include "Files.h"
#include "Text.h"

namespace veltor::platform {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEBom = "\xFF\xFE";
constexpr std::string_view kUtf16BEBom = "\xFE\xFF";

#ifdef _WIN32
constexpr std::string_view kNewFileLineEnd = "\r\n";
#else
constexpr std::string_view kNewFileLineEnd = "\n";
#endif

void AppendUtf8(std::string& AOut, char32_t ACode) {
  if (ACode < 0x80) {
    AOut += static_cast<char>(ACode);
  } else if (ACode < 0x800) {
    AOut += static_cast<char>(0xC0 | (ACode >> 6));
    AOut += static_cast<char>(0x80 | (ACode & 0x3F));
  } else if (ACode < 0x10000) {
    AOut += static_cast<char>(0xE0 | (ACode >> 12));
    AOut += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    AOut += static_cast<char>(0x80 | (ACode & 0x3F));
  } else {
    AOut += static_cast<char>(0xF0 | (ACode >> 18));
    AOut += static_cast<char>(0x80 | ((ACode >> 12) & 0x3F));
    AOut += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    AOut += static_cast<char>(0x80 | (ACode & 0x3F));
  }
}

std::string Utf16ToUtf8(std::string_view ABytes, bool ABigEndian) {
  std::string Out;
  auto Unit = [&](std::size_t I) -> char32_t {
    const auto B0 = static_cast<unsigned char>(ABytes[I]);
    const auto B1 = static_cast<unsigned char>(ABytes[I + 1]);
    return ABigEndian ? char32_t((B0 << 8) | B1) : char32_t((B1 << 8) | B0);
  };
  for (std::size_t I = 0; I + 1 < ABytes.size(); I += 2) {
    char32_t Code = Unit(I);
    if (Code >= 0xD800 && Code <= 0xDBFF && I + 3 < ABytes.size()) {
      const char32_t Low = Unit(I + 2);
      if (Low >= 0xDC00 && Low <= 0xDFFF) {
        Code = 0x10000 + ((Code - 0xD800) << 10) + (Low - 0xDC00);
        I += 2;
      } else {
        Code = 0xFFFD;
      }
    } else if (Code >= 0xD800 && Code <= 0xDFFF) {
      Code = 0xFFFD;
    }
    AppendUtf8(Out, Code);
  }
  return Out;
}

std::string Utf8ToUtf16(std::string_view AText, bool ABigEndian) {
  std::string Out;
  auto PutUnit = [&](char32_t AUnit) {
    const char High = static_cast<char>((AUnit >> 8) & 0xFF);
    const char Low = static_cast<char>(AUnit & 0xFF);
    Out += ABigEndian ? High : Low;
    Out += ABigEndian ? Low : High;
  };
  for (std::size_t I = 0; I < AText.size();) {
    const auto Lead = static_cast<unsigned char>(AText[I]);
    char32_t Code = 0xFFFD;
    std::size_t Length = 1;
    if (Lead < 0x80) {
      Code = Lead;
    } else if ((Lead >> 5) == 0x6) {
      Length = 2;
    } else if ((Lead >> 4) == 0xE) {
      Length = 3;
    } else if ((Lead >> 3) == 0x1E) {
      Length = 4;
    }
    if (Length > 1) {
      if (I + Length <= AText.size()) {
        Code = Lead & (0x7F >> Length);
        for (std::size_t K = 1; K < Length; ++K) {
          Code = (Code << 6) | (static_cast<unsigned char>(AText[I + K]) & 0x3F);
        }
      } else {
        Length = AText.size() - I;
      }
    }
    I += Length;
    if (Code >= 0x10000) {
      Code -= 0x10000;
      PutUnit(0xD800 + (Code >> 10));
      PutUnit(0xDC00 + (Code & 0x3FF));
    } else {
      PutUnit(Code);
    }
  }
  return Out;
}

// A key as it reads back from the file: an '=' in it would end the key
// there, and blanks around it are dropped. Writing the key in that form
// lets the next write find it again instead of adding a line each time.
std::string KeyAsRead(std::string_view AKey) {
  std::string Result = OneLine(AKey);
  for (char& C : Result) {
    if (C == '=') C = ' ';
  }
  return Trim(Result);
}

}  // namespace

std::string_view TIniFile::NewFileLineEnd() {
  return kNewFileLineEnd;
}

TIniFile TIniFile::Load(const std::filesystem::path& APath) {
  TIniFile Result;
  if (auto Bytes = ReadFileBytes(APath)) Result = Parse(*Bytes);
  Result.FPath = APath;
  return Result;
}

TIniFile TIniFile::Empty(const std::filesystem::path& APath) {
  TIniFile Result;
  Result.FPath = APath;
  return Result;
}

TIniFile TIniFile::Parse(std::string_view ABytes) {
  TIniFile Result;
  std::string Text;
  if (ABytes.starts_with(kUtf8Bom)) {
    Result.FEncoding = TTextEncoding::Utf8Bom;
    Text = ABytes.substr(kUtf8Bom.size());
  } else if (ABytes.starts_with(kUtf16LEBom)) {
    Result.FEncoding = TTextEncoding::Utf16LE;
    Text = Utf16ToUtf8(ABytes.substr(2), false);
  } else if (ABytes.starts_with(kUtf16BEBom)) {
    Result.FEncoding = TTextEncoding::Utf16BE;
    Text = Utf16ToUtf8(ABytes.substr(2), true);
  } else {
    Text = ABytes;
  }
  const auto FirstBreak = Text.find('\n');
  if (FirstBreak != std::string::npos) {
    Result.FLineEnd = (FirstBreak > 0 && Text[FirstBreak - 1] == '\r') ? "\r\n" : "\n";
  }

  TSection* Current = nullptr;
  std::size_t Start = 0;
  while (Start < Text.size()) {
    auto End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    const std::string Line = Trim(std::string_view(Text).substr(Start, End - Start));
    Start = End + 1;
    if (Line.empty() || Line.front() == ';') continue;
    if (Line.size() >= 2 && Line.front() == '[' && Line.back() == ']') {
      Result.FSections.push_back({Trim(std::string_view(Line).substr(1, Line.size() - 2)), {}});
      Current = &Result.FSections.back();
      continue;
    }
    if (!Current) continue;
    const auto Equals = Line.find('=');
    if (Equals == std::string::npos) {
      Current->Lines.push_back({"", Line, false});
    } else {
      Current->Lines.push_back({Trim(std::string_view(Line).substr(0, Equals)),
                                Trim(std::string_view(Line).substr(Equals + 1)), true});
    }
  }
  return Result;
}

std::string TIniFile::ToBytes() const {
  const std::string_view LineEnd = FLineEnd.empty() ? kNewFileLineEnd : FLineEnd;
  std::string Text;
  for (const TSection& Section : FSections) {
    Text += '[';
    Text += Section.Name;
    Text += ']';
    Text += LineEnd;
    for (const TLine& Line : Section.Lines) {
      if (Line.IsEntry) {
        Text += Line.Key;
        Text += '=';
      }
      Text += Line.Value;
      Text += LineEnd;
    }
    Text += LineEnd;
  }
  switch (FEncoding) {
    case TTextEncoding::Utf8Bom:
      return std::string(kUtf8Bom) + Text;
    case TTextEncoding::Utf16LE:
      return std::string(kUtf16LEBom) + Utf8ToUtf16(Text, false);
    case TTextEncoding::Utf16BE:
      return std::string(kUtf16BEBom) + Utf8ToUtf16(Text, true);
    case TTextEncoding::Plain:
      break;
  }
  return Text;
}

TIniFile::TSection* TIniFile::FindSection(std::string_view AName) {
  for (TSection& Section : FSections) {
    if (SameText(Section.Name, AName)) return &Section;
  }
  return nullptr;
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view AName) const {
  return const_cast<TIniFile*>(this)->FindSection(AName);
}

std::optional<std::string> TIniFile::Find(std::string_view ASection, std::string_view AKey) const {
  if (const TSection* Section = FindSection(ASection)) {
    for (const TLine& Line : Section->Lines) {
      if (Line.IsEntry && SameText(Line.Key, AKey)) return Line.Value;
    }
  }
  return std::nullopt;
}

std::string TIniFile::ReadString(std::string_view ASection, std::string_view AKey,
                                 std::string_view ADefault) const {
  auto Value = Find(ASection, AKey);
  return Value ? *Value : std::string(ADefault);
}

int TIniFile::ReadInteger(std::string_view ASection, std::string_view AKey, int ADefault) const {
  auto Value = Find(ASection, AKey);
  if (!Value) return ADefault;
  return ParseIniInteger(*Value).value_or(ADefault);
}

// Names and values are kept in the form they read back as (one line,
// without blanks at the ends), so that what is written reads back the same
// and a rewrite of unchanged content changes nothing.
void TIniFile::WriteString(std::string_view ASection, std::string_view AKey,
                           std::string_view AValue) {
  // A UTF-16 file holds only what UTF-8 can say: a byte that is no UTF-8
  // reads back as U+FFFD there, so it is written so.
  auto AsRead = [this](std::string AText) {
    if (FEncoding != TTextEncoding::Utf16LE && FEncoding != TTextEncoding::Utf16BE) return AText;
    return Utf16ToUtf8(Utf8ToUtf16(AText, false), false);
  };
  const std::string Key = KeyAsRead(AsRead(std::string(AKey)));
  if (Key.starts_with(';') || Key.starts_with('[')) {
    throw std::invalid_argument("The key \"" + Key +
                                "\" cannot be kept in an INI file: it would "
                                "read back as a " +
                                (Key.starts_with(';') ? "comment" : "section"));
  }
  // A line break inside a name or value would start a line of its own, and
  // could forge entries or sections: each becomes a blank.
  const std::string SectionName = Trim(OneLine(AsRead(std::string(ASection))));
  const std::string Value = Trim(OneLine(AsRead(std::string(AValue))));
  TSection* Section = FindSection(SectionName);
  if (!Section) {
    FSections.push_back({SectionName, {}});
    Section = &FSections.back();
  }
  for (TLine& Line : Section->Lines) {
    if (Line.IsEntry && SameText(Line.Key, Key)) {
      if (Line.Value != Value) {
        Line.Value = Value;
        FModified = true;
      }
      return;
    }
  }
  Section->Lines.push_back({Key, Value, true});
  FModified = true;
}

void TIniFile::WriteInteger(std::string_view ASection, std::string_view AKey, int AValue) {
  WriteString(ASection, AKey, std::to_string(AValue));
}

std::vector<std::string> TIniFile::SectionNames() const {
  std::vector<std::string> Names;
  for (const TSection& Section : FSections) Names.push_back(Section.Name);
  return Names;
}

void TIniFile::Save() {
  if (FPath.empty()) throw std::logic_error("An INI document without a file cannot be saved");
  WriteFileAtomically(FPath, ToBytes());
  FModified = false;
}

void TIniFile::SaveIfModified() {
  if (FModified) Save();
}

}  // namespace veltor::platform
