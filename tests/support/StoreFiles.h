// Store databases for tests: a data dictionary built from the project's
// schema script, with the rows a test adds.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/Credentials.h"
#include "support/TempFolder.h"

namespace veltor::testing_support {

// Runs ASql on the SQLite database APath, creating it when missing.
inline void RunSql(const std::filesystem::path& APath, const std::string& ASql) {
  sqlite3* Database = nullptr;
  sqlite3_open_v2(APath.string().c_str(), &Database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                  nullptr);
  char* Error = nullptr;
  const int Code = sqlite3_exec(Database, ASql.c_str(), nullptr, nullptr, &Error);
  const std::string Message = Error ? Error : "";
  sqlite3_free(Error);
  sqlite3_close(Database);
  if (Code != SQLITE_OK) throw std::runtime_error("test SQL failed: " + Message);
}

// The first column of the first row that ASql gives on the SQLite database
// APath, as a number (-1 without a row).
inline int CountRows(const std::filesystem::path& APath, const std::string& ASql) {
  sqlite3* Database = nullptr;
  sqlite3_open_v2(APath.string().c_str(), &Database, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* Count = nullptr;
  sqlite3_prepare_v2(Database, ASql.c_str(), -1, &Count, nullptr);
  const int Result = sqlite3_step(Count) == SQLITE_ROW ? sqlite3_column_int(Count, 0) : -1;
  sqlite3_finalize(Count);
  sqlite3_close(Database);
  return Result;
}

// A dictionary "ZelkWin3DD.add" in AFolder with the store schema.
inline std::filesystem::path CreateStoreDictionary(const std::filesystem::path& AFolder) {
  std::filesystem::create_directories(AFolder);
  const auto Path = AFolder / "ZelkWin3DD.add";
  RunSql(Path, ReadFileText(VELTOR_STORE_SCHEMA));
  return Path;
}

// The credential files of the store database in AFolder, as the platform keeps them.
inline void WriteStoreCredentials(const std::filesystem::path& AFolder) {
  platform::WriteCredential(AFolder, "store-password", "0123456789X");
  platform::WriteCredential(AFolder, "reports-password", "Abcde123");
}

}  // namespace veltor::testing_support
