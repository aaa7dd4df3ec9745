// The store's database server through ODBC. Statements go to the server as
// written; when the data source is SQLite (the SQLite ODBC driver), the
// stand-in's dialect is applied over the driver instead, so that the same
// statements run there.
//
// Every blocking call (execute, fetch) is bounded: the driver is given the
// statement time limit, and a watchdog of our own cancels a call still
// running at the limit, since some drivers accept the attribute and ignore it.
#include "OdbcStoreClient.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>

#include "OdbcHandles.h"
#include "OdbcSupport.h"
#include "OdbcText.h"
#include "Watchdog.h"
#include "platform/StoreRows.h"
#include "platform/Text.h"
#include "platform/sqlite/SqliteDialect.h"

namespace veltor::platform {

namespace {

using odbc::Canceller;
using odbc::Diagnostics;
using odbc::FromOdbcText;
using odbc::TDiagnostic;
using odbc::THandle;
using odbc::TOdbcString;
using odbc::ToOdbcText;
using odbc::TStatementHandle;
using odbc::TWatchdog;

// FixedText: a text of a fixed width (CHAR), which the server pads with
// blanks to that width.
enum class TColumnKind { Text, FixedText, Integer, Real, Logical, Date, Time, Timestamp, Binary };

TColumnKind KindOf(SQLSMALLINT AType, bool ADriverSqlite) {
  switch (AType) {
    case SQL_BIT:
      return TColumnKind::Logical;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      return TColumnKind::Integer;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      return TColumnKind::Real;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return TColumnKind::Binary;
    default:
      break;
  }
  // SQLite keeps dates and times as the texts they were written as, and
  // the stand-in reads them so.
  if (ADriverSqlite) return TColumnKind::Text;
  switch (AType) {
    case SQL_TYPE_DATE:
    case SQL_DATE:
      return TColumnKind::Date;
    case SQL_TYPE_TIME:
    case SQL_TIME:
      return TColumnKind::Time;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
      return TColumnKind::Timestamp;
    case SQL_CHAR:
    case SQL_WCHAR:
      return TColumnKind::FixedText;
    default:
      return TColumnKind::Text;
  }
}

struct TCell {
  bool Null = true;
  bool Numeric = false;
  double Number = 0;
  std::string Text;
};

std::string LogicalText(const std::string& AText) {
  if (SameText(AText, "true") || SameText(AText, "t")) return "True";
  if (SameText(AText, "false") || SameText(AText, "f")) return "False";
  try {
    std::size_t Used = 0;
    const double Value = std::stod(AText, &Used);
    if (Used == AText.size()) return Value != 0 ? "True" : "False";
  } catch (const std::exception&) {
  }
  return AText;
}

class TOdbcConnection;

// The rows of one result set, read forward from the statement, or all at
// once (AMaterialise) so that the statement can go on to its next result.
class TOdbcResult final : public IStoreResult {
 public:
  TOdbcResult(TOdbcConnection& AConnection, SQLHSTMT AStatement,
              const std::vector<bool>& AIsLogical, bool AMaterialise);
  TOdbcResult(TOdbcConnection& AConnection, TStatementHandle AStatement,
              const std::vector<bool>& AIsLogical, bool AMaterialise)
      : TOdbcResult(AConnection, AStatement.Get(), AIsLogical, AMaterialise) {
    if (!AMaterialise) FOwned.emplace(std::move(AStatement));
  }

  bool Eof() const override { return FRows.Eof(); }
  void Next() override {
    FRows.Next([this](std::vector<TCell>& ARow) { return FetchRow(ARow); });
  }
  std::size_t FieldCount() const override { return FNames.size(); }
  std::string FieldName(std::size_t AIndex) const override { return FNames.at(AIndex); }
  std::string AsString(std::size_t AIndex) const override {
    if (Eof()) return {};
    return FRows.Current().at(AIndex).Text;
  }
  double AsFloat(std::size_t AIndex) const override {
    if (Eof()) return 0;
    const TCell& Cell = FRows.Current().at(AIndex);
    if (Cell.Null) return 0;
    return Cell.Numeric ? Cell.Number : StoreTextAsFloat(Cell.Text);
  }

