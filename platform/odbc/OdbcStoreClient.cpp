// The store's database server through ODBC: the connection, statements and
// scripts sent as written, prepared statements, column lists, transactions.
//
// Every blocking call (execute, fetch) is bounded: the driver is given the
// statement time limit, and a watchdog of our own cancels a call still
// running at the limit, since some drivers accept the attribute and ignore it.
// The same watchdog knows the call in flight for a stop of the service,
// which the connection registers for its whole life.
#include "OdbcStoreClient.h"

#include <exception>
#include <optional>
#include <stdexcept>

#include "OdbcHandles.h"
#include "OdbcResult.h"
#include "OdbcSupport.h"
#include "OdbcText.h"
#include "Watchdog.h"
#include "platform/Stop.h"
#include "platform/Text.h"

namespace veltor::platform {

namespace {

using odbc::Canceller;
using odbc::Diagnostics;
using odbc::THandle;
using odbc::TOdbcResult;
using odbc::TOdbcString;
using odbc::ToOdbcText;
using odbc::TStatementHandle;
using odbc::TWatchdog;

class TOdbcConnection final : public IOdbcConnection, public odbc::IResultSource {
 public:
  TOdbcConnection(const TStoreAlias& AEntry, const TStoreConnectionParams& AParams)
      : FAlias(AParams.Alias),
        FPassword(AParams.Password),
        FServer(AParams.Server),
        FEnvironment(SQL_NULL_HANDLE, "environment"),
        FWatchdog(AParams.Server.StatementTimeout) {
    FConnectionPath = AEntry.ConnectionPath;
    const std::string& Template =
        AEntry.FreeTables ? FServer.FreeTableConnection : FServer.DictionaryConnection;
    if (Trim(Template).empty()) {
      throw std::runtime_error("Settings error: " + FAlias +
                               " is a free-table folder and section StoreDatabase has no "
                               "FreeTableConnection");
    }
    const odbc::TConnectionValues Values{AEntry.Path, AParams.UserName, AParams.Password};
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
      SQLTCHAR Name[128] = {};
      SQLSMALLINT Length = 0;
      if (SQL_SUCCEEDED(SQLGetInfo(Dbc, SQL_DBMS_NAME, Name, sizeof Name, &Length))) {
        FDbmsName = odbc::FilledText(Name, Length, true);
      }
      FDriverIsSqlite = StartsWithText(FDbmsName, "SQLite");
    } catch (...) {
      // No destructor runs for a connection that fails here: disconnect now.
      SQLDisconnect(Dbc);
      throw;
    }
  }

  ~TOdbcConnection() override {
    if (!FConnected) return;
    if (FInTransaction) SQLEndTran(SQL_HANDLE_DBC, FConnection->Get(), SQL_ROLLBACK);
    SQLDisconnect(FConnection->Get());
  }

  std::unique_ptr<IStoreResult> Open(std::string_view AStatement) override {
    auto Result = RunOnServer(AStatement, true);
    if (!Result) throw std::runtime_error(FAlias + ": the statement gives no result set");
    return Result;
  }

  // In a transaction of its own that is always rolled back, made
  // read-only on a server that has a statement for it (PostgreSQL: the
  // server refuses every write in it), under the driver's read-only access
  // mode (which not every driver honours: psqlODBC ignores it), with the
  // rows read before the rollback. A script that could end the transaction
  // itself, and go on outside it, is refused before it is sent.
  std::unique_ptr<IStoreResult> OpenReadOnly(std::string_view AStatement) override {
    odbc::RefuseEscapes(FAlias, AStatement);
    if (FInTransaction) {
      throw std::runtime_error(FAlias +
                               ": a read-only statement cannot run inside an open transaction");
    }
    if (odbc::MayEndTransaction(AStatement)) {
      throw TStoreWriteRefused(FAlias + ": " + kReadOnlyRefusal);
    }
    SQLUINTEGER Mode = SQL_MODE_READ_WRITE;
    SQLGetConnectAttr(FConnection->Get(), SQL_ATTR_ACCESS_MODE, &Mode, SQL_IS_UINTEGER, nullptr);
    SetAccessMode(SQL_MODE_READ_ONLY);
    std::unique_ptr<IStoreResult> Result;
    try {
      BeginTransaction();
      const std::string_view ReadOnly = odbc::ReadOnlyTransactionStatement(FDbmsName);
      if (!ReadOnly.empty()) ExecuteDirect(std::string(ReadOnly));
      Result = RunOnServer(AStatement, true, true);
    } catch (const TStoreWriteRefused&) {
      EndReadOnly(Mode, false);
      throw TStoreWriteRefused(FAlias + ": " + kReadOnlyRefusal);
    } catch (...) {
      EndReadOnly(Mode, false);
      throw;
    }
    EndReadOnly(Mode, true);
    if (!Result) throw std::runtime_error(FAlias + ": the statement gives no result set");
    return Result;
  }

