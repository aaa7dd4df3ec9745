// Small text helpers shared by every subsystem. All case rules here change
// only the ASCII letters, as the service's comparisons do.
#pragma once

#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltor {

// The text without its leading and trailing characters of codes 0 to 32.
std::string Trim(std::string_view AText);

std::string AsciiLower(std::string_view AText);
std::string AsciiUpper(std::string_view AText);
bool SameText(std::string_view A, std::string_view B);

bool StartsWithText(std::string_view AText, std::string_view APrefix);  // case ignored
// Position of the first occurrence of ANeedle, letter case ignored.
std::string_view::size_type FindText(std::string_view AText, std::string_view ANeedle);

// A 32-bit integer as the settings read it: "0x" followed by hexadecimal
// digits (letter case ignored, more than two characters), else a decimal
// number with an optional sign. Anything else gives no value.
std::optional<int> ParseIniInteger(std::string_view AText);

// The longest start of AText of at most ABytes that ends at a character's
// start (a UTF-8 sequence is never split).
std::string_view Utf8Prefix(std::string_view AText, std::size_t ABytes);

// The pieces of AText between the separators, empty ones too: at least one.
std::vector<std::string_view> SplitText(std::string_view AText, char ASeparator);

// The parts one after another, ASeparator between each two ("a, b, c"),
// ALastSeparator between the last two ("a, b and c"); no parts give an
// empty text. A part is anything a std::string_view is made from.
template <std::ranges::input_range TParts>
std::string Join(TParts&& AParts, std::string_view ASeparator, std::string_view ALastSeparator) {
  std::string Text;
  std::string::size_type LastAt = std::string::npos;
  bool First = true;
  for (const auto& Part : AParts) {
    if (!First) {
      LastAt = Text.size();
      Text += ASeparator;
    }
    First = false;
    Text += std::string_view(Part);
  }
  if (LastAt != std::string::npos) Text.replace(LastAt, ASeparator.size(), ALastSeparator);
  return Text;
}
template <std::ranges::input_range TParts>
std::string Join(TParts&& AParts, std::string_view ASeparator) {
  return Join(std::forward<TParts>(AParts), ASeparator, ASeparator);
}

// The last part of a path, after its last '/' or '\\' (either system's).
std::string_view FileNamePart(std::string_view APath);

// The text with each line break ('\r', '\n') as a blank: it stays on the
// one line it is written on.
std::string OneLine(std::string_view AText);
// The text with each secret literal replaced by "*****": the literal
// after PASSWORD (a quoted one, or any after "="), IDENTIFIED BY, PWD= and
// PASSWORD= (keywords in any letter case, as whole words), in ' or "
// quotes (a doubled quote inside), in ODBC's braces, or unquoted up to ';',
// ',' or a blank. For the logs, which may not hold the passwords that a
// statement or a connection string carries.
std::string RedactSecrets(std::string_view AText);
// The text in double quotes, as messages name what they quote.
std::string Quoted(std::string_view AText);

// The text as valid UTF-8: each byte that does not belong to a well-formed
// sequence (a byte of another code page, an overlong form, a surrogate)
// becomes U+FFFD. Valid text comes back unchanged.
std::string ValidUtf8(std::string_view AText);

// Appends ACode (a Unicode code point) to AText in UTF-8.
void AppendUtf8(std::string& AText, char32_t ACode);

}  // namespace veltor
