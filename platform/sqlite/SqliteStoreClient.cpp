// The stand-in for the store's database server: SQLite files reached by
// alias through "Ads.ini". "path;D" names a data dictionary, which is an
// SQLite database here; "path;C" names a folder of free tables, which opens
// as an empty database (the service reads no free table).
//
// A stop of the service interrupts the statement in flight
// (sqlite3_interrupt); the progress handler interrupts one that started
// just as the stop came, and no statement, step or row starts after it.
#include "SqliteStoreClient.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "SqliteDialect.h"
#include "SqliteHandles.h"
#include "StoreConfinement.h"
#include "platform/Stop.h"
#include "platform/StoreRows.h"
#include "platform/Text.h"

namespace veltor::platform {

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr int kBusyPauseMs = 20;

// Waits for another writer, in short pauses, up to kBusyTimeoutMs; a stop of
// the service ends the wait (sqlite3_interrupt does not reach it).
int WaitWhileBusy(void*, int ACount) {
  if (StopRequested() || ACount * kBusyPauseMs >= kBusyTimeoutMs) return 0;
  sqlite3_sleep(kBusyPauseMs);
  return 1;
}
// Virtual machine steps between two looks at the statement's time limit.
constexpr int kProgressSteps = 10000;

// The time limit of the running statement: sqlite3_step is interrupted
// by the progress handler once it has passed, or once the service stops.
class TStatementLimit {
 public:
  explicit TStatementLimit(std::chrono::seconds ALimit) : FLimit(ALimit) {}

  void Install(sqlite3* ADatabase) {
    sqlite3_progress_handler(ADatabase, kProgressSteps, &Check, this);
  }
  void SetLimit(std::chrono::seconds ALimit) { FLimit = ALimit; }
  // Called before every step: each call into the engine gets the whole limit.
  void Start() {
    FDeadline = std::chrono::steady_clock::now() + FLimit;
    FFired = false;
  }
  bool Fired() const { return FFired; }
  std::string Describe() const {
    return "the statement was stopped after its time limit of " + std::to_string(FLimit.count()) +
           " s";
  }

 private:
  static int Check(void* ASelf) {
    if (StopRequested()) return 1;
    auto* Self = static_cast<TStatementLimit*>(ASelf);
    if (Self->FLimit.count() <= 0 || std::chrono::steady_clock::now() < Self->FDeadline) return 0;
    Self->FFired = true;
    return 1;
  }

  std::chrono::seconds FLimit;
  std::chrono::steady_clock::time_point FDeadline;
  bool FFired = false;
};

using sqlite::TStatement;

// One value of a result row.
struct TCell {
  int Type = SQLITE_NULL;
  long long Integer = 0;
  double Real = 0;
  std::string Text;
};

TCell ReadCell(sqlite3_stmt* AStatement, int AColumn) {
  TCell Cell;
  Cell.Type = sqlite3_column_type(AStatement, AColumn);
  if (Cell.Type == SQLITE_INTEGER) Cell.Integer = sqlite3_column_int64(AStatement, AColumn);
  if (Cell.Type == SQLITE_FLOAT) Cell.Real = sqlite3_column_double(AStatement, AColumn);
  if (Cell.Type == SQLITE_TEXT || Cell.Type == SQLITE_BLOB) {
    const auto* Bytes = static_cast<const char*>(sqlite3_column_blob(AStatement, AColumn));
    Cell.Text.assign(Bytes ? Bytes : "",
                     static_cast<std::size_t>(sqlite3_column_bytes(AStatement, AColumn)));
  }
  return Cell;
}

std::string CellText(const TCell& ACell, bool ALogical) {
  switch (ACell.Type) {
    case SQLITE_INTEGER:
      return ALogical ? (ACell.Integer != 0 ? "True" : "False") : std::to_string(ACell.Integer);
    case SQLITE_FLOAT:
      return ALogical ? (ACell.Real != 0 ? "True" : "False") : StoreRealText(ACell.Real);
    case SQLITE_NULL:
      return {};
    default:
      return ACell.Text;
  }
}

// The failure of the last call on ADatabase, with AContext (the alias)
// before it: the service's stop when it is on its way (the call was
// interrupted for it, or ran into it), a write refused as read-only, or
// the engine's message.
[[noreturn]] void FailCall(sqlite3* ADatabase, const std::string& AContext,
                           const TStatementLimit& ALimit) {
  if (StopRequested()) throw TServiceStopping();
  if (ALimit.Fired()) throw std::runtime_error(AContext + ": " + ALimit.Describe());
  const std::string Message = AContext + ": " + sqlite3_errmsg(ADatabase);
  if (sqlite3_errcode(ADatabase) == SQLITE_READONLY) throw TStoreWriteRefused(Message);
  throw std::runtime_error(Message);
}

double CellFloat(const TCell& ACell) {
  switch (ACell.Type) {
    case SQLITE_INTEGER:
      return static_cast<double>(ACell.Integer);
    case SQLITE_FLOAT:
      return ACell.Real;
    case SQLITE_NULL:
      return 0;
    default:
      return StoreTextAsFloat(ACell.Text);
  }
}

// The rows of a result set: read one by one from the statement, or all at
// once when a later step of the script might still fail.
class TSqliteResult final : public IStoreResult {
 public:
  TSqliteResult(TStatement AStatement, const std::vector<bool>& ALogicalItems, std::string AContext,
                TStatementLimit& ALimit, const sqlite::TStoreConfinement& AConfinement,
                bool AMaterialise)
      : FStatement(std::move(AStatement)),
        FContext(std::move(AContext)),
        FLimit(ALimit),
        FConfinement(AConfinement) {
    sqlite3_stmt* S = FStatement.get();
    const int Count = sqlite3_column_count(S);
    for (int I = 0; I < Count; ++I) {
      FNames.emplace_back(sqlite3_column_name(S, I));
      const char* Declared = sqlite3_column_decltype(S, I);
      const bool ItemLogical = ALogicalItems.size() == static_cast<std::size_t>(Count) &&
                               ALogicalItems[static_cast<std::size_t>(I)];
      FLogical.push_back(ItemLogical || (Declared && SameText(Declared, "LOGICAL")));
    }
    FRows.Start(AMaterialise, [this](std::vector<TCell>& ARow) { return StepRow(ARow); });
    if (AMaterialise) FStatement.reset();
  }

