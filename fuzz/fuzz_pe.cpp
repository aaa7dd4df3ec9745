// The PE version reader: any bytes give a version or none, and never throw.
#include <cstdint>
#include <string_view>

#include "platform/PeVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  const auto Version = veltor::platform::ReadFileLongVersion(
      std::string_view(reinterpret_cast<const char*>(AData), ASize));
  (void)veltor::platform::LongVersionToString(Version);
  return 0;
}
