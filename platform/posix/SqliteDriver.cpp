// Debian's SQLite ODBC driver (libsqlite3odbc) links the system's SQLite
// library, which this program links too: the program's automatic extension
// reaches every connection the driver opens.
#include "platform/sqlite/StoreConfinement.h"

namespace veltor::platform::sqlite {

bool DriverSharesProgramSqlite() {
  return true;
}

}  // namespace veltor::platform::sqlite