 private:
  bool FetchRow(std::vector<TCell>& ARow);
  TCell ReadCell(SQLUSMALLINT AColumn, TColumnKind AKind);
  std::string ReadLong(SQLUSMALLINT AColumn, SQLSMALLINT ACType, bool& ANull);
  template <class TValue>
  bool ReadFixed(SQLUSMALLINT AColumn, SQLSMALLINT ACType, TValue& AValue);

  TOdbcConnection& FConnection;
  SQLHSTMT FStatement;
  std::optional<TStatementHandle> FOwned;
  std::vector<std::string> FNames;
  std::vector<TColumnKind> FKinds;
  TRowCursor<TCell> FRows;
};

class TOdbcConnection final : public IStoreConnection, private sqlite::ISqliteTransport {
 public:
  TOdbcConnection(const std::filesystem::path& AProgramFolder,
                  const TStoreConnectionParams& AParams)
      : FAlias(AParams.Alias),
        FPassword(AParams.Password),
        FServer(AParams.Server),
        FEnvironment(SQL_NULL_HANDLE, "environment"),
        FWatchdog(AParams.Server.StatementTimeout) {
    const TStoreAlias Entry = ResolveStoreAlias(AProgramFolder, AParams.Alias);
    FConnectionPath = Entry.ConnectionPath;
    const std::string& Template =
        Entry.FreeTables ? FServer.FreeTableConnection : FServer.DictionaryConnection;
    if (Trim(Template).empty()) {
      throw std::runtime_error("Settings error: " + FAlias +
                               " is a free-table folder and section StoreDatabase has no "
                               "FreeTableConnection");
    }
    const odbc::TConnectionValues Values{Entry.Path, AParams.UserName, AParams.Password};
    // A password typed into the template itself is masked as well.
    const std::string Shown =
        odbc::MaskSecret(odbc::ExpandConnectionTemplate(Template, Values, true), AParams.Password);

    SQLSetEnvAttr(FEnvironment.Get(), SQL_ATTR_ODBC_VERSION,
                  reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_OV_ODBC3)), 0);
    FConnection.emplace(FEnvironment.Get(), "connection");
    SQLHDBC Dbc = FConnection->Get();
    SQLSetConnectAttr(
        Dbc, SQL_ATTR_LOGIN_TIMEOUT,
        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(FServer.LoginTimeout.count())),
        SQL_IS_UINTEGER);
    TOdbcString Text = ToOdbcText(odbc::ExpandConnectionTemplate(Template, Values, false));
    const SQLRETURN Code =
        SQLDriverConnect(Dbc, nullptr, Text.data(), static_cast<SQLSMALLINT>(Text.size()), nullptr,
                         0, nullptr, SQL_DRIVER_NOPROMPT);
    std::fill(Text.begin(), Text.end(), SQLTCHAR{});
    if (!SQL_SUCCEEDED(Code)) {
      const auto Records = Diagnostics(SQL_HANDLE_DBC, Dbc);
      throw std::runtime_error("Cannot connect to " + FAlias + " through ODBC (" + Shown +
                               "): " + odbc::DescribeConnectFailure(Records, FServer.LoginTimeout) +
                               ": " + Masked(odbc::DiagnosticText(Records)));
    }
    FConnected = true;
    try {
      std::string DbmsName;
      SQLTCHAR Name[128] = {};
      SQLSMALLINT Length = 0;
      if (SQL_SUCCEEDED(SQLGetInfo(Dbc, SQL_DBMS_NAME, Name, sizeof Name, &Length))) {
        DbmsName = odbc::FilledText(Name, Length, true);
      }
      if (StartsWithText(DbmsName, "SQLite")) {
        FDialect.emplace(static_cast<sqlite::ISqliteTransport&>(*this), FAlias);
        FDialect->CreateSystemTables(std::filesystem::path(Entry.Path).stem().string());
        if (AParams.ReadOnly) FDialect->MakeReadOnly();
      }
      // Read-only from here on, as far as the driver honours it.
      if (AParams.ReadOnly) {
        SQLSetConnectAttr(Dbc, SQL_ATTR_ACCESS_MODE,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_MODE_READ_ONLY)),
                          SQL_IS_UINTEGER);
      }
    } catch (...) {
      // No destructor runs for a connection that fails here: disconnect now.
      FDialect.reset();
      SQLDisconnect(Dbc);
      throw;
    }
  }

  ~TOdbcConnection() override {
    FDialect.reset();
    if (!FConnected) return;
    if (FInTransaction) SQLEndTran(SQL_HANDLE_DBC, FConnection->Get(), SQL_ROLLBACK);
    SQLDisconnect(FConnection->Get());
  }

  std::unique_ptr<IStoreResult> Open(std::string_view AStatement) override {
    auto Result = FDialect ? FDialect->RunScript(AStatement) : RunOnServer(AStatement, true);
    if (!Result) throw std::runtime_error(FAlias + ": the statement gives no result set");
    return Result;
  }

  void Execute(std::string_view AStatement) override {
    if (FDialect) {
      FDialect->RunScript(AStatement);
    } else {
      RunOnServer(AStatement, false);
    }
  }

  void ExecuteMany(std::string_view AStatement,
                   const std::vector<std::vector<TStoreValue>>& AParameters) override {
    TStatementHandle Statement = NewStatement();
    SQLHSTMT S = Statement.Get();
    TOdbcString Text =
        ToOdbcText(FDialect ? FDialect->TranslateOne(AStatement) : std::string(AStatement));
    if (!SQL_SUCCEEDED(SQLPrepare(S, Text.data(), static_cast<SQLINTEGER>(Text.size())))) {
      FailStatement(S, false);
    }
    for (const auto& Row : AParameters) {
      SQLFreeStmt(S, SQL_RESET_PARAMS);
      std::vector<TOdbcString> Texts(Row.size());
      std::vector<SQLLEN> Lengths(Row.size(), 0);
      for (std::size_t I = 0; I < Row.size(); ++I) {
        const auto Number = static_cast<SQLUSMALLINT>(I + 1);
        const TStoreValue& Value = Row[I];
        SQLRETURN Code = SQL_SUCCESS;
        switch (Value.Kind) {
          case TStoreValue::TKind::Null:
            Lengths[I] = SQL_NULL_DATA;
            Code = SQLBindParameter(S, Number, SQL_PARAM_INPUT, SQL_C_TCHAR, SQL_VARCHAR, 1, 0,
                                    nullptr, 0, &Lengths[I]);
            break;
          case TStoreValue::TKind::Integer:
            Code = SQLBindParameter(S, Number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                    const_cast<long long*>(&Value.Integer), 0, nullptr);
            break;
          case TStoreValue::TKind::Real:
            Code = SQLBindParameter(S, Number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                                    const_cast<double*>(&Value.Real), 0, nullptr);
            break;
          case TStoreValue::TKind::Text:
            Texts[I] = ToOdbcText(Value.Text);
            Lengths[I] = static_cast<SQLLEN>(Texts[I].size() * sizeof(SQLTCHAR));
            Code = SQLBindParameter(S, Number, SQL_PARAM_INPUT, SQL_C_TCHAR, SQL_VARCHAR,
                                    std::max<SQLULEN>(Texts[I].size(), 1), 0, Texts[I].data(),
                                    Lengths[I], &Lengths[I]);
            break;
        }
        if (!SQL_SUCCEEDED(Code)) FailStatement(S, false);
      }
      bool TimedOut = false;
      const SQLRETURN Code = FWatchdog.Run(
          Canceller(S), [S] { return SQLExecute(S); }, TimedOut);
      if (Code != SQL_NO_DATA && !SQL_SUCCEEDED(Code)) FailStatement(S, TimedOut);
      SQLFreeStmt(S, SQL_CLOSE);
    }
  }

  std::vector<std::pair<std::string, std::string>> Columns(std::string_view ATable) override {
    if (FDialect) return FDialect->Columns(ATable);
    TStatementHandle Statement = NewStatement();
    // The name is the table's own, not a pattern with '_' and '%' in it.
    SQLSetStmtAttr(Statement.Get(), SQL_ATTR_METADATA_ID,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_TRUE)), SQL_IS_UINTEGER);
    TOdbcString Table = ToOdbcText(ATable);
    if (!SQL_SUCCEEDED(SQLColumns(Statement.Get(), nullptr, 0, nullptr, 0, Table.data(),
                                  static_cast<SQLSMALLINT>(Table.size()), nullptr, 0))) {
      FailStatement(Statement.Get(), false);
    }
    TOdbcResult Rows(*this, Statement.Get(), {}, true);
    std::vector<std::pair<std::string, std::string>> Result;
    for (; !Rows.Eof(); Rows.Next()) Result.emplace_back(Rows.AsString(3), Rows.AsString(5));
    if (Result.empty())
      throw std::runtime_error(FAlias + ": no such table: " + std::string(ATable));
    return Result;
  }

  std::string ConnectionPath() const override { return FConnectionPath; }

  void BeginTransaction() override {
    SetAutoCommit(false);
    FInTransaction = true;
  }
  void Commit() override { EndTransaction(SQL_COMMIT); }
  void Rollback() override {
    if (FInTransaction) EndTransaction(SQL_ROLLBACK);
  }
  void SetStatementTimeout(std::chrono::seconds ALimit) override {
    FServer.StatementTimeout = ALimit;
    FWatchdog.SetLimit(ALimit);
  }

  // For the results.
  [[noreturn]] void FailStatement(SQLHSTMT AStatement, bool ATimedOut) const {
    const auto Records = Diagnostics(SQL_HANDLE_STMT, AStatement);
    throw std::runtime_error(
        FAlias + ": " +
        odbc::DescribeStatementFailure(Records, ATimedOut, FServer.StatementTimeout) + ": " +
        Masked(odbc::DiagnosticText(Records)));
  }
  TWatchdog& Watchdog() { return FWatchdog; }
  bool DriverIsSqlite() const { return FDialect.has_value(); }

 private:
  std::string Masked(std::string AText) const {
    return odbc::MaskSecret(std::move(AText), FPassword);
  }

  TStatementHandle NewStatement() {
    TStatementHandle Statement(FConnection->Get(), "statement");
    if (FServer.StatementTimeout.count() > 0) {
      SQLSetStmtAttr(
          Statement.Get(), SQL_ATTR_QUERY_TIMEOUT,
          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(FServer.StatementTimeout.count())),
          SQL_IS_UINTEGER);
    }
    return Statement;
  }

  // Executes ASql on a new statement. ANoData tells that it touched no
  // row and left nothing to read.
  TStatementHandle ExecuteDirect(const std::string& ASql, bool* ANoData = nullptr) {
    TStatementHandle Statement = NewStatement();
    SQLHSTMT S = Statement.Get();
    TOdbcString Text = ToOdbcText(ASql);
    bool TimedOut = false;
    const SQLRETURN Code = FWatchdog.Run(
        Canceller(S),
        [&] { return SQLExecDirect(S, Text.data(), static_cast<SQLINTEGER>(Text.size())); },
        TimedOut);
    if (Code != SQL_NO_DATA && !SQL_SUCCEEDED(Code)) FailStatement(S, TimedOut);
    if (ANoData) *ANoData = Code == SQL_NO_DATA;
    return Statement;
  }

  static SQLSMALLINT ColumnCount(SQLHSTMT AStatement) {
    SQLSMALLINT Count = 0;
    SQLNumResultCols(AStatement, &Count);
    return Count;
  }

  // The dialect's transport: one SQLite statement through the driver.
  std::unique_ptr<IStoreResult> Run(const std::string& ASql, const std::vector<bool>& AIsLogical,
                                    bool AMaterialise) override {
    TStatementHandle Statement = ExecuteDirect(ASql);
    if (ColumnCount(Statement.Get()) == 0) return nullptr;
    return std::make_unique<TOdbcResult>(*this, std::move(Statement), AIsLogical, AMaterialise);
  }

  // A statement or script for the server itself, sent as written: the
  // server alone parses it. What may be a script (a ';' before its end) has
  // its result sets read whole, each in turn, and the last one kept; a
  // single statement streams its rows. A ';' in a literal only costs that.
  std::unique_ptr<IStoreResult> RunOnServer(std::string_view AStatement, bool AWantRows) {
    const auto End = AStatement.find_last_not_of(" \t\r\n;");
    const bool Script = End != std::string_view::npos &&
                        AStatement.substr(0, End).find(';') != std::string_view::npos;
    bool NoData = false;
    TStatementHandle Statement = ExecuteDirect(std::string(AStatement), &NoData);
    SQLHSTMT S = Statement.Get();
    // The next result of the script; true at its end.
    auto AtEnd = [&] {
      bool TimedOut = false;
      const SQLRETURN Code = FWatchdog.Run(
          Canceller(S), [S] { return SQLMoreResults(S); }, TimedOut);
      if (Code != SQL_NO_DATA && !SQL_SUCCEEDED(Code)) FailStatement(S, TimedOut);
      return Code == SQL_NO_DATA;
    };
    // A first statement that touched no row ends a single statement, but a
    // script goes on with its next result.
    bool Done = NoData && (!Script || AtEnd());
    std::unique_ptr<IStoreResult> Last;
    while (!Done) {
      if (ColumnCount(S) > 0) {
        if (AWantRows && !Script) {
          return std::make_unique<TOdbcResult>(*this, std::move(Statement), std::vector<bool>{},
                                               false);
        }
        auto Rows = std::make_unique<TOdbcResult>(*this, S, std::vector<bool>{}, true);
        if (AWantRows) Last = std::move(Rows);
      }
      Done = AtEnd();
    }
    return Last;
  }

  void SetAutoCommit(bool AOn) {
    const SQLRETURN Code = SQLSetConnectAttr(FConnection->Get(), SQL_ATTR_AUTOCOMMIT,
                                             reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(
                                                 AOn ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                                             SQL_IS_UINTEGER);
    if (!SQL_SUCCEEDED(Code)) FailConnection("cannot change the transaction mode");
  }

  void EndTransaction(SQLSMALLINT ACompletion) {
    const SQLRETURN Code = SQLEndTran(SQL_HANDLE_DBC, FConnection->Get(), ACompletion);
    if (!SQL_SUCCEEDED(Code)) {
      FailConnection(ACompletion == SQL_COMMIT ? "the commit failed" : "the rollback failed");
    }
    FInTransaction = false;
    SetAutoCommit(true);
  }

  [[noreturn]] void FailConnection(const std::string& AWhat) const {
    throw std::runtime_error(
        FAlias + ": " + AWhat + ": " +
        Masked(odbc::DiagnosticText(Diagnostics(SQL_HANDLE_DBC, FConnection->Get()))));
  }

  std::string FAlias;
  std::string FPassword;
  TStoreServerSettings FServer;
  std::string FConnectionPath;
  THandle<SQL_HANDLE_ENV> FEnvironment;
  std::optional<THandle<SQL_HANDLE_DBC>> FConnection;
  bool FConnected = false;
  bool FInTransaction = false;
  TWatchdog FWatchdog;
  std::optional<sqlite::TSqliteDialect> FDialect;
};

