// unixODBC's narrow calls carry UTF-8 to the driver unchanged.
#include "platform/odbc/OdbcText.h"

namespace veltor::platform::odbc {

TOdbcString ToOdbcText(std::string_view AText) {
  return TOdbcString(reinterpret_cast<const SQLTCHAR*>(AText.data()), AText.size());
}

bool BytesForByteDrivers() {
  return true;
}

std::string FromOdbcText(const SQLTCHAR* AText, std::size_t ALength) {
  return std::string(reinterpret_cast<const char*>(AText), ALength);
}

}  // namespace veltor::platform::odbc