  bool Eof() const override { return FRows.Eof(); }
  void Next() override {
    FRows.Next([this](std::vector<TCell>& ARow) { return StepRow(ARow); });
  }
  std::size_t FieldCount() const override { return FNames.size(); }
  std::string FieldName(std::size_t AIndex) const override { return FNames.at(AIndex); }
  std::string AsString(std::size_t AIndex) const override {
    return Eof() ? std::string() : CellText(FRows.Current().at(AIndex), FLogical.at(AIndex));
  }
  double AsFloat(std::size_t AIndex) const override {
    return Eof() ? 0 : CellFloat(FRows.Current().at(AIndex));
  }

 private:
  bool StepRow(std::vector<TCell>& ARow) {
    sqlite3_stmt* S = FStatement.get();
    ThrowIfStopping();
    FLimit.Start();
    const int Code = sqlite3_step(S);
    if (Code == SQLITE_DONE) return false;
    if (Code != SQLITE_ROW) {
      // A step can be refused too: a table-valued function prepares its
      // statement as it starts.
      if (!StopRequested()) FConfinement.ThrowIfRefused(FContext);
      FailCall(sqlite3_db_handle(S), FContext, FLimit);
    }
    ARow.clear();
    for (int I = 0; I < sqlite3_column_count(S); ++I) ARow.push_back(ReadCell(S, I));
    return true;
  }

  TStatement FStatement;
  std::string FContext;
  TStatementLimit& FLimit;
  const sqlite::TStoreConfinement& FConfinement;
  std::vector<std::string> FNames;
  std::vector<bool> FLogical;
  TRowCursor<TCell> FRows;
};

class TSqliteConnection final : public IStoreConnection, private sqlite::ISqliteTransport {
 public:
  TSqliteConnection(const std::filesystem::path& AProgramFolder,
                    const TStoreConnectionParams& AParams)
      : FAlias(AParams.Alias), FLimit(AParams.Server.StatementTimeout), FDialect(*this, FAlias) {
    const TStoreAlias Entry = ResolveStoreAlias(AProgramFolder, AParams);
    const std::string& Path = Entry.Path;
    if (Path.starts_with("\\\\")) {
      throw std::runtime_error("Cannot connect to " + AParams.Alias + " at " + Path +
                               ": the database server cannot be reached");
    }
    FConnectionPath = Entry.ConnectionPath;
    sqlite3* Database = nullptr;
    if (Entry.FreeTables) {
      if (!std::filesystem::is_directory(Path)) {
        throw std::runtime_error("Cannot connect to " + AParams.Alias + ": the folder " + Path +
                                 " does not exist");
      }
      sqlite3_open_v2(":memory:", &Database, SQLITE_OPEN_READWRITE, nullptr);
    } else {
      sqlite3_open_v2(Path.c_str(), &Database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr);
    }
    FDatabase.reset(Database);
    if (!Database || sqlite3_errcode(Database) != SQLITE_OK) {
      throw std::runtime_error("Cannot connect to " + AParams.Alias + " at " + Path + ": " +
                               (Database ? sqlite3_errmsg(Database) : "out of memory"));
    }
    sqlite3_busy_handler(Database, &WaitWhileBusy, nullptr);
    FLimit.Install(Database);
    FStopCancel.emplace([Database] { sqlite3_interrupt(Database); });
    FConfinement.Install(Database);
    FDialect.CreateSystemTables(std::filesystem::path(Path).stem().string());
    FConfinement.Confine();
    if (AParams.ReadOnly) {
      FDialect.MakeReadOnly();
      FConfinement.MakeReadOnly();
    }
  }

  std::unique_ptr<IStoreResult> Open(std::string_view AStatement) override {
    return FDialect.OpenScript(AStatement);
  }

