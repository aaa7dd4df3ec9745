#include "IniFile.h"

#include <stdexcept>

#include "CodePage.h"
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

// A character that Trim drops at the ends of a line, a name or a value.
bool IsBlank(char C) {
  return static_cast<unsigned char>(C) <= 32;
}

bool IsUtf16(TTextEncoding AEncoding) {
  return AEncoding == TTextEncoding::Utf16LE || AEncoding == TTextEncoding::Utf16BE;
}

// The code unit of a line feed at AAt, in the file's encoding.
bool IsLineFeed(std::string_view ABytes, std::size_t AAt, TTextEncoding AEncoding) {
  switch (AEncoding) {
    case TTextEncoding::Utf16LE:
      return ABytes[AAt] == '\n' && ABytes[AAt + 1] == '\0';
    case TTextEncoding::Utf16BE:
      return ABytes[AAt] == '\0' && ABytes[AAt + 1] == '\n';
    case TTextEncoding::Plain:
    case TTextEncoding::Utf8Bom:
    case TTextEncoding::SystemCodePage:
      break;
  }
  return ABytes[AAt] == '\n';
}

// The length of the first line of ABytes, with its line feed if it has one.
// A line feed is found only on a whole code unit: in UTF-16, a stray last
// byte of an odd-sized file belongs to its last line.
std::size_t LineLength(std::string_view ABytes, TTextEncoding AEncoding) {
  const std::size_t Unit = IsUtf16(AEncoding) ? 2 : 1;
  for (std::size_t At = 0; At + Unit <= ABytes.size(); At += Unit) {
    if (IsLineFeed(ABytes, At, AEncoding)) return At + Unit;
  }
  return ABytes.size();
}

std::string_view ByteOrderMark(TTextEncoding AEncoding) {
  switch (AEncoding) {
    case TTextEncoding::Utf8Bom:
      return kUtf8Bom;
    case TTextEncoding::Utf16LE:
      return kUtf16LEBom;
    case TTextEncoding::Utf16BE:
      return kUtf16BEBom;
    case TTextEncoding::Plain:
    case TTextEncoding::SystemCodePage:
      break;
  }
  return {};
}

}  // namespace

std::string_view TIniFile::NewFileLineEnd() {
  return kNewFileLineEnd;
}

TIniFile TIniFile::Load(const std::filesystem::path& APath, TTextEncoding APlain) {
  TIniFile Result = Empty(APath, APlain);
  if (auto Bytes = ReadFileBytes(APath)) Result = Parse(*Bytes, APlain);
  Result.FPath = APath;
  return Result;
}

TIniFile TIniFile::Empty(const std::filesystem::path& APath, TTextEncoding APlain) {
  TIniFile Result;
  Result.FPath = APath;
  Result.FEncoding = APlain;
  return Result;
}

// Each line keeps its bytes as read; what reads see in it is taken from its
// text once, here, and again only for a line that a write changes.
TIniFile TIniFile::Parse(std::string_view ABytes, TTextEncoding APlain) {
  TIniFile Result;
  Result.FEncoding = APlain;
  for (const auto Encoding :
       {TTextEncoding::Utf8Bom, TTextEncoding::Utf16LE, TTextEncoding::Utf16BE}) {
    if (ABytes.starts_with(ByteOrderMark(Encoding))) {
      Result.FEncoding = Encoding;
      ABytes.remove_prefix(ByteOrderMark(Encoding).size());
      break;
    }
  }
  bool InSection = false;
  while (!ABytes.empty()) {
    const std::size_t Length = LineLength(ABytes, Result.FEncoding);
    std::string Bytes(ABytes.substr(0, Length));
    ABytes.remove_prefix(Length);
    const std::string Text = Result.Decode(Bytes);
    if (Result.FLineEnd.empty() && Text.ends_with('\n')) {
      Result.FLineEnd = Text.ends_with("\r\n") ? "\r\n" : "\n";
    }
    Result.FLines.push_back(ReadLine(std::move(Bytes), Text, InSection));
    InSection = InSection || Result.FLines.back().Kind == TLineKind::Section;
  }
  return Result;
}

