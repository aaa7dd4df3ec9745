// unixODBC's narrow calls carry UTF-8 to the driver unchanged.
#include "platform/odbc/OdbcText.h"

namespace veltor::platform::odbc {

TOdbcString ToOdbcText(std::string_view AText) {
  return TOdbcString(reinterpret_cast<const SQLTCHAR*>(AText.data()), AText.size());
}

std::string FromOdbcText(const SQLTCHAR* AText, std::size_t ALength) {
  return std::string(reinterpret_cast<const char*>(AText), ALength);
}

TOdbcString ToStoreText(std::string_view AText, const TCodePage& ACodePage) {
  return ToOdbcText(ACodePage.FromUtf8(AText));
}

}  // namespace veltor::platform::odbc
