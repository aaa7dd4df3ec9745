#include "StoreConfinement.h"

#include <sqlite3.h>

#include <mutex>
#include <stdexcept>
#include <string_view>

#include "platform/StoreClient.h"
#include "platform/Text.h"

namespace veltor::platform::sqlite {

namespace {

// The functions that read or write a file by name, or load code:
// load_extension (SQLite's ODBC driver leaves it on); blob_import and
// blob_export, which that driver adds; fts3_tokenizer, whose two-argument
// form takes a pointer to code on Debian's SQLite; readfile and writefile,
// where an extension that has them is loaded.
constexpr std::string_view kFileFunctions[] = {"load_extension", "blob_import", "blob_export",
                                               "fts3_tokenizer", "readfile",    "writefile"};

// How the program uses a pragma it runs itself.
enum class TPragmaUse {
  Switch,   // set by the program (query_only around a read-only run), read by anyone
  Read,     // only read (user_version, for System.Dictionary)
  Listing,  // takes a table and only reads (table_info, for the columns)
};
struct TPragma {
  std::string_view Name;
  TPragmaUse Use;
};
constexpr TPragma kPragmas[] = {
    {"query_only", TPragmaUse::Switch},
    {"user_version", TPragmaUse::Read},
    {"table_info", TPragmaUse::Listing},
};

bool IsFileFunction(const char* AName) {
  if (!AName) return false;
  for (std::string_view Name : kFileFunctions) {
    if (SameText(AName, Name)) return true;
  }
  return false;
}

bool IsSchemaTable(const char* AName) {
  if (!AName) return false;
  for (std::string_view Name :
       {"sqlite_master", "sqlite_schema", "sqlite_temp_master", "sqlite_temp_schema"}) {
    if (SameText(AName, Name)) return true;
  }
  return false;
}

thread_local TDriverConfinement* gArmed = nullptr;

}  // namespace

void TStoreConfinement::Install(sqlite3* ADatabase) {
  sqlite3_db_config(ADatabase, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(ADatabase, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_set_authorizer(ADatabase, &Authorize, this);
  FDatabases.push_back(ADatabase);
}

void TStoreConfinement::Release() {
  for (sqlite3* Database : FDatabases) sqlite3_set_authorizer(Database, nullptr, nullptr);
  FDatabases.clear();
}

int TStoreConfinement::Authorize(void* ASelf, int AAction, const char* AFirst, const char* ASecond,
                                 const char*, const char*) {
  auto& Self = *static_cast<TStoreConfinement*>(ASelf);
  if (!Self.FConfined) return SQLITE_OK;
  const TRefusal Refusal = Self.Judge(AAction, AFirst, ASecond);
  if (Refusal == TRefusal::None) return SQLITE_OK;
  if (Self.FRefused == TRefusal::None) Self.FRefused = Refusal;
  return SQLITE_DENY;
}

// AFirst and ASecond as SQLite gives them for AAction: the file of an
// ATTACH (none when it is no literal), the name of a FUNCTION (second), a
// PRAGMA's name and its value or argument (none when it has neither).
TStoreConfinement::TRefusal TStoreConfinement::Judge(int AAction, const char* AFirst,
                                                     const char* ASecond) const {
  const bool ReadOnly = FReadOnlyConnection || FReadOnlyRun;
  const TRefusal Writing = ReadOnly ? TRefusal::Write : TRefusal::None;
  switch (AAction) {
    case SQLITE_ATTACH:
      // A plain VACUUM attaches a nameless scratch database; VACUUM INTO
      // attaches its file by name.
      return AFirst && *AFirst == '\0' ? Writing : TRefusal::PastStore;
    case SQLITE_DETACH:
      return TRefusal::PastStore;
    case SQLITE_FUNCTION:
      return IsFileFunction(ASecond) ? TRefusal::PastStore : TRefusal::None;
    case SQLITE_PRAGMA:
      for (const TPragma& Pragma : kPragmas) {
        if (!AFirst || !SameText(AFirst, Pragma.Name)) continue;
        if (Pragma.Use == TPragmaUse::Listing || !ASecond) return TRefusal::None;
        if (Pragma.Use == TPragmaUse::Switch) return Writing;
        break;
      }
      return ReadOnly ? TRefusal::Write : TRefusal::Pragma;
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      return TRefusal::None;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      // The rows of the schema table: SQLite asks for them as it sets up a
      // table-valued function (pragma_table_info) in a read. Every change
      // of the schema is judged by its own action (CREATE..., DROP...,
      // ALTER), and SQLite itself refuses a statement's write to this table
      // without writable_schema, which is refused.
      return IsSchemaTable(AFirst) ? TRefusal::None : Writing;
    default:  // a write: INSERT, UPDATE, DELETE, CREATE..., DROP..., ALTER, ANALYZE, REINDEX
      return Writing;
  }
}

void TStoreConfinement::ThrowIfRefused(const std::string& AAlias) const {
  switch (FRefused) {
    case TRefusal::None:
      return;
    case TRefusal::PastStore:
      throw std::runtime_error(AAlias + ": " + kPastStoreRefusal);
    case TRefusal::Pragma:
      throw std::runtime_error(AAlias + ": " + kPragmaRefusal);
    case TRefusal::Write:
      throw TStoreWriteRefused(AAlias + ": " +
                               (FReadOnlyRun ? kReadOnlyRefusal : kReadOnlyConnectionRefusal));
  }
}

TDriverConfinement::TDriverConfinement(TStoreConfinement& AConfinement)
    : FConfinement(AConfinement), FOuter(gArmed) {
  static std::once_flag Registered;
  std::call_once(Registered, [] {
    // The library's type for an extension's entry point stands for any.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Hook));
  });
  gArmed = this;
}

TDriverConfinement::~TDriverConfinement() {
  gArmed = FOuter;
}

int TDriverConfinement::Hook(sqlite3* ADatabase, char**, const sqlite3_api_routines*) {
  if (!gArmed) return SQLITE_OK;
  gArmed->FConfinement.Install(ADatabase);
  gArmed->FReached = true;
  return SQLITE_OK;
}

}  // namespace veltor::platform::sqlite