TOdbcResult::TOdbcResult(TOdbcConnection& AConnection, SQLHSTMT AStatement,
                         const std::vector<bool>& AIsLogical, bool AMaterialise)
    : FConnection(AConnection), FStatement(AStatement) {
  SQLSMALLINT Count = 0;
  SQLNumResultCols(FStatement, &Count);
  for (SQLSMALLINT I = 1; I <= Count; ++I) {
    SQLTCHAR Name[256] = {};
    SQLSMALLINT NameLength = 0, Type = 0, Digits = 0, Nullable = 0;
    SQLULEN Size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(FStatement, static_cast<SQLUSMALLINT>(I), Name,
                                      static_cast<SQLSMALLINT>(std::size(Name)), &NameLength, &Type,
                                      &Size, &Digits, &Nullable))) {
      FConnection.FailStatement(FStatement, false);
    }
    FNames.push_back(odbc::FilledText(Name, NameLength));
    TColumnKind Kind = KindOf(Type, FConnection.DriverIsSqlite());
    const auto Index = static_cast<std::size_t>(I - 1);
    if (AIsLogical.size() == static_cast<std::size_t>(Count) && AIsLogical[Index]) {
      Kind = TColumnKind::Logical;
    }
    if (FConnection.DriverIsSqlite()) {
      // The stand-in's schema declares logical columns LOGICAL.
      SQLTCHAR TypeName[64] = {};
      SQLSMALLINT TypeLength = 0;
      if (SQL_SUCCEEDED(SQLColAttribute(FStatement, static_cast<SQLUSMALLINT>(I),
                                        SQL_DESC_TYPE_NAME, TypeName, sizeof TypeName, &TypeLength,
                                        nullptr)) &&
          SameText(odbc::FilledText(TypeName, TypeLength, true), "LOGICAL")) {
        Kind = TColumnKind::Logical;
      }
    }
    FKinds.push_back(Kind);
  }
  // Materialised, the rows are read to their end: the statement may then
  // go on to its next result set.
  FRows.Start(AMaterialise, [this](std::vector<TCell>& ARow) { return FetchRow(ARow); });
}