TIniFile::TLine TIniFile::ReadLine(std::string ABytes, std::string_view AText, bool AInSection) {
  TLine Result;
  Result.Bytes = std::move(ABytes);
  const std::string Line = Trim(AText);
  if (Line.empty()) {
    Result.Kind = TLineKind::Blank;
  } else if (Line.front() == ';') {
    Result.Kind = TLineKind::Comment;
  } else if (Line.size() >= 2 && Line.front() == '[' && Line.back() == ']') {
    Result.Kind = TLineKind::Section;
    Result.Name = Trim(std::string_view(Line).substr(1, Line.size() - 2));
  } else if (!AInSection) {
    Result.Kind = TLineKind::Other;
  } else if (const auto Equals = Line.find('='); Equals != std::string::npos) {
    Result.Kind = TLineKind::Entry;
    Result.Name = Trim(std::string_view(Line).substr(0, Equals));
    Result.Value = Trim(std::string_view(Line).substr(Equals + 1));
  } else if (Line.front() == '#') {
    Result.Kind = TLineKind::Comment;
  }
  return Result;
}

std::string TIniFile::Decode(std::string_view ABytes) const {
  if (FEncoding == TTextEncoding::SystemCodePage) return FromSystemCodePage(ABytes);
  if (!IsUtf16(FEncoding)) return std::string(ABytes);
  return Utf16ToUtf8(ABytes, FEncoding == TTextEncoding::Utf16BE);
}

std::string TIniFile::Encode(std::string_view AText) const {
  if (FEncoding == TTextEncoding::SystemCodePage) return ToSystemCodePage(AText);
  if (!IsUtf16(FEncoding)) return std::string(AText);
  return Utf8ToUtf16(AText, FEncoding == TTextEncoding::Utf16BE);
}

std::string_view TIniFile::LineEnd() const {
  return FLineEnd.empty() ? kNewFileLineEnd : std::string_view(FLineEnd);
}

std::string TIniFile::ToBytes() const {
  const std::string_view Mark = ByteOrderMark(FEncoding);
  std::size_t Size = Mark.size();
  for (const TLine& Line : FLines) Size += Line.Bytes.size();
  std::string Bytes;
  Bytes.reserve(Size);
  Bytes += Mark;
  for (const TLine& Line : FLines) Bytes += Line.Bytes;
  return Bytes;
}

std::optional<std::size_t> TIniFile::FindSection(std::string_view AName) const {
  for (std::size_t At = 0; At < FLines.size(); ++At) {
    if (FLines[At].Kind == TLineKind::Section && SameText(FLines[At].Name, AName)) return At;
  }
  return std::nullopt;
}

