// Owning handles of SQLite's connection and statement objects.
#pragma once

#include <sqlite3.h>

#include <memory>

namespace veltor::platform::sqlite {

struct TDatabaseCloser {
  void operator()(sqlite3* ADatabase) const { sqlite3_close_v2(ADatabase); }
};
struct TStatementCloser {
  void operator()(sqlite3_stmt* AStatement) const { sqlite3_finalize(AStatement); }
};
using TDatabase = std::unique_ptr<sqlite3, TDatabaseCloser>;
using TStatement = std::unique_ptr<sqlite3_stmt, TStatementCloser>;

}  // namespace veltor::platform::sqlite