bool TOdbcResult::FetchRow(std::vector<TCell>& ARow) {
  bool TimedOut = false;
  SQLHSTMT S = FStatement;
  const SQLRETURN Code = FConnection.Watchdog().Run(
      Canceller(S), [S] { return SQLFetch(S); }, TimedOut);
  if (Code == SQL_NO_DATA) return false;
  if (!SQL_SUCCEEDED(Code)) FConnection.FailStatement(S, TimedOut);
  ARow.clear();
  for (std::size_t I = 0; I < FKinds.size(); ++I) {
    ARow.push_back(ReadCell(static_cast<SQLUSMALLINT>(I + 1), FKinds[I]));
  }
  return true;
}

template <class TValue>
bool TOdbcResult::ReadFixed(SQLUSMALLINT AColumn, SQLSMALLINT ACType, TValue& AValue) {
  SQLLEN Indicator = 0;
  if (!SQL_SUCCEEDED(SQLGetData(FStatement, AColumn, ACType, &AValue, sizeof AValue, &Indicator))) {
    FConnection.FailStatement(FStatement, false);
  }
  return Indicator != SQL_NULL_DATA;
}

// A text or binary value of any length, read in pieces.
std::string TOdbcResult::ReadLong(SQLUSMALLINT AColumn, SQLSMALLINT ACType, bool& ANull) {
  const bool IsText = ACType != SQL_C_BINARY;
  const std::size_t Unit = IsText ? sizeof(SQLTCHAR) : 1;
  std::vector<unsigned char> All;
  std::vector<unsigned char> Piece(8192);
  ANull = false;
  for (;;) {
    SQLLEN Indicator = 0;
    const SQLRETURN Code = SQLGetData(FStatement, AColumn, ACType, Piece.data(),
                                      static_cast<SQLLEN>(Piece.size()), &Indicator);
    if (Code == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(Code)) FConnection.FailStatement(FStatement, false);
    if (Indicator == SQL_NULL_DATA) {
      ANull = true;
      return {};
    }
    // A piece fills the buffer, less a terminating character for texts,
    // when more is to come; the driver says so with "data truncated".
    const std::size_t Room = Piece.size() - (IsText ? Unit : 0);
    const bool More = Code == SQL_SUCCESS_WITH_INFO &&
                      (Indicator == SQL_NO_TOTAL || static_cast<std::size_t>(Indicator) > Room);
    std::size_t Got = More ? Room : static_cast<std::size_t>(std::max<SQLLEN>(Indicator, 0));
    if (!More && Indicator == SQL_NO_TOTAL && IsText) {
      // The last piece of a text of unknown length: up to its terminator.
      const auto* Chars = reinterpret_cast<const SQLTCHAR*>(Piece.data());
      Got = 0;
      while (Got < Room && Chars[Got / Unit] != 0) Got += Unit;
    }
    Got = std::min(Got, Room);
    All.insert(All.end(), Piece.begin(), Piece.begin() + static_cast<std::ptrdiff_t>(Got));
    if (!More) break;
  }
  if (!IsText) return std::string(All.begin(), All.end());
  return FromOdbcText(reinterpret_cast<const SQLTCHAR*>(All.data()), All.size() / Unit);
}

