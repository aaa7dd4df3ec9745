#include "WicRefresh.h"

#include <sqlite3.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <stdexcept>

#include "platform/Text.h"

namespace veltor::actions {

namespace {

struct TSqliteCloser {
  void operator()(sqlite3* ADatabase) const { sqlite3_close_v2(ADatabase); }
};
struct TStatementCloser {
  void operator()(sqlite3_stmt* AStatement) const { sqlite3_finalize(AStatement); }
};
using TStatement = std::unique_ptr<sqlite3_stmt, TStatementCloser>;

std::string QuotedName(std::string_view AName) {
  std::string Quoted = "\"";
  for (char C : AName) Quoted += C == '"' ? std::string("\"\"") : std::string(1, C);
  return Quoted + "\"";
}

// The local SQL engine of one refresh: an in-memory SQLite database that
// holds the collection's documents as qryMongo and the rows to insert as qryAds.
class TLocalEngine {
 public:
  TLocalEngine() {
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
    Run("CREATE TABLE qryMongo (_id TEXT)");
    FColumns.push_back("_id");
    FKnown.insert("_id");
  }

  void Run(const std::string& ASql) {
    char* Error = nullptr;
    if (sqlite3_exec(FDatabase.get(), ASql.c_str(), nullptr, nullptr, &Error) != SQLITE_OK) {
      const std::string Message = Error ? Error : "unknown failure";
      sqlite3_free(Error);
      throw std::runtime_error("Local SQL: " + Message);
    }
  }

