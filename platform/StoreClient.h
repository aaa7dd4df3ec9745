// The client of the store's database server, as the service needs it:
// connect by alias (resolved through "Ads.ini" beside the program), run
// statements and scripts in the server's SQL dialect, read result sets
// forward with column names and texts, and report the connection path.
//
// Column texts: integers in plain digits, reals with '.', NULL as the empty
// text, logical values "True" or "False", dates "yyyy-mm-dd", timestamps
// "yyyy-mm-dd hh:nn:ss". Every failure throws std::runtime_error with a
// message that names the alias or the statement's problem; a statement
// still running at its time limit is stopped and fails the same way.
//
// A stop of the service (platform/Stop.h) cancels the statement in flight
// on every open connection; from then on no connect, statement, fetch or
// transaction call starts, and each throws TServiceStopping, as does a
// call that fails while the stop is on its way.
//
// Two transports: the embedded SQLite stand-in, and ODBC to the real server
// (chosen per connection by TStoreServerSettings).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "CodePage.h"

namespace veltor::platform {

enum class TTableType { Default, CDX };

// How the aliases reach their server: ODBC connection-string templates with
// the placeholders {Path}, {User} and {Password}, one for data dictionaries
// (";D" entries of "Ads.ini") and one for free-table folders (";C"). Without
// a dictionary template every alias opens on the embedded stand-in.
struct TStoreServerSettings {
  std::string DictionaryConnection;
  std::string FreeTableConnection;
  std::chrono::seconds LoginTimeout{15};
  std::chrono::seconds StatementTimeout{60};  // zero: no limit
  // The code page of the store's text. Every connection gives the callers
  // UTF-8 (column texts and names) and takes UTF-8 (statements, bound
  // texts), converting at the connection.
  TCodePage CodePage;
};

struct TStoreConnectionParams {
  std::string Alias;
  std::string UserName;
  std::string Password;
  TTableType TableType = TTableType::Default;
  TStoreServerSettings Server;
  // Nothing can be written through the connection (the configuration
  // check): the stand-in and SQLite through ODBC refuse every write once the
  // connection is up; any ODBC driver is told so by its access mode.
  bool ReadOnly = false;
  // The alias's entry as "Ads.ini" would hold it ("path;D"), when the caller
  // has it from memory: a derived entry that could not be written (a
  // read-only install folder, a full disk). Empty: read from "Ads.ini".
  std::string AliasEntry = {};
};

// Rows of one result set, read forward. A new result stands on its first
// row, or at its end when it has none.
class IStoreResult {
 public:
  virtual ~IStoreResult() = default;
  virtual bool Eof() const = 0;
  virtual void Next() = 0;
  virtual std::size_t FieldCount() const = 0;
  virtual std::string FieldName(std::size_t AIndex) const = 0;
  virtual std::string AsString(std::size_t AIndex) const = 0;
  virtual double AsFloat(std::size_t AIndex) const = 0;
};

// A write that the database refused because only reading is allowed: on a
// read-only connection, or in a read-only run (OpenReadOnly), where its
// text is the alias and kReadOnlyRefusal.
class TStoreWriteRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why OpenReadOnly refused a statement: the one remote action that runs
// read-only is GetDataValue, on a store that does not allow ExecSQL.
inline constexpr const char* kReadOnlyRefusal =
    "the statement would change the store database, and this store lets GetDataValue only read "
    "(ExecSQL is not allowed)";

// Why a write was refused on a connection that only reads (the
// configuration check's).
inline constexpr const char* kReadOnlyConnectionRefusal =
    "the connection only reads; nothing was written";

// Why a script on SQLite was refused (after the alias): it would attach or
// detach a database, or open another file (VACUUM INTO, load_extension),
// where the service's account could reach any file.
inline constexpr const char* kPastStoreRefusal =
    "the statement would attach or detach a database or open another file; remote statements "
    "reach only the store database";

// Why a statement on SQLite was refused (after the alias): a PRAGMA, which
// changes how the engine treats the store database; the program runs the
// few it needs itself.
inline constexpr const char* kPragmaRefusal =
    "the statement holds a PRAGMA; remote statements may not change how the database engine "
    "works";

// A value to bind to a '?' of a statement.
struct TStoreValue {
  enum class TKind { Null, Integer, Real, Text } Kind = TKind::Null;
  long long Integer = 0;
  double Real = 0;
  std::string Text;
};

class IStoreConnection {
 public:
  virtual ~IStoreConnection() = default;
  // Runs a statement or script; the result of its last statement that gives
  // rows. Throws when no statement gives a result set. On SQLite (the
  // stand-in, and SQLite through ODBC) no statement reaches another file
  // than the store database, nor runs a PRAGMA the program does not run
  // itself: the engine refuses it in what it parsed, in every statement
  // (platform/sqlite/StoreConfinement.h; kPastStoreRefusal,
  // kPragmaRefusal), and a script that plainly holds one is refused before
  // anything runs, here and in OpenReadOnly and Execute; on another server
  // the login's rights decide.
  // Over ODBC (to a server, or to SQLite) a statement or script holding '{'
  // or '}' is refused before anything of it is sent, here and in every
  // call below that takes a statement: the driver reads ODBC escapes there
  // and rewrites the text before the database reads it.
  virtual std::unique_ptr<IStoreResult> Open(std::string_view AStatement) = 0;
  // The same, read-only: a statement that would change the database is
  // refused (TStoreWriteRefused) before it changes anything, and the rows
  // are read at once, so that nothing stays open. On SQLite the engine
  // refuses every write, schema change and change of query_only in what it
  // parsed, whatever the text (EXPLAIN, several statements, a CTE, a
  // trigger), under PRAGMA query_only besides; a script with a statement
  // that starts with PRAGMA or VACUUM is refused before anything runs.
  // Another server runs it in a transaction that is always rolled back,
  // with the driver's read-only access mode, and refuses unsent a script
  // that could end that transaction itself (so there it fails inside a
  // transaction of the caller's).
  virtual std::unique_ptr<IStoreResult> OpenReadOnly(std::string_view AStatement) = 0;
  // Runs a statement or script; any rows are read and dropped.
  virtual void Execute(std::string_view AStatement) = 0;
  // Runs one statement once per row of AParameters, prepared once.
  virtual void ExecuteMany(std::string_view AStatement,
                           const std::vector<std::vector<TStoreValue>>& AParameters) = 0;
  // The declared type of each column of ATable, by name, in table order.
  virtual std::vector<std::pair<std::string, std::string>> Columns(std::string_view ATable) = 0;
  // The folder of the database, as "Ads.ini" spells it.
  virtual std::string ConnectionPath() const = 0;
  // A transaction around the statements that follow; Rollback leaves every
  // table as it was at BeginTransaction.
  virtual void BeginTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  // The time limit of each statement from now on; zero: none.
  virtual void SetStatementTimeout(std::chrono::seconds ALimit) = 0;
};

class IStoreClient {
 public:
  virtual ~IStoreClient() = default;
  virtual std::unique_ptr<IStoreConnection> Connect(const TStoreConnectionParams& AParams) = 0;
};

// The client of this platform; AProgramFolder holds "Ads.ini". Each connect
// takes the transport its parameters' server settings name.
std::unique_ptr<IStoreClient> CreateStoreClient(std::filesystem::path AProgramFolder);

// Column texts of numbers, as every transport gives them: a real with '.'
// and up to 15 significant digits; and a column text read as a number,
// which throws when the text is none.
std::string StoreRealText(double AValue);
double StoreTextAsFloat(const std::string& AText);

// One entry of the "Databases" section of "Ads.ini".
struct TStoreAlias {
  std::string Path;            // the entry without its ";D" or ";C"
  bool FreeTables = false;     // ";C": a folder of free tables
  std::string ConnectionPath;  // the database's folder, as the entry spells it
};
// Throws when the alias is not defined in "Ads.ini" of AProgramFolder.
TStoreAlias ResolveStoreAlias(const std::filesystem::path& AProgramFolder, std::string_view AAlias);
// The alias of AParams: its entry from memory when given, else from "Ads.ini".
TStoreAlias ResolveStoreAlias(const std::filesystem::path& AProgramFolder,
                              const TStoreConnectionParams& AParams);

}  // namespace veltor::platform
