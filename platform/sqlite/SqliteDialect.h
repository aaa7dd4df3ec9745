// The server's dialect on an SQLite database, whichever way the database is
// reached: the embedded engine (the stand-in) or an ODBC driver for SQLite.
// Scripts with Try blocks, the system tables System.Iota and
// System.Dictionary, the system procedures, and the statement translation
// live here once; a transport only runs single SQLite statements.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AdvantageDialect.h"
#include "platform/StoreClient.h"

namespace veltor::platform::sqlite {

// Runs one SQLite statement. Returns its rows when it gives columns (all
// read at once when AMaterialise, so that the statement is done), else runs
// it to its end and returns nothing. AIsLogical marks the columns that read
// as "True"/"False"; it may be empty. A write that the engine refuses as
// read-only throws TStoreWriteRefused. AReadOnly: the statement belongs to
// a read-only run, where the engine's confinement (StoreConfinement.h)
// refuses every write and every change of query_only, whatever the text.
class ISqliteTransport {
 public:
  virtual ~ISqliteTransport() = default;
  virtual std::unique_ptr<IStoreResult> Run(const std::string& ASql,
                                            const std::vector<bool>& AIsLogical, bool AMaterialise,
                                            bool AReadOnly = false) = 0;
};

class TSqliteDialect final : private IProcedureSource {
 public:
  TSqliteDialect(ISqliteTransport& ATransport, std::string AAlias);

  // The attached database "System" with its tables; ADictionaryName is the
  // dictionary file's stem. Reads the version from PRAGMA user_version.
  void CreateSystemTables(const std::string& ADictionaryName);
  // From now on nothing can be written through the connection.
  void MakeReadOnly();
  // Runs a script; the result of its last statement that gives rows. A
  // script that would reach past the store database (ATTACH, DETACH,
  // VACUUM INTO, load_extension, writable_schema, or a statement SQLite
  // could read as two) is refused before anything runs, with
  // kPastStoreRefusal; so are these in the scripts below.
  std::unique_ptr<IStoreResult> RunScript(std::string_view AScript);
  // The same, throwing when no statement of the script gives rows.
  std::unique_ptr<IStoreResult> OpenScript(std::string_view AScript);
  // The same, read-only (IStoreConnection::OpenReadOnly): every statement
  // runs as read-only for the transport, under PRAGMA query_only, which is
  // turned off again afterwards unless the connection is read-only; every
  // result is read whole. A script with a statement that starts with PRAGMA
  // or VACUUM is refused before anything runs.
  std::unique_ptr<IStoreResult> OpenReadOnlyScript(std::string_view AScript);
  // One statement translated, for a transport to prepare itself.
  std::string TranslateOne(std::string_view AStatement);
  // The declared type of each column of ATable, in table order.
  std::vector<std::pair<std::string, std::string>> Columns(std::string_view ATable);

  // A text as an SQLite literal, and a name as an SQLite identifier.
  static std::string Literal(std::string_view AText);
  static std::string Identifier(std::string_view AName);

 private:
  // The steps of AScript; throws when one would reach past the store
  // database.
  std::vector<TScriptStep> Confined(std::string_view AScript) const;
  void RunSteps(const std::vector<TScriptStep>& ASteps, bool AMayStream, bool AReadOnly,
                std::unique_ptr<IStoreResult>& ALast);
  std::string RowSource(std::string_view AName,
                        const std::vector<std::string>& AArguments) override;
  std::string QueryText(const std::string& ASql);
  // Turns query_only off again after a read-only run, unless the
  // connection is read-only; a run whose own attempt failed leaves it to
  // the next statement.
  void EndQueryOnly();

  ISqliteTransport& FTransport;
  std::string FAlias;
  bool FReadOnly = false;   // the connection: query_only stays on
  bool FQueryOnly = false;  // query_only is on now
};

}  // namespace veltor::platform::sqlite
