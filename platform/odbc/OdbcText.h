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

}  // namespace veltor::platform::odbc
