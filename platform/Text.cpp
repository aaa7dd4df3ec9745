#include "Text.h"

#include <cctype>
#include <charconv>
#include <cstdint>

namespace veltor {

namespace {
char LowerChar(char C) {
  return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}
char UpperChar(char C) {
  return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C;
}
bool IsTrimmed(char C) {
  return static_cast<unsigned char>(C) <= 32;
}
}  // namespace

std::string Trim(std::string_view AText) {
  std::size_t First = 0;
  std::size_t Last = AText.size();
  while (First < Last && IsTrimmed(AText[First])) ++First;
  while (Last > First && IsTrimmed(AText[Last - 1])) --Last;
  return std::string(AText.substr(First, Last - First));
}

std::string AsciiLower(std::string_view AText) {
  std::string Result(AText);
  for (char& C : Result) C = LowerChar(C);
  return Result;
}

std::string AsciiUpper(std::string_view AText) {
  std::string Result(AText);
  for (char& C : Result) C = UpperChar(C);
  return Result;
}

bool SameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I) {
    if (LowerChar(A[I]) != LowerChar(B[I])) return false;
  }
  return true;
}

bool StartsWithText(std::string_view AText, std::string_view APrefix) {
  return AText.size() >= APrefix.size() && SameText(AText.substr(0, APrefix.size()), APrefix);
}

std::string_view::size_type FindText(std::string_view AText, std::string_view ANeedle) {
  if (ANeedle.size() > AText.size()) return std::string_view::npos;
  for (std::size_t I = 0; I + ANeedle.size() <= AText.size(); ++I) {
    if (SameText(AText.substr(I, ANeedle.size()), ANeedle)) return I;
  }
  return std::string_view::npos;
}

std::optional<int> ParseIniInteger(std::string_view AText) {
  const char* First = AText.data();
  const char* Last = AText.data() + AText.size();
  if (AText.size() > 2 && StartsWithText(AText, "0x")) {
    // Hexadecimal values fill the 32 bits, as 0xFFFFFFFF reads -1.
    std::uint32_t Value = 0;
    auto [End, Error] = std::from_chars(First + 2, Last, Value, 16);
    if (Error != std::errc() || End != Last) return std::nullopt;
    return static_cast<int>(Value);
  }
  if (First != Last && *First == '+') ++First;
  if (First == Last || *First == '+' || (First != AText.data() && *First == '-')) {
    return std::nullopt;
  }
  int Value = 0;
  auto [End, Error] = std::from_chars(First, Last, Value, 10);
  if (Error != std::errc() || End != Last) return std::nullopt;
  return Value;
}

std::string_view Utf8Prefix(std::string_view AText, std::size_t ABytes) {
  if (AText.size() <= ABytes) return AText;
  while (ABytes > 0 && (static_cast<unsigned char>(AText[ABytes]) & 0xC0) == 0x80) --ABytes;
  return AText.substr(0, ABytes);
}

std::vector<std::string_view> SplitText(std::string_view AText, char ASeparator) {
  std::vector<std::string_view> Pieces;
  for (;;) {
    const auto At = AText.find(ASeparator);
    Pieces.push_back(AText.substr(0, At));
    if (At == std::string_view::npos) return Pieces;
    AText.remove_prefix(At + 1);
  }
}

std::string_view FileNamePart(std::string_view APath) {
  const auto Slash = APath.find_last_of("/\\");
  return Slash == std::string_view::npos ? APath : APath.substr(Slash + 1);
}

std::string OneLine(std::string_view AText) {
  std::string Result(AText);
  for (char& C : Result) {
    if (C == '\r' || C == '\n') C = ' ';
  }
  return Result;
}