TCell TOdbcResult::ReadCell(SQLUSMALLINT AColumn, TColumnKind AKind) {
  TCell Cell;
  char Buffer[64];
  switch (AKind) {
    case TColumnKind::Integer: {
      long long Value = 0;
      if ((Cell.Null = !ReadFixed(AColumn, SQL_C_SBIGINT, Value))) break;
      Cell.Numeric = true;
      Cell.Number = static_cast<double>(Value);
      Cell.Text = std::to_string(Value);
      break;
    }
    case TColumnKind::Real: {
      double Value = 0;
      if ((Cell.Null = !ReadFixed(AColumn, SQL_C_DOUBLE, Value))) break;
      Cell.Numeric = true;
      Cell.Number = Value;
      Cell.Text = StoreRealText(Value);
      break;
    }
    case TColumnKind::Date: {
      SQL_DATE_STRUCT Value{};
      if ((Cell.Null = !ReadFixed(AColumn, SQL_C_TYPE_DATE, Value))) break;
      std::snprintf(Buffer, sizeof Buffer, "%04d-%02u-%02u", Value.year, Value.month, Value.day);
      Cell.Text = Buffer;
      break;
    }
    case TColumnKind::Time: {
      SQL_TIME_STRUCT Value{};
      if ((Cell.Null = !ReadFixed(AColumn, SQL_C_TYPE_TIME, Value))) break;
      std::snprintf(Buffer, sizeof Buffer, "%02u:%02u:%02u", Value.hour, Value.minute,
                    Value.second);
      Cell.Text = Buffer;
      break;
    }
    case TColumnKind::Timestamp: {
      SQL_TIMESTAMP_STRUCT Value{};
      if ((Cell.Null = !ReadFixed(AColumn, SQL_C_TYPE_TIMESTAMP, Value))) break;
      std::snprintf(Buffer, sizeof Buffer, "%04d-%02u-%02u %02u:%02u:%02u", Value.year, Value.month,
                    Value.day, Value.hour, Value.minute, Value.second);
      Cell.Text = Buffer;
      break;
    }
    case TColumnKind::Binary:
      Cell.Text = ReadLong(AColumn, SQL_C_BINARY, Cell.Null);
      break;
    case TColumnKind::Logical:
      Cell.Text = ReadLong(AColumn, SQL_C_TCHAR, Cell.Null);
      if (!Cell.Null) Cell.Text = LogicalText(Cell.Text);
      break;
    case TColumnKind::Text:
      Cell.Text = ReadLong(AColumn, SQL_C_TCHAR, Cell.Null);
      break;
    case TColumnKind::FixedText:
      // The padding is the column's, not the value's: read as the stand-in
      // gives it, so that an id of blanks is an empty id.
      Cell.Text = ReadLong(AColumn, SQL_C_TCHAR, Cell.Null);
      Cell.Text.erase(Cell.Text.find_last_not_of(' ') + 1);
      break;
  }
  return Cell;
}

}  // namespace

std::unique_ptr<IStoreConnection> ConnectOdbc(const std::filesystem::path& AProgramFolder,
                                              const TStoreConnectionParams& AParams) {
  return std::make_unique<TOdbcConnection>(AProgramFolder, AParams);
}

}  // namespace veltor::platform
