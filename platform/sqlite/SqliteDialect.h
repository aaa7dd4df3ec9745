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
// as "True"/"False"; it may be empty.
class ISqliteTransport {
 public:
  virtual ~ISqliteTransport() = default;
  virtual std::unique_ptr<IStoreResult> Run(const std::string& ASql,
                                            const std::vector<bool>& AIsLogical,
                                            bool AMaterialise) = 0;
};

class TSqliteDialect final : private IProcedureSource {
 public:
  TSqliteDialect(ISqliteTransport& ATransport, std::string AAlias);

  // The attached database "System" with its tables; ADictionaryName is the
  // dictionary file's stem. Reads the version from PRAGMA user_version.
  void CreateSystemTables(const std::string& ADictionaryName);
  // From now on nothing can be written through the connection.
  void MakeReadOnly();
  // Runs a script; the result of its last statement that gives rows.
  std::unique_ptr<IStoreResult> RunScript(std::string_view AScript);
  // The same, throwing when no statement of the script gives rows.
  std::unique_ptr<IStoreResult> OpenScript(std::string_view AScript);
  // One statement translated, for a transport to prepare itself.
  std::string TranslateOne(std::string_view AStatement);
  // The declared type of each column of ATable, in table order.
  std::vector<std::pair<std::string, std::string>> Columns(std::string_view ATable);

  // A text as an SQLite literal, and a name as an SQLite identifier.
  static std::string Literal(std::string_view AText);
  static std::string Identifier(std::string_view AName);

 private:
  void RunSteps(const std::vector<TScriptStep>& ASteps, bool AMayStream,
                std::unique_ptr<IStoreResult>& ALast);
  std::string RowSource(std::string_view AName,
                        const std::vector<std::string>& AArguments) override;
  std::string QueryText(const std::string& ASql);

  ISqliteTransport& FTransport;
  std::string FAlias;
};

}  // namespace veltor::platform::sqlite
