// The program carries SQLite built in, and an SQLite ODBC driver for
// Windows carries its own (under wine, the host's driver runs the host's
// library): the program's automatic extension never reaches the driver's
// connections. There the ODBC path serves a database server; a store
// reached through an SQLite driver keeps the checks of the text.
#include "platform/sqlite/StoreConfinement.h"

namespace veltor::platform::sqlite {

bool DriverSharesProgramSqlite() {
  return false;
}

}  // namespace veltor::platform::sqlite