  std::unique_ptr<IStoreResult> OpenReadOnly(std::string_view AStatement) override {
    return FDialect.OpenReadOnlyScript(AStatement);
  }

  void Execute(std::string_view AStatement) override { FDialect.RunScript(AStatement); }

  void ExecuteMany(std::string_view AStatement,
                   const std::vector<std::vector<TStoreValue>>& AParameters) override {
    TStatement Statement = Prepare(FDialect.TranslateOne(AStatement));
    for (const auto& Row : AParameters) {
      ThrowIfStopping();
      sqlite3_reset(Statement.get());
      sqlite3_clear_bindings(Statement.get());
      for (std::size_t I = 0; I < Row.size(); ++I) {
        const int Index = static_cast<int>(I + 1);
        const TStoreValue& Value = Row[I];
        switch (Value.Kind) {
          case TStoreValue::TKind::Null:
            sqlite3_bind_null(Statement.get(), Index);
            break;
          case TStoreValue::TKind::Integer:
            sqlite3_bind_int64(Statement.get(), Index, Value.Integer);
            break;
          case TStoreValue::TKind::Real:
            sqlite3_bind_double(Statement.get(), Index, Value.Real);
            break;
          case TStoreValue::TKind::Text:
            sqlite3_bind_text(Statement.get(), Index, Value.Text.data(),
                              static_cast<int>(Value.Text.size()), SQLITE_TRANSIENT);
            break;
        }
      }
      StepToEnd(Statement.get());
    }
  }

  std::vector<std::pair<std::string, std::string>> Columns(std::string_view ATable) override {
    return FDialect.Columns(ATable);
  }

  std::string ConnectionPath() const override { return FConnectionPath; }

  void BeginTransaction() override { FDialect.RunScript("BEGIN"); }
  void Commit() override {
    if (!sqlite3_get_autocommit(FDatabase.get())) FDialect.RunScript("COMMIT");
  }
  void Rollback() override {
    if (!sqlite3_get_autocommit(FDatabase.get())) FDialect.RunScript("ROLLBACK");
  }
  void SetStatementTimeout(std::chrono::seconds ALimit) override { FLimit.SetLimit(ALimit); }

 private:
  [[noreturn]] void Fail() const {
    if (!StopRequested()) FConfinement.ThrowIfRefused(FAlias);
    FailCall(FDatabase.get(), FAlias, FLimit);
  }

  // AReadOnly: the statement belongs to a read-only run.
  TStatement Prepare(const std::string& ASql, bool AReadOnly = false) {
    ThrowIfStopping();
    sqlite3_stmt* Statement = nullptr;
    const char* Tail = nullptr;
    FConfinement.Start(AReadOnly);
    FLimit.Start();  // the progress handler runs while a schema loads, too
    if (sqlite3_prepare_v2(FDatabase.get(), ASql.c_str(), static_cast<int>(ASql.size()), &Statement,
                           &Tail) != SQLITE_OK) {
      Fail();
    }
    TStatement Owned(Statement);
    if (!Owned) throw std::runtime_error(FAlias + ": an empty statement");
    if (Tail && !Trim(Tail).empty()) {
      throw std::runtime_error(FAlias + ": more than one statement where one was expected");
    }
    return Owned;
  }

  void StepToEnd(sqlite3_stmt* AStatement) {
    while (true) {
      FLimit.Start();
      const int Code = sqlite3_step(AStatement);
      if (Code == SQLITE_DONE) break;
      if (Code != SQLITE_ROW) Fail();
    }
  }

  std::unique_ptr<IStoreResult> Run(const std::string& ASql, const std::vector<bool>& AIsLogical,
                                    bool AMaterialise, bool AReadOnly) override {
    TStatement Statement = Prepare(ASql, AReadOnly);
    // The engine's own judgement, before the first step, beside the
    // confinement's; query_only would refuse the write at its step as well.
    if (AReadOnly && !sqlite3_stmt_readonly(Statement.get())) {
      throw TStoreWriteRefused(FAlias + ": " + kReadOnlyRefusal);
    }
    if (sqlite3_column_count(Statement.get()) > 0) {
      return std::make_unique<TSqliteResult>(std::move(Statement), AIsLogical, FAlias, FLimit,
                                             FConfinement, AMaterialise);
    }
    StepToEnd(Statement.get());
    return nullptr;
  }

  std::string FAlias;
  std::string FConnectionPath;
  TStatementLimit FLimit;
  sqlite::TStoreConfinement FConfinement;
  sqlite::TDatabase FDatabase;
  // Ends before the database closes: no interrupt reaches a closed handle.
  std::optional<TStopCancel> FStopCancel;
  sqlite::TSqliteDialect FDialect;
};

}  // namespace

std::unique_ptr<IStoreConnection> ConnectSqliteStandIn(const std::filesystem::path& AProgramFolder,
                                                       const TStoreConnectionParams& AParams) {
  return std::make_unique<TSqliteConnection>(AProgramFolder, AParams);
}

}  // namespace veltor::platform