  void Execute(std::string_view AStatement) override { RunOnServer(AStatement, false); }

  void ExecuteMany(std::string_view AStatement,
                   const std::vector<std::vector<TStoreValue>>& AParameters) override {
    odbc::RefuseEscapes(FAlias, AStatement);
    TStatementHandle Statement = NewStatement();
    SQLHSTMT S = Statement.Get();
    const TSentText Text = Sent(AStatement);
    bool PrepareTimedOut = false;
    if (!SQL_SUCCEEDED(FWatchdog.Run(
            Canceller(S),
            [&] {
              return Text.IsWide ? SQLPrepareW(S, Text.WideData(), Text.Length())
                                 : SQLPrepareA(S, Text.NarrowData(), Text.Length());
            },
            PrepareTimedOut))) {
      FailStatement(S, PrepareTimedOut);
    }
    for (const auto& Row : AParameters) {
      SQLFreeStmt(S, SQL_RESET_PARAMS);
      std::vector<TSentText> Texts(Row.size());
      std::vector<SQLLEN> Lengths(Row.size(), 0);
      for (std::size_t I = 0; I < Row.size(); ++I) {
        const auto Number = static_cast<SQLUSMALLINT>(I + 1);
        const TStoreValue& Value = Row[I];
        SQLRETURN Code = SQL_SUCCESS;
        switch (Value.Kind) {
          case TStoreValue::TKind::Null:
            Lengths[I] = SQL_NULL_DATA;
            Code = SQLBindParameter(S, Number, SQL_PARAM_INPUT, TextType(), SQL_VARCHAR, 1, 0,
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
            Texts[I] = Sent(Value.Text);
            Lengths[I] = Texts[I].Bytes();
            Code = SQLBindParameter(S, Number, SQL_PARAM_INPUT, TextType(),
                                    Texts[I].IsWide ? SQL_WVARCHAR : SQL_VARCHAR,
                                    std::max<SQLULEN>(static_cast<SQLULEN>(Texts[I].Length()), 1),
                                    0, Texts[I].Data(), Lengths[I], &Lengths[I]);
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
    TStatementHandle Statement = NewStatement();
    // The name is the table's own, not a pattern with '_' and '%' in it.
    SQLSetStmtAttr(Statement.Get(), SQL_ATTR_METADATA_ID,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_TRUE)), SQL_IS_UINTEGER);
    const TSentText Table = Sent(ATable);
    SQLHSTMT S = Statement.Get();
    bool TimedOut = false;
    if (!SQL_SUCCEEDED(FWatchdog.Run(
            Canceller(S),
            [&] {
              const auto Length = static_cast<SQLSMALLINT>(Table.Length());
              return Table.IsWide ? SQLColumnsW(S, nullptr, 0, nullptr, 0, Table.WideData(), Length,
                                                nullptr, 0)
                                  : SQLColumnsA(S, nullptr, 0, nullptr, 0, Table.NarrowData(),
                                                Length, nullptr, 0);
            },
            TimedOut))) {
      FailStatement(S, TimedOut);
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

  bool DriverIsSqlite() const override { return FDriverIsSqlite; }
  const TCodePage& CodePage() const override { return FServer.CodePage; }

  // A text as this connection sends it: wide characters to a server's
  // driver, which converts them to what the server keeps (as it converts
  // what it gives, see OdbcResult.cpp); to SQLite, which keeps the bytes it
  // is given as the stand-in does, the bytes in the store's code page,
  // through the narrow calls.
  struct TSentText {
    bool IsWide = false;
    odbc::TWideString Wide;
    std::string Narrow;
    SQLWCHAR* WideData() const { return const_cast<SQLWCHAR*>(Wide.data()); }
    SQLCHAR* NarrowData() const {
      return reinterpret_cast<SQLCHAR*>(const_cast<char*>(Narrow.data()));
    }
    SQLPOINTER Data() const {
      return IsWide ? static_cast<SQLPOINTER>(WideData()) : static_cast<SQLPOINTER>(NarrowData());
    }
    SQLINTEGER Length() const {
      return static_cast<SQLINTEGER>(IsWide ? Wide.size() : Narrow.size());
    }
    SQLLEN Bytes() const {
      return static_cast<SQLLEN>(IsWide ? Wide.size() * sizeof(SQLWCHAR) : Narrow.size());
    }
  };
  TSentText Sent(std::string_view AText) const {
    TSentText Text;
    Text.IsWide = SendsWide();
    if (Text.IsWide) {
      Text.Wide = odbc::ToWideText(AText);
    } else {
      Text.Narrow = FServer.CodePage.FromUtf8(AText);
    }
    return Text;
  }
  bool SendsWide() const { return !FDriverIsSqlite || !odbc::BytesForByteDrivers(); }
  SQLSMALLINT TextType() const { return SendsWide() ? SQL_C_WCHAR : SQL_C_CHAR; }

  void MakeReadOnly() override { SetAccessMode(SQL_MODE_READ_ONLY); }

  std::unique_ptr<IStoreResult> RunOne(const std::string& ASql, const std::vector<bool>& AIsLogical,
                                       bool AMaterialise) override {
    odbc::RefuseEscapes(FAlias, ASql);
    TStatementHandle Statement = ExecuteDirect(ASql);
    if (ColumnCount(Statement.Get()) == 0) return nullptr;
    return std::make_unique<TOdbcResult>(*this, std::move(Statement), AIsLogical, AMaterialise);
  }

 private:
  // For the results. A failure while the service stops is the stop's: the
  // call was cancelled for it, or ran into it.
  [[noreturn]] void FailStatement(SQLHSTMT AStatement, bool ATimedOut) const override {
    if (StopRequested()) throw TServiceStopping();
    const auto Records = Diagnostics(SQL_HANDLE_STMT, AStatement);
    const std::string Message =
        FAlias + ": " +
        odbc::DescribeStatementFailure(Records, ATimedOut, FServer.StatementTimeout) + ": " +
        Masked(odbc::DiagnosticText(Records));
    if (odbc::IsRefusedWrite(Records, FDriverIsSqlite)) throw TStoreWriteRefused(Message);
    throw std::runtime_error(Message);
  }
  TWatchdog& Watchdog() override { return FWatchdog; }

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
    const TSentText Text = Sent(ASql);
    bool TimedOut = false;
    const SQLRETURN Code = FWatchdog.Run(
        Canceller(S),
        [&] {
          return Text.IsWide ? SQLExecDirectW(S, Text.WideData(), Text.Length())
                             : SQLExecDirectA(S, Text.NarrowData(), Text.Length());
        },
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

  // A statement or script for the server itself, sent as written: the
  // server alone parses it. What may be a script (a ';' before its end) has
  // its result sets read whole, each in turn, and the last one kept; a
  // single statement streams its rows unless AMaterialise. A ';' in a
  // literal only costs that.
  std::unique_ptr<IStoreResult> RunOnServer(std::string_view AStatement, bool AWantRows,
                                            bool AMaterialise = false) {
    odbc::RefuseEscapes(FAlias, AStatement);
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
        if (AWantRows && !Script && !AMaterialise) {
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

  void SetAccessMode(SQLUINTEGER AMode) {
    SQLSetConnectAttr(FConnection->Get(), SQL_ATTR_ACCESS_MODE,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(AMode)), SQL_IS_UINTEGER);
  }

  // Rolls the read-only run back and gives the connection its access mode
  // again. AReport: a failure to do so is thrown (else the run's own failure
  // goes on).
  void EndReadOnly(SQLUINTEGER AMode, bool AReport) {
    std::exception_ptr Failure;
    try {
      if (FInTransaction) EndTransaction(SQL_ROLLBACK);
    } catch (...) {
      Failure = std::current_exception();
    }
    SetAccessMode(AMode);
    if (Failure && AReport) std::rethrow_exception(Failure);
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
    if (StopRequested()) throw TServiceStopping();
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
  std::string FDbmsName;  // as the driver names its server (SQL_DBMS_NAME)
  bool FDriverIsSqlite = false;
  TWatchdog FWatchdog;
  // Ends first: no stop reaches the watchdog or a statement after this.
  TStopCancel FStopCancel{[this] { FWatchdog.CancelForStop(); }};
};

}  // namespace

std::unique_ptr<IOdbcConnection> ConnectOdbc(const TStoreAlias& AEntry,
                                             const TStoreConnectionParams& AParams) {
  return std::make_unique<TOdbcConnection>(AEntry, AParams);
}

}  // namespace veltor::platform
