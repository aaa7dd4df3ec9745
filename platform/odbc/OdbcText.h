// The ODBC headers of this system, and our UTF-8 texts to and from the
// characters of its ODBC calls: UTF-8 bytes through the narrow calls of
// unixODBC, UTF-16 through the wide calls on Windows.
#pragma once

#include <string>
#include <string_view>

#include "platform/odbc/OdbcHeaders.h"

namespace veltor::platform::odbc {

using TOdbcString = std::basic_string<SQLTCHAR>;

TOdbcString ToOdbcText(std::string_view AText);
std::string FromOdbcText(const SQLTCHAR* AText, std::size_t ALength);

// Whether a driver that keeps bytes (SQLite's) is spoken to with bytes in
// the store's code page: through unixODBC's narrow calls. On Windows every
// text goes wide, and the driver manager converts for such a driver with
// the machine's code page (wine's lacks the narrow calls).
bool BytesForByteDrivers();

// AText (UTF-8) in UTF-16, for the wide calls (SQLExecDirectW and the
// rest) and SQL_C_WCHAR: the driver converts it to what the server keeps.
using TWideString = std::basic_string<SQLWCHAR>;
TWideString ToWideText(std::string_view AText);

// The text of a buffer that an ODBC call filled, of the length the call
// gave (in characters; AInBytes: in bytes, as SQLGetInfo and SQLColAttribute
// give it), never past the buffer's last character: a driver may give the
// length of what did not fit.
template <std::size_t N>
std::string FilledText(const SQLTCHAR (&ABuffer)[N], SQLSMALLINT ALength, bool AInBytes = false) {
  std::size_t Length = static_cast<std::size_t>(ALength > 0 ? ALength : 0);
  if (AInBytes) Length /= sizeof(SQLTCHAR);
  return FromOdbcText(ABuffer, Length < N - 1 ? Length : N - 1);
}

}  // namespace veltor::platform::odbc
