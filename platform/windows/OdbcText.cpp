// The wide ODBC calls of Windows carry UTF-16.
#include "platform/odbc/OdbcText.h"

#include "WinText.h"

namespace veltor::platform::odbc {

static_assert(sizeof(SQLTCHAR) == sizeof(wchar_t), "the wide ODBC calls are used on Windows");

TOdbcString ToOdbcText(std::string_view AText) {
  const std::wstring Text = Wide(AText);
  return TOdbcString(reinterpret_cast<const SQLTCHAR*>(Text.data()), Text.size());
}

bool BytesForByteDrivers() {
  return false;
}

std::string FromOdbcText(const SQLTCHAR* AText, std::size_t ALength) {
  return Narrow(std::wstring_view(reinterpret_cast<const wchar_t*>(AText), ALength));
}

}  // namespace veltor::platform::odbc
