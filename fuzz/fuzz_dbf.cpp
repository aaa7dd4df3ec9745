// The dBase reader: any bytes are read or refused with an error, never more.
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "platform/DbfTable.h"

using veltor::platform::TDbfTable;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  try {
    const auto Table =
        TDbfTable::Parse(std::string_view(reinterpret_cast<const char*>(AData), ASize));
    for (const char* Field : {"Cat", "TargetPath"}) {
      try {
        Table.FindFirst(Field, "DEFAULT", "TargetPath",
                        TDbfTable::TMatch::LetterCaseAndPaddingIgnored);
      } catch (const std::runtime_error&) {
      }
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