  TStatement Prepare(const std::string& ASql) {
    sqlite3_stmt* Statement = nullptr;
    if (sqlite3_prepare_v2(FDatabase.get(), ASql.c_str(), -1, &Statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error("Local SQL: " + std::string(sqlite3_errmsg(FDatabase.get())));
    }
    return TStatement(Statement);
  }

  void Step(sqlite3_stmt* AStatement) {
    if (sqlite3_step(AStatement) != SQLITE_DONE) {
      throw std::runtime_error("Local SQL: " + std::string(sqlite3_errmsg(FDatabase.get())));
    }
  }

  // One document as a row of qryMongo; a field no document had before
  // becomes a new column (null in the rows before). Column names are
  // letter-case blind, as SQLite's are: of two fields that differ only in
  // case, the first one counts.
  void AddDocument(const bson_t& ADocument) {
    // bson_iter_t wants an alignment no container gives it, so the document
    // is walked twice: once for the names, once to bind the values.
    bson_iter_t Iter;
    if (!bson_iter_init(&Iter, &ADocument)) throw std::runtime_error("A document cannot be read");
    // The documents of a collection mostly name the same fields in the same
    // order: one that matches the last layout binds at once.
    if (FLayout.Insert && HasLastLayout(Iter)) {
      Insert(FLayout.Insert, ADocument, FLayout.Taken);
      return;
    }
    std::vector<std::string> Keys;
    std::vector<std::string> Names;
    std::vector<bool> Taken;
    std::set<std::string> InThisDocument;
    while (bson_iter_next(&Iter)) {
      const std::string Name = bson_iter_key(&Iter);
      Keys.push_back(Name);
      const std::string Key = AsciiLower(Name);
      Taken.push_back(InThisDocument.insert(Key).second);
      if (!Taken.back()) continue;
      if (FKnown.insert(Key).second) {
        // A purchase indicator exported as a number (1, 1.0) or as text
        // ("1") compares alike with '1' in a column of numeric affinity.
        const bool Numeric = SameText(Name, "PurchaseIndicator");
        Run("ALTER TABLE qryMongo ADD COLUMN " + QuotedName(Name) + (Numeric ? " NUMERIC" : ""));
        FColumns.push_back(Name);
      }
      Names.push_back(Name);
    }
    std::string Signature;
    for (const auto& Name : Names) Signature += Name + '\0';
    auto& Insert = FInserts[Signature];
    if (!Insert) {
      std::string Sql = "INSERT INTO qryMongo (";
      std::string Marks;
      for (std::size_t I = 0; I < Names.size(); ++I) {
        Sql += (I ? ", " : "") + QuotedName(Names[I]);
        Marks += I ? ", ?" : "?";
      }
      Insert = Prepare(Sql + ") VALUES (" + Marks + ")");
    }
    FLayout = {std::move(Keys), std::move(Taken), Insert.get()};
    this->Insert(FLayout.Insert, ADocument, FLayout.Taken);
  }

  sqlite3* Handle() { return FDatabase.get(); }

 private:
  // Whether the document at AIter names exactly the fields of the last layout, in its order.
  bool HasLastLayout(bson_iter_t AIter) const {
    std::size_t Field = 0;
    while (bson_iter_next(&AIter)) {
      if (Field == FLayout.Keys.size() ||
          std::strcmp(bson_iter_key(&AIter), FLayout.Keys[Field].c_str()) != 0)
        return false;
      ++Field;
    }
    return Field == FLayout.Keys.size();
  }

  // Binds the taken fields of ADocument to AInsert and runs it.
  void Insert(sqlite3_stmt* AInsert, const bson_t& ADocument, const std::vector<bool>& ATaken) {
    sqlite3_reset(AInsert);
    bson_iter_t Iter;
    bson_iter_init(&Iter, &ADocument);
    int Index = 1;
    for (std::size_t Field = 0; bson_iter_next(&Iter); ++Field) {
      if (ATaken[Field]) Bind(AInsert, Index++, Iter);
    }
    Step(AInsert);
  }

  static void Bind(sqlite3_stmt* AStatement, int AIndex, const bson_iter_t& AValue) {
    switch (bson_iter_type(&AValue)) {
      case BSON_TYPE_UTF8: {
        uint32_t Length = 0;
        const char* Text = bson_iter_utf8(&AValue, &Length);
        // The document outlives the insert's step: its text is bound in place.
        sqlite3_bind_text(AStatement, AIndex, Text, static_cast<int>(Length), SQLITE_STATIC);
        break;
      }
      case BSON_TYPE_INT32:
        sqlite3_bind_int64(AStatement, AIndex, bson_iter_int32(&AValue));
        break;
      case BSON_TYPE_INT64:
        sqlite3_bind_int64(AStatement, AIndex, bson_iter_int64(&AValue));
        break;
      case BSON_TYPE_DOUBLE:
        sqlite3_bind_double(AStatement, AIndex, bson_iter_double(&AValue));
        break;
      case BSON_TYPE_BOOL:
        sqlite3_bind_int(AStatement, AIndex, bson_iter_bool(&AValue) ? 1 : 0);
        break;
      case BSON_TYPE_OID: {
        char Hex[25];
        bson_oid_to_string(bson_iter_oid(&AValue), Hex);
        sqlite3_bind_text(AStatement, AIndex, Hex, 24, SQLITE_TRANSIENT);
        break;
      }
      case BSON_TYPE_DECIMAL128: {
        bson_decimal128_t Value;
        bson_iter_decimal128(&AValue, &Value);
        char Text[BSON_DECIMAL128_STRING];
        bson_decimal128_to_string(&Value, Text);
        sqlite3_bind_text(AStatement, AIndex, Text, -1, SQLITE_TRANSIENT);
        break;
      }
      default:
        sqlite3_bind_null(AStatement, AIndex);
    }
  }

  std::unique_ptr<sqlite3, TSqliteCloser> FDatabase;
  std::set<std::string> FKnown;
  std::vector<std::string> FColumns;
  std::map<std::string, TStatement> FInserts;
  struct TLayout {
    std::vector<std::string> Keys;  // every field of the document, in order
    std::vector<bool> Taken;        // which of them bind (the first of a letter-case twin)
    sqlite3_stmt* Insert = nullptr;
  } FLayout;
};

bool IsLogical(const std::string& ADeclaredType) {
  return SameText(Trim(ADeclaredType), "LOGICAL");
}

// A value of qryAds as its store column takes it: a logical column
// (ALogical) takes a number as true when it is not zero.
platform::TStoreValue StoreValue(sqlite3_stmt* ARow, int AColumn, bool ALogical) {
  platform::TStoreValue Value;
  switch (sqlite3_column_type(ARow, AColumn)) {
    case SQLITE_INTEGER:
      Value.Kind = platform::TStoreValue::TKind::Integer;
      Value.Integer = sqlite3_column_int64(ARow, AColumn);
      if (ALogical) Value.Integer = Value.Integer != 0 ? 1 : 0;
      break;
    case SQLITE_FLOAT:
      if (ALogical) {
        Value.Kind = platform::TStoreValue::TKind::Integer;
        Value.Integer = sqlite3_column_double(ARow, AColumn) != 0 ? 1 : 0;
      } else {
        Value.Kind = platform::TStoreValue::TKind::Real;
        Value.Real = sqlite3_column_double(ARow, AColumn);
      }
      break;
    case SQLITE_NULL:
      break;
    default:
      Value.Kind = platform::TStoreValue::TKind::Text;
      Value.Text.assign(reinterpret_cast<const char*>(sqlite3_column_text(ARow, AColumn)),
                        static_cast<std::size_t>(sqlite3_column_bytes(ARow, AColumn)));
      if (ALogical) {
        Value.Kind = platform::TStoreValue::TKind::Integer;
        Value.Integer = SameText(Value.Text, "true") || SameText(Value.Text, "t") ||
                                (std::atof(Value.Text.c_str()) != 0)
                            ? 1
                            : 0;
      }
  }
  return Value;
}

void Refresh(dashboard::ThwMongo& AhwMongo, storedb::TStoreDatabase& AStore,
             const TRefreshStatements& AStatements) {
  TLocalEngine Engine;
  dashboard::TLocalBson All;
  dashboard::TLocalBson Projection;
  for (const char* Field : AStatements.Fields) BSON_APPEND_INT32(Projection.Get(), Field, 1);
  Engine.Run("BEGIN");
  AhwMongo.FindDocuments(
      dashboard::kDashboardDatabase, AStatements.Collection, All.Get(),
      [&](const bson_t& ADocument) { Engine.AddDocument(ADocument); }, Projection.Get());
  Engine.Run("COMMIT");

  // The store table's columns, with their declared types, as qryAds.
  platform::IStoreConnection& Store = AStore.AdsConnectionDB.Handle();
  const auto Declared = Store.Columns(AStatements.Table);
  std::string Create = "CREATE TABLE qryAds (";
  for (std::size_t I = 0; I < Declared.size(); ++I) {
    Create += (I ? ", " : "") + QuotedName(Declared[I].first) + " " + Declared[I].second;
  }
  Engine.Run(Create + ")");
  Engine.Run(AStatements.Insert);

  // The rows to insert, each with the columns whose value is not null
  // (marked '1' in the row's mask of the table's columns).
  std::vector<bool> Logical;
  for (const auto& Column : Declared) Logical.push_back(IsLogical(Column.second));
  std::vector<std::pair<std::string, std::vector<platform::TStoreValue>>> Rows;
  {
    TStatement Select = Engine.Prepare("SELECT * FROM qryAds");
    while (sqlite3_step(Select.get()) == SQLITE_ROW) {
      std::string Present(Declared.size(), '0');
      std::vector<platform::TStoreValue> Values;
      Values.reserve(Declared.size());
      for (std::size_t I = 0; I < Declared.size(); ++I) {
        const int Column = static_cast<int>(I);
        if (sqlite3_column_type(Select.get(), Column) == SQLITE_NULL) continue;
        Present[I] = '1';
        Values.push_back(StoreValue(Select.get(), Column, Logical[I]));
      }
      Rows.emplace_back(std::move(Present), std::move(Values));
    }
  }

  Store.BeginTransaction();
  try {
    Store.Execute(AStatements.Delete);
    Store.Open(AStatements.OpenTarget);
    // One prepared insert for each run of rows that give the same columns.
    for (std::size_t Start = 0; Start < Rows.size();) {
      std::size_t End = Start;
      std::vector<std::vector<platform::TStoreValue>> Batch;
      while (End < Rows.size() && Rows[End].first == Rows[Start].first) {
        Batch.push_back(std::move(Rows[End].second));
        ++End;
      }
      if (!Batch.front().empty()) {
        std::string Columns;
        std::string Marks;
        for (std::size_t I = 0; I < Declared.size(); ++I) {
          if (Rows[Start].first[I] != '1') continue;
          Columns += (Columns.empty() ? "" : ", ") + Declared[I].first;
          Marks += Marks.empty() ? "?" : ", ?";
        }
        Store.ExecuteMany("Insert Into " + std::string(AStatements.Table) + " (" + Columns +
                              ") Values (" + Marks + ")",
                          Batch);
      } else {
        for (std::size_t I = Start; I < End; ++I) {
          Store.Execute("Insert Into " + std::string(AStatements.Table) + " Default Values");
        }
      }
      Start = End;
    }
    Store.Execute(AStatements.FixUp);
    Store.Commit();
  } catch (...) {
    try {
      Store.Rollback();
    } catch (...) {
      // The connection is gone; the server drops the transaction with it.
    }
    throw;
  }
}

}  // namespace

TWicRefresh::TWicRefresh(dashboard::ThwMongo& AhwMongo, storedb::TStoreDatabase& AStore)
    : FhwMongo(AhwMongo), FStore(AStore) {}

void TWicRefresh::DoUpdateWicCat() {
  Refresh(FhwMongo, FStore, kCategories);
}
void TWicRefresh::DoUpdateWicAPL() {
  Refresh(FhwMongo, FStore, kProducts);
}

}  // namespace veltor::actions