std::optional<std::string> TIniFile::Find(std::string_view ASection, std::string_view AKey) const {
  if (const auto Header = FindSection(ASection)) {
    for (std::size_t At = *Header + 1; At < FLines.size(); ++At) {
      const TLine& Line = FLines[At];
      if (Line.Kind == TLineKind::Section) break;
      if (Line.Kind == TLineKind::Entry && SameText(Line.Name, AKey)) return Line.Value;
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

// The value between the blanks after the '=' and those before the line's
// end is replaced; the key and those blanks stay as the file has them. An
// empty value is written after the blanks that follow the '='.
void TIniFile::SetValue(TLine& ALine, std::string_view AValue) {
  std::string Text = Decode(ALine.Bytes);
  std::size_t End = Text.size();
  if (Text.ends_with("\r\n")) {
    End -= 2;
  } else if (Text.ends_with('\n')) {
    End -= 1;
  }
  std::size_t First = Text.find('=') + 1;
  while (First < End && IsBlank(Text[First])) ++First;
  std::size_t Last = End;
  while (Last > First && IsBlank(Text[Last - 1])) --Last;
  Text.replace(First, Last - First, AValue);
  ALine = ReadLine(Encode(Text), Text, true);
}

// Gives the last line its line end, so that a line can follow it. In a
// UTF-16 file, a stray last byte, which no read sees, would shift every
// code unit after it and goes.
void TIniFile::EndLastLine() {
  if (FLines.empty()) return;
  std::string& Bytes = FLines.back().Bytes;
  if (IsUtf16(FEncoding) && Bytes.size() % 2 != 0) Bytes.pop_back();
  if (Bytes.empty() || !IsLineFeed(Bytes, Bytes.size() - (IsUtf16(FEncoding) ? 2 : 1), FEncoding)) {
    Bytes += Encode(LineEnd());
  }
}

void TIniFile::InsertLine(std::size_t AAt, std::string_view AText) {
  if (AAt == FLines.size()) EndLastLine();
  const std::string Text = std::string(AText) + std::string(LineEnd());
  FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(AAt),
                ReadLine(Encode(Text), Text, true));
}

void TIniFile::AppendLine(std::string_view AText) {
  InsertLine(FLines.size(), AText);
}

// Names and values are kept in the form they read back as (one line,
// without blanks at the ends), so that what is written reads back the same
// and a rewrite of unchanged content changes nothing.
void TIniFile::WriteString(std::string_view ASection, std::string_view AKey,
                           std::string_view AValue) {
  // A UTF-16 file holds only what UTF-8 can say: a byte that is no UTF-8
  // reads back as U+FFFD there, so it is written so.
  auto AsRead = [this](std::string AText) {
    // So does the system code page, with '?' for what it cannot hold.
    if (FEncoding == TTextEncoding::SystemCodePage) {
      return FromSystemCodePage(ToSystemCodePage(AText));
    }
    if (!IsUtf16(FEncoding)) return AText;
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
  const std::string Entry = Key + "=" + Value;

  const auto Header = FindSection(SectionName);
  if (!Header) {
    // A blank line parts the new section from what the file holds.
    if (!FLines.empty() && FLines.back().Kind != TLineKind::Blank) AppendLine("");
    AppendLine("[" + SectionName + "]");
    AppendLine(Entry);
    FModified = true;
    return;
  }
  // A new key goes below the section's last line that is neither blank nor
  // a comment: the blank and comment lines that follow it mostly part the
  // section from the next one or speak of that one. A section without such
  // a line keeps the comments directly under its header above the key.
  std::size_t NewAt = *Header + 1;
  bool HasContent = false;
  for (std::size_t At = *Header + 1; At < FLines.size(); ++At) {
    TLine& Line = FLines[At];
    if (Line.Kind == TLineKind::Section) break;
    if (Line.Kind == TLineKind::Entry && SameText(Line.Name, Key)) {
      if (Line.Value != Value) {
        SetValue(Line, Value);
        FModified = true;
      }
      return;
    }
    const bool IsComment = Line.Kind == TLineKind::Comment ||
                           (Line.Kind == TLineKind::Entry && Line.Name.starts_with('#'));
    if (IsComment) {
      if (!HasContent && At == NewAt) NewAt = At + 1;
    } else if (Line.Kind != TLineKind::Blank) {
      NewAt = At + 1;
      HasContent = true;
    }
  }
  InsertLine(NewAt, Entry);
  FModified = true;
}

void TIniFile::WriteInteger(std::string_view ASection, std::string_view AKey, int AValue) {
  WriteString(ASection, AKey, std::to_string(AValue));
}

std::vector<std::string> TIniFile::SectionNames() const {
  std::vector<std::string> Names;
  for (const TLine& Line : FLines) {
    if (Line.Kind == TLineKind::Section) Names.push_back(Line.Name);
  }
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
