// Where the tests find wine (Debian's wine64 package).
#pragma once

namespace veltor::testing_support {

inline constexpr const char* kWine = "/usr/lib/wine/wine64";
inline constexpr const char* kWineServer = "/usr/lib/wine/wineserver";

}  // namespace veltor::testing_support
