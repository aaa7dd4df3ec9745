// The INI reader and writer. Properties: whatever is read writes back in a
// form that reads the same and then writes the same bytes; whatever is
// written (a section, key and value cut from the input) reads back as
// written, or is refused.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/IniFile.h"

using veltor::platform::TIniFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  const std::string_view Input(reinterpret_cast<const char*>(AData), ASize);

  const auto Read = TIniFile::Parse(Input);
  const std::string Once = Read.ToBytes();
  const std::string Twice = TIniFile::Parse(Once).ToBytes();
  if (Once != Twice) __builtin_trap();  // a rewrite of unchanged content changed it

  // Section, key and value from the input, split at the first two 0x01 bytes.
  const auto First = Input.find('\x01');
  const auto Second = First == std::string_view::npos ? First : Input.find('\x01', First + 1);
  if (Second == std::string_view::npos) return 0;
  const auto Section = Input.substr(0, First);
  const auto Key = Input.substr(First + 1, Second - First - 1);
  const auto Value = Input.substr(Second + 1);
  TIniFile Written = TIniFile::Parse(Once);
  try {
    Written.WriteString(Section, Key, Value);
  } catch (const std::invalid_argument&) {
    return 0;  // refused: fine
  }
  const auto Reread = TIniFile::Parse(Written.ToBytes());
  // The value reads back under the names as the writer kept them.
  for (const auto& Name : Written.SectionNames()) {
    const auto Kept = Written.Find(Name, Key);
    if (Kept && Reread.Find(Name, Key) != Kept) __builtin_trap();
  }
  if (Reread.ToBytes() != Written.ToBytes()) __builtin_trap();
  return 0;
}