namespace {

bool IsNameChar(char C) {
  return std::isalnum(static_cast<unsigned char>(C)) || C == '_' || C == '$';
}

// Whether AWord stands at AAt as a whole word (any letter case).
bool WordAt(std::string_view AText, std::size_t AAt, std::string_view AWord) {
  if (AAt > 0 && IsNameChar(AText[AAt - 1])) return false;
  if (!SameText(AText.substr(AAt, AWord.size()), AWord)) return false;
  return AAt + AWord.size() >= AText.size() || !IsNameChar(AText[AAt + AWord.size()]);
}

// Past blanks and comments ("/* ... */", "-- ..." to the line's end).
std::size_t SkipBlanks(std::string_view AText, std::size_t AAt) {
  for (;;) {
    while (AAt < AText.size() && static_cast<unsigned char>(AText[AAt]) <= ' ') ++AAt;
    if (AText.substr(AAt, 2) == "/*") {
      const auto End = AText.find("*/", AAt + 2);
      AAt = End == std::string_view::npos ? AText.size() : End + 2;
    } else if (AText.substr(AAt, 2) == "--") {
      const auto End = AText.find('\n', AAt);
      AAt = End == std::string_view::npos ? AText.size() : End + 1;
    } else {
      return AAt;
    }
  }
}

bool IsQuote(char C) {
  return C == '\'' || C == '"';
}

// A quoted literal at AAt, with a prefix that marks its kind (N'...',
// E'...') or without one: AAt, or npos.
bool HasPrefix(std::string_view AText, std::size_t AAt) {
  return AAt + 1 < AText.size() &&
         std::string_view("NnEe").find(AText[AAt]) != std::string_view::npos &&
         AText[AAt + 1] == '\'';
}
std::size_t QuotedLiteralAt(std::string_view AText, std::size_t AAt) {
  if (AAt < AText.size() && (IsQuote(AText[AAt]) || HasPrefix(AText, AAt))) return AAt;
  return std::string_view::npos;
}

// Where the secret after a keyword starts, at AAt: AAt itself, or npos when
// no keyword that a secret follows stands there.
std::size_t SecretAfterKeyword(std::string_view AText, std::size_t AAt) {
  for (std::string_view Word : {"PASSWORD", "PWD"}) {
    if (!WordAt(AText, AAt, Word)) continue;
    std::size_t After = AAt + Word.size();
    // A quoted name ("Password" = '...'): past its closing quote.
    if (AAt > 0 && (AText[AAt - 1] == '"' || AText[AAt - 1] == '[' || AText[AAt - 1] == '`')) {
      const char Close = AText[AAt - 1] == '[' ? ']' : AText[AAt - 1];
      if (After < AText.size() && AText[After] == Close) ++After;
    }
    std::size_t At = SkipBlanks(AText, After);
    if (At < AText.size() && AText[At] == '=') {
      const std::size_t Value = SkipBlanks(AText, At + 1);
      const std::size_t Quote = QuotedLiteralAt(AText, Value);
      return Quote == std::string_view::npos ? Value : Quote;
    }
    if (Word != "PASSWORD") return std::string_view::npos;
    // PASSWORD('...'), as MySQL hashes one.
    if (At < AText.size() && AText[At] == '(') At = SkipBlanks(AText, At + 1);
    // Without "=" only a quoted literal: "Select Password From ..." names a column.
    return QuotedLiteralAt(AText, At);
  }
  if (WordAt(AText, AAt, "IDENTIFIED")) {
    std::size_t By = SkipBlanks(AText, AAt + 10);
    // IDENTIFIED WITH plugin BY '...'
    if (WordAt(AText, By, "WITH")) {
      By = SkipBlanks(AText, By + 4);
      while (By < AText.size() && IsNameChar(AText[By])) ++By;
      By = SkipBlanks(AText, By);
    }
    if (By > AAt + 10 && WordAt(AText, By, "BY")) {
      const std::size_t Value = SkipBlanks(AText, By + 2);
      const std::size_t Quote = QuotedLiteralAt(AText, Value);
      return Quote == std::string_view::npos ? Value : Quote;
    }
  }
  return std::string_view::npos;
}

// The end of the literal that starts at AAt.
std::size_t LiteralEnd(std::string_view AText, std::size_t AAt) {
  if (HasPrefix(AText, AAt)) ++AAt;
  const char Open = AText[AAt];
  if (Open == '\'' || Open == '"' || Open == '{') {
    const char Close = Open == '{' ? '}' : Open;
    for (std::size_t At = AAt + 1; At < AText.size(); ++At) {
      if (AText[At] != Close) continue;
      if (At + 1 < AText.size() && AText[At + 1] == Close) {
        ++At;  // doubled: part of the literal
        continue;
      }
      return At + 1;
    }
    return AText.size();
  }
  std::size_t At = AAt;
  while (At < AText.size() && AText[At] != ';' && AText[At] != ',' &&
         static_cast<unsigned char>(AText[At]) > ' ') {
    ++At;
  }
  return At;
}

}  // namespace

