#include "LocalEngine.h"

#include <map>
#include <set>
#include <stdexcept>

#include "SqliteDialect.h"
#include "SqliteHandles.h"
#include "platform/Text.h"

namespace veltor::platform {

namespace {

std::string QuotedName(std::string_view AName) {
  return sqlite::TSqliteDialect::Identifier(AName);
}

std::string CreateStatement(std::string_view AName,
                            const std::vector<std::pair<std::string, std::string>>& AColumns) {
  std::string Create = "CREATE TABLE " + QuotedName(AName) + " (";
  for (std::size_t I = 0; I < AColumns.size(); ++I) {
    Create += (I ? ", " : "") + QuotedName(AColumns[I].first) + " " + AColumns[I].second;
  }
  return Create + ")";
}

}  // namespace

class TLocalEngine::TImpl {
 public:
  explicit TImpl(TLoadTable ATable) : FTable(std::move(ATable)) {
    sqlite3* Database = nullptr;
    // One thread uses it: no locking within SQLite.
    if (sqlite3_open_v2(":memory:", &Database,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      sqlite3_close(Database);
      throw std::runtime_error("Cannot open the local SQL engine");
    }
    FDatabase.reset(Database);
    // A scratch database: no journal to roll back with.
    Run("PRAGMA journal_mode=OFF");
    Run(CreateStatement(FTable.Name, FTable.Columns));
    for (const auto& Column : FTable.Columns) FKnown.insert(AsciiLower(Column.first));
    for (const auto& Column : FTable.NumericColumns) FNumeric.insert(AsciiLower(Column));
  }

  void Run(std::string_view ASql) {
    const std::string Sql(ASql);
    char* Error = nullptr;
    if (sqlite3_exec(FDatabase.get(), Sql.c_str(), nullptr, nullptr, &Error) != SQLITE_OK) {
      const std::string Message = Error ? Error : "unknown failure";
      sqlite3_free(Error);
      throw std::runtime_error("Local SQL: " + Message);
    }
  }

  sqlite::TStatement Prepare(std::string_view ASql) {
    sqlite3_stmt* Statement = nullptr;
    if (sqlite3_prepare_v2(FDatabase.get(), ASql.data(), static_cast<int>(ASql.size()), &Statement,
                           nullptr) != SQLITE_OK) {
      Fail();
    }
    if (!Statement) throw std::runtime_error("Local SQL: an empty statement");
    return sqlite::TStatement(Statement);
  }

  void AddRow(std::span<const TFieldView> AFields) {
    // The rows of a load mostly name the same fields in the same order: one
    // that matches the last layout binds at once.
    if (!FLayout.Insert || !HasLastLayout(AFields)) Lay(AFields);
    sqlite3_stmt* Insert = FLayout.Insert;
    sqlite3_reset(Insert);
    int Index = 1;
    for (std::size_t Field = 0; Field < AFields.size(); ++Field) {
      if (FLayout.Taken[Field]) Bind(Insert, Index++, AFields[Field]);
    }
    if (sqlite3_step(Insert) != SQLITE_DONE) Fail();
  }

  std::vector<std::vector<TStoreValue>> Select(std::string_view ASql) {
    sqlite::TStatement Statement = Prepare(ASql);
    sqlite3_stmt* S = Statement.get();
    const int Count = sqlite3_column_count(S);
    std::vector<std::vector<TStoreValue>> Rows;
    int Code;
    while ((Code = sqlite3_step(S)) == SQLITE_ROW) {
      auto& Row = Rows.emplace_back(static_cast<std::size_t>(Count));
      for (int Column = 0; Column < Count; ++Column) {
        TStoreValue& Value = Row[static_cast<std::size_t>(Column)];
        switch (sqlite3_column_type(S, Column)) {
          case SQLITE_NULL:
            break;
          case SQLITE_INTEGER:
            Value.Kind = TStoreValue::TKind::Integer;
            Value.Integer = sqlite3_column_int64(S, Column);
            break;
          case SQLITE_FLOAT:
            Value.Kind = TStoreValue::TKind::Real;
            Value.Real = sqlite3_column_double(S, Column);
            break;
          default: {
            Value.Kind = TStoreValue::TKind::Text;
            const auto* Bytes = static_cast<const char*>(sqlite3_column_blob(S, Column));
            Value.Text.assign(Bytes ? Bytes : "",
                              static_cast<std::size_t>(sqlite3_column_bytes(S, Column)));
          }
        }
      }
    }
    if (Code != SQLITE_DONE) Fail();
    return Rows;
  }

 private:
  [[noreturn]] void Fail() const {
    throw std::runtime_error("Local SQL: " + std::string(sqlite3_errmsg(FDatabase.get())));
  }

  bool HasLastLayout(std::span<const TFieldView> AFields) const {
    if (AFields.size() != FLayout.Names.size()) return false;
    for (std::size_t Field = 0; Field < AFields.size(); ++Field) {
      if (AFields[Field].Name != FLayout.Names[Field]) return false;
    }
    return true;
  }

  // Makes AFields the current layout: adds the columns it brings and finds
  // (or prepares) the insert that binds its fields.
  void Lay(std::span<const TFieldView> AFields) {
    std::vector<std::string> Names;
    std::vector<bool> Taken;
    std::vector<std::string_view> Bound;
    std::set<std::string> InThisRow;
    for (const auto& Field : AFields) {
      Names.emplace_back(Field.Name);
      const std::string Key = AsciiLower(Field.Name);
      Taken.push_back(InThisRow.insert(Key).second);
      if (!Taken.back()) continue;
      if (FKnown.insert(Key).second) {
        Run("ALTER TABLE " + QuotedName(FTable.Name) + " ADD COLUMN " + QuotedName(Field.Name) +
            (FNumeric.contains(Key) ? " NUMERIC" : ""));
      }
      Bound.push_back(Field.Name);
    }
    std::string Signature;
    for (const auto& Name : Bound) (Signature += Name) += '\0';
    auto& Insert = FInserts[Signature];
    if (!Insert) {
      std::string Sql = "INSERT INTO " + QuotedName(FTable.Name) + " (";
      std::string Marks;
      for (std::size_t I = 0; I < Bound.size(); ++I) {
        Sql += (I ? ", " : "") + QuotedName(Bound[I]);
        Marks += I ? ", ?" : "?";
      }
      Insert = Prepare(Sql + ") VALUES (" + Marks + ")");
    }
    FLayout = {std::move(Names), std::move(Taken), Insert.get()};
  }

  static void Bind(sqlite3_stmt* AStatement, int AIndex, const TFieldView& AValue) {
    switch (AValue.Kind) {
      case TFieldView::TKind::Text:
        // The row outlives the insert's step: its text is bound in place
        // (an empty view may have no data, which SQLite would take for null).
        sqlite3_bind_text(AStatement, AIndex, AValue.Text.data() ? AValue.Text.data() : "",
                          static_cast<int>(AValue.Text.size()), SQLITE_STATIC);
        break;
      case TFieldView::TKind::Integer:
        sqlite3_bind_int64(AStatement, AIndex, AValue.Integer);
        break;
      case TFieldView::TKind::Real:
        sqlite3_bind_double(AStatement, AIndex, AValue.Real);
        break;
      case TFieldView::TKind::Null:
        sqlite3_bind_null(AStatement, AIndex);
    }
  }

  TLoadTable FTable;
  sqlite::TDatabase FDatabase;
  std::set<std::string> FKnown;    // the load table's columns, in lower case
  std::set<std::string> FNumeric;  // the columns of numeric affinity, in lower case
  std::map<std::string, sqlite::TStatement> FInserts;
  struct TLayout {
    std::vector<std::string> Names;  // every field of the row, in order
    std::vector<bool> Taken;         // which of them bind (the first of a letter-case twin)
    sqlite3_stmt* Insert = nullptr;
  } FLayout;
};

TLocalEngine::TLocalEngine(TLoadTable ATable) : FImpl(std::make_unique<TImpl>(std::move(ATable))) {}
TLocalEngine::~TLocalEngine() = default;

void TLocalEngine::Run(std::string_view ASql) {
  FImpl->Run(ASql);
}

void TLocalEngine::CreateTable(std::string_view AName,
                               const std::vector<std::pair<std::string, std::string>>& AColumns) {
  FImpl->Run(CreateStatement(AName, AColumns));
}

void TLocalEngine::BeginLoad() {
  FImpl->Run("BEGIN");
}
void TLocalEngine::AddRow(std::span<const TFieldView> AFields) {
  FImpl->AddRow(AFields);
}
void TLocalEngine::EndLoad() {
  FImpl->Run("COMMIT");
}

std::vector<std::vector<TStoreValue>> TLocalEngine::Select(std::string_view ASql) {
  return FImpl->Select(ASql);
}

}  // namespace veltor::platform