std::string RedactSecrets(std::string_view AText) {
  std::string Result;
  std::size_t Copied = 0;
  for (std::size_t At = 0; At < AText.size(); ++At) {
    const std::size_t Secret = SecretAfterKeyword(AText, At);
    if (Secret == std::string_view::npos || Secret >= AText.size()) continue;
    const std::size_t End = LiteralEnd(AText, Secret);
    if (End == Secret) continue;  // nothing after the keyword
    Result.append(AText.substr(Copied, Secret - Copied));
    Result += "*****";
    Copied = End;
    At = End - 1;
  }
  Result.append(AText.substr(Copied));
  return Result;
}

std::string Quoted(std::string_view AText) {
  return "\"" + std::string(AText) + "\"";
}

std::string ValidUtf8(std::string_view AText) {
  std::string Result;
  Result.reserve(AText.size());
  std::size_t I = 0;
  while (I < AText.size()) {
    const auto Byte = [&](std::size_t AAt) { return static_cast<unsigned char>(AText[AAt]); };
    const unsigned char Lead = Byte(I);
    std::size_t Length = 0;
    unsigned char Low = 0x80, High = 0xBF;  // the second byte's range
    if (Lead < 0x80) {
      Length = 1;
    } else if (Lead >= 0xC2 && Lead <= 0xDF) {
      Length = 2;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
      Length = 3;
      if (Lead == 0xE0) Low = 0xA0;   // no overlong form
      if (Lead == 0xED) High = 0x9F;  // no surrogate
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
      Length = 4;
      if (Lead == 0xF0) Low = 0x90;
      if (Lead == 0xF4) High = 0x8F;  // nothing past U+10FFFF
    }
    bool Valid = Length > 0 && I + Length <= AText.size();
    for (std::size_t K = 1; Valid && K < Length; ++K) {
      const unsigned char Next = Byte(I + K);
      Valid = K == 1 ? (Next >= Low && Next <= High) : (Next >= 0x80 && Next <= 0xBF);
    }
    if (Valid) {
      Result.append(AText.substr(I, Length));
      I += Length;
    } else {
      Result += "\xEF\xBF\xBD";
      ++I;
    }
  }
  return Result;
}

void AppendUtf8(std::string& AText, char32_t ACode) {
  if (ACode < 0x80) {
    AText += static_cast<char>(ACode);
  } else if (ACode < 0x800) {
    AText += static_cast<char>(0xC0 | (ACode >> 6));
    AText += static_cast<char>(0x80 | (ACode & 0x3F));
  } else if (ACode < 0x10000) {
    AText += static_cast<char>(0xE0 | (ACode >> 12));
    AText += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    AText += static_cast<char>(0x80 | (ACode & 0x3F));
  } else {
    AText += static_cast<char>(0xF0 | (ACode >> 18));
    AText += static_cast<char>(0x80 | ((ACode >> 12) & 0x3F));
    AText += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    AText += static_cast<char>(0x80 | (ACode & 0x3F));
  }
}

}  // namespace veltor
