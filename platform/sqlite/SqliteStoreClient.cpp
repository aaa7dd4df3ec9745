// The stand-in for the store's database server: SQLite files reached by
// alias through "Ads.ini". "path;D" names a data dictionary, which is an
// SQLite database here; "path;C" names a folder of free tables, which opens
// as an empty database (the service reads no free table).
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "AdvantageDialect.h"
#include "platform/IniFile.h"
#include "platform/StoreDatabase.h"
#include "platform/Text.h"

namespace veltor::platform {

namespace {

using sqlite::TScriptStep;
using sqlite::TTranslation;

constexpr int kBusyTimeoutMs = 5000;

struct TSqliteCloser {
  void operator()(sqlite3* ADatabase) const { sqlite3_close_v2(ADatabase); }
};
struct TStatementCloser {
  void operator()(sqlite3_stmt* AStatement) const { sqlite3_finalize(AStatement); }
};
using TStatement = std::unique_ptr<sqlite3_stmt, TStatementCloser>;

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

std::string RealText(double AValue) {
  char Buffer[64];
  std::snprintf(Buffer, sizeof Buffer, "%.15g", AValue);
  return Buffer;
}

std::string CellText(const TCell& ACell, bool ALogical) {
  switch (ACell.Type) {
    case SQLITE_INTEGER:
      return ALogical ? (ACell.Integer != 0 ? "True" : "False") : std::to_string(ACell.Integer);
    case SQLITE_FLOAT:
      return ALogical ? (ACell.Real != 0 ? "True" : "False") : RealText(ACell.Real);
    case SQLITE_NULL:
      return {};
    default:
      return ACell.Text;
  }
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
      try {
        return std::stod(ACell.Text);
      } catch (const std::exception&) {
        throw std::runtime_error("\"" + ACell.Text + "\" is not a number");
      }
  }
}

// The rows of a result set: read one by one from the statement, or all at
// once when a later step of the script might still fail.
class TSqliteResult final : public IStoreResult {
 public:
  TSqliteResult(TStatement AStatement, const std::vector<bool>& ALogicalItems, std::string AContext,
                bool AMaterialise)
      : FStatement(std::move(AStatement)), FContext(std::move(AContext)) {
    sqlite3_stmt* S = FStatement.get();
    const int Count = sqlite3_column_count(S);
    for (int I = 0; I < Count; ++I) {
      FNames.emplace_back(sqlite3_column_name(S, I));
      const char* Declared = sqlite3_column_decltype(S, I);
      const bool ItemLogical = ALogicalItems.size() == static_cast<std::size_t>(Count) &&
                               ALogicalItems[static_cast<std::size_t>(I)];
      FLogical.push_back(ItemLogical || (Declared && SameText(Declared, "LOGICAL")));
    }
    if (AMaterialise) {
      while (StepRow()) FRows.push_back(FCurrent);
      FStatement.reset();
      FMaterialised = true;
      FEof = FRows.empty();
      if (!FEof) FCurrent = FRows.front();
    } else {
      FEof = !StepRow();
    }
  }

  bool Eof() const override { return FEof; }
  void Next() override {
    if (FEof) return;
    if (FMaterialised) {
      FEof = ++FRow >= FRows.size();
      if (!FEof) FCurrent = FRows[FRow];
    } else {
      FEof = !StepRow();
    }
  }
  std::size_t FieldCount() const override { return FNames.size(); }
  std::string FieldName(std::size_t AIndex) const override { return FNames.at(AIndex); }
  std::string AsString(std::size_t AIndex) const override {
    return FEof ? std::string() : CellText(FCurrent.at(AIndex), FLogical.at(AIndex));
  }
  double AsFloat(std::size_t AIndex) const override {
    return FEof ? 0 : CellFloat(FCurrent.at(AIndex));
  }

 private:
  bool StepRow() {
    sqlite3_stmt* S = FStatement.get();
    const int Code = sqlite3_step(S);
    if (Code == SQLITE_DONE) return false;
    if (Code != SQLITE_ROW) {
      throw std::runtime_error(FContext + ": " + sqlite3_errmsg(sqlite3_db_handle(S)));
    }
    FCurrent.clear();
    for (int I = 0; I < sqlite3_column_count(S); ++I) FCurrent.push_back(ReadCell(S, I));
    return true;
  }

  TStatement FStatement;
  std::string FContext;
  std::vector<std::string> FNames;
  std::vector<bool> FLogical;
  std::vector<TCell> FCurrent;
  std::vector<std::vector<TCell>> FRows;
  std::size_t FRow = 0;
  bool FMaterialised = false;
  bool FEof = true;
};

// Seconds since an arbitrary origin of "yyyy-mm-dd[ hh:nn:ss]".
std::optional<long long> TimestampSeconds(const char* AText) {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  const int Read =
      std::sscanf(AText, "%d-%d-%d %d:%d:%d", &Year, &Month, &Day, &Hour, &Minute, &Second);
  if (Read < 3) return std::nullopt;
  using namespace std::chrono;
  const sys_days Date{year{Year} / month{static_cast<unsigned>(Month)} /
                      day{static_cast<unsigned>(Day)}};
  return static_cast<long long>(Date.time_since_epoch().count()) * 86400 + Hour * 3600LL +
         Minute * 60LL + Second;
}

void TimeStampDiffFunction(sqlite3_context* AContext, int, sqlite3_value** AArguments) {
  if (sqlite3_value_type(AArguments[1]) == SQLITE_NULL ||
      sqlite3_value_type(AArguments[2]) == SQLITE_NULL) {
    sqlite3_result_null(AContext);
    return;
  }
  const auto* Unit = reinterpret_cast<const char*>(sqlite3_value_text(AArguments[0]));
  const auto From =
      TimestampSeconds(reinterpret_cast<const char*>(sqlite3_value_text(AArguments[1])));
  const auto To =
      TimestampSeconds(reinterpret_cast<const char*>(sqlite3_value_text(AArguments[2])));
  if (!Unit || !From || !To) {
    sqlite3_result_error(AContext, "TimeStampDiff needs two timestamps", -1);
    return;
  }
  static const std::pair<const char*, long long> Units[] = {{"SQL_TSI_SECOND", 1},
                                                            {"SQL_TSI_MINUTE", 60},
                                                            {"SQL_TSI_HOUR", 3600},
                                                            {"SQL_TSI_DAY", 86400},
                                                            {"SQL_TSI_WEEK", 604800}};
  for (const auto& [Name, Seconds] : Units) {
    if (SameText(Unit, Name)) {
      sqlite3_result_int64(AContext, (*To - *From) / Seconds);
      return;
    }
  }
  sqlite3_result_error(AContext, "TimeStampDiff: unsupported unit", -1);
}

// Contains(column, 'word* other'): every term matches a word of the text;
// a term ending in '*' matches the words it begins. Letter case is ignored.
void ContainsFunction(sqlite3_context* AContext, int, sqlite3_value** AArguments) {
  const auto* Text = reinterpret_cast<const char*>(sqlite3_value_text(AArguments[0]));
  const auto* Pattern = reinterpret_cast<const char*>(sqlite3_value_text(AArguments[1]));
  if (!Text || !Pattern) {
    sqlite3_result_int(AContext, 0);
    return;
  }
  auto Words = [](std::string_view AText, bool AKeepStar) {
    std::vector<std::string> Result;
    std::string Word;
    for (char C : AText) {
      if (std::isalnum(static_cast<unsigned char>(C)) || (AKeepStar && C == '*') ||
          static_cast<unsigned char>(C) >= 0x80) {
        Word += C;
      } else if (!Word.empty()) {
        Result.push_back(AsciiLower(Word));
        Word.clear();
      }
    }
    if (!Word.empty()) Result.push_back(AsciiLower(Word));
    return Result;
  };
  const auto TextWords = Words(Text, false);
  bool All = true;
  for (const std::string& Term : Words(Pattern, true)) {
    const bool Prefix = Term.ends_with('*');
    const std::string Stem = Prefix ? Term.substr(0, Term.find('*')) : Term;
    bool Found = false;
    for (const std::string& Word : TextWords) {
      if (Prefix ? Word.starts_with(Stem) : Word == Stem) Found = true;
    }
    All = All && Found;
  }
  sqlite3_result_int(AContext, All ? 1 : 0);
}

class TSqliteConnection final : public IStoreConnection, private sqlite::IProcedureSource {
 public:
  TSqliteConnection(const std::filesystem::path& AProgramFolder,
                    const TStoreConnectionParams& AParams)
      : FAlias(AParams.Alias) {
    const auto IniPath = AProgramFolder / "Ads.ini";
    const std::string Entry = TIniFile::Load(IniPath).ReadString("Databases", AParams.Alias, "");
    if (Entry.empty()) {
      throw std::runtime_error("The alias " + AParams.Alias + " is not defined in " +
                               IniPath.string());
    }
    const auto Semicolon = Entry.rfind(';');
    const std::string Path = Entry.substr(0, Semicolon);
    const std::string Type =
        Semicolon == std::string::npos ? "" : AsciiUpper(Trim(Entry.substr(Semicolon + 1)));
    if (Path.starts_with("\\\\")) {
      throw std::runtime_error("Cannot connect to " + AParams.Alias + " at " + Path +
                               ": the database server cannot be reached");
    }
    sqlite3* Database = nullptr;
    if (Type == "C") {
      if (!std::filesystem::is_directory(Path)) {
        throw std::runtime_error("Cannot connect to " + AParams.Alias + ": the folder " + Path +
                                 " does not exist");
      }
      FConnectionPath = Path;
      sqlite3_open_v2(":memory:", &Database, SQLITE_OPEN_READWRITE, nullptr);
    } else {
      const auto Separator = Path.find_last_of("/\\");
      FConnectionPath = Separator == std::string::npos ? "" : Path.substr(0, Separator);
      sqlite3_open_v2(Path.c_str(), &Database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr);
    }
    FDatabase.reset(Database);
    if (!Database || sqlite3_errcode(Database) != SQLITE_OK) {
      throw std::runtime_error("Cannot connect to " + AParams.Alias + " at " + Path + ": " +
                               (Database ? sqlite3_errmsg(Database) : "out of memory"));
    }
    sqlite3_busy_timeout(Database, kBusyTimeoutMs);
    sqlite3_create_function(Database, "TimeStampDiff", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                            nullptr, TimeStampDiffFunction, nullptr, nullptr);
    sqlite3_create_function(Database, "Contains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            ContainsFunction, nullptr, nullptr);
    // A file that is not a database fails here, at the first read.
    const int Version = QueryInteger("PRAGMA user_version");
    RunPlain("ATTACH DATABASE ':memory:' AS System");
    RunPlain("CREATE TABLE System.Iota (Iota INTEGER)");
    RunPlain("INSERT INTO System.Iota VALUES (1)");
    RunPlain(
        "CREATE TABLE System.Dictionary (Name TEXT, Version_Major INTEGER, Version_Minor INTEGER)");
    RunPlain("INSERT INTO System.Dictionary VALUES ('" +
             std::filesystem::path(Path).stem().string() + "', " + std::to_string(Version / 100) +
             ", " + std::to_string(Version % 100) + ")");
  }

  std::unique_ptr<IStoreResult> Open(std::string_view AStatement) override {
    auto Result = RunScript(AStatement);
    if (!Result) throw std::runtime_error(FAlias + ": the statement gives no result set");
    return Result;
  }

  void Execute(std::string_view AStatement) override { RunScript(AStatement); }

  void ExecuteMany(std::string_view AStatement,
                   const std::vector<std::vector<TStoreValue>>& AParameters) override {
    const TTranslation Translation = sqlite::TranslateStatement(AStatement, *this);
    TStatement Statement = Prepare(Translation.Sql);
    for (const auto& Row : AParameters) {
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
      while (true) {
        const int Code = sqlite3_step(Statement.get());
        if (Code == SQLITE_DONE) break;
        if (Code != SQLITE_ROW) Fail();
      }
    }
  }

  std::vector<std::pair<std::string, std::string>> Columns(std::string_view ATable) override {
    TStatement Statement = Prepare("SELECT name, type FROM pragma_table_info(?)");
    sqlite3_bind_text(Statement.get(), 1, ATable.data(), static_cast<int>(ATable.size()),
                      SQLITE_TRANSIENT);
    std::vector<std::pair<std::string, std::string>> Result;
    while (sqlite3_step(Statement.get()) == SQLITE_ROW) {
      Result.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(Statement.get(), 0)),
                          reinterpret_cast<const char*>(sqlite3_column_text(Statement.get(), 1)));
    }
    if (Result.empty())
      throw std::runtime_error(FAlias + ": no such table: " + std::string(ATable));
    return Result;
  }

  std::string ConnectionPath() const override { return FConnectionPath; }

 private:
  [[noreturn]] void Fail() const {
    throw std::runtime_error(FAlias + ": " + sqlite3_errmsg(FDatabase.get()));
  }

  TStatement Prepare(const std::string& ASql) {
    sqlite3_stmt* Statement = nullptr;
    const char* Tail = nullptr;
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

  void RunPlain(const std::string& ASql) {
    if (sqlite3_exec(FDatabase.get(), ASql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
  }

  int QueryInteger(const std::string& ASql) {
    TStatement Statement = Prepare(ASql);
    if (sqlite3_step(Statement.get()) != SQLITE_ROW) Fail();
    return sqlite3_column_int(Statement.get(), 0);
  }

  // Runs the steps; the result of the last statement that gave rows. The
  // very last statement of a script streams its rows; others are read whole.
  std::unique_ptr<IStoreResult> RunScript(std::string_view AScript) {
    const auto Steps = sqlite::ParseScript(AScript);
    std::unique_ptr<IStoreResult> Last;
    RunSteps(Steps, true, Last);
    return Last;
  }

  void RunSteps(const std::vector<TScriptStep>& ASteps, bool AMayStream,
                std::unique_ptr<IStoreResult>& ALast) {
    for (std::size_t I = 0; I < ASteps.size(); ++I) {
      const TScriptStep& Step = ASteps[I];
      if (Step.IsTry) {
        try {
          RunSteps(Step.Try, false, ALast);
        } catch (const std::runtime_error&) {
          RunSteps(Step.Catch, false, ALast);
        }
        continue;
      }
      const TTranslation Translation = sqlite::TranslateStatement(Step.Statement, *this);
      if (Translation.Sql.empty()) continue;
      TStatement Statement = Prepare(Translation.Sql);
      if (sqlite3_column_count(Statement.get()) > 0) {
        const bool Stream = AMayStream && I + 1 == ASteps.size();
        ALast = std::make_unique<TSqliteResult>(std::move(Statement), Translation.LogicalItems,
                                                FAlias, !Stream);
      } else {
        while (true) {
          const int Code = sqlite3_step(Statement.get());
          if (Code == SQLITE_DONE) break;
          if (Code != SQLITE_ROW) Fail();
        }
      }
    }
  }

  // The stored procedures that the service's statements read rows from.
  std::string RowSource(std::string_view AName,
                        const std::vector<std::string>& AArguments) override {
    if (SameText(AName, "sp_GetTableSizeInfo")) {
      if (AArguments.empty()) throw std::runtime_error("sp_GetTableSizeInfo needs a table name");
      const auto TableColumns = Columns(AArguments[0]);
      TStatement Count = Prepare("SELECT count(*) FROM \"" + AArguments[0] + "\"");
      if (sqlite3_step(Count.get()) != SQLITE_ROW) Fail();
      const long long Records = sqlite3_column_int64(Count.get(), 0);
      // Sizes as a table file of fixed-length records would have them.
      long long RecordLength = 1;
      for (const auto& [Name, Type] : TableColumns) RecordLength += DeclaredWidth(Type);
      const long long HeaderSize = 32 + 32 * static_cast<long long>(TableColumns.size()) + 1;
      return "SELECT '" + AArguments[0] + "' AS TableName, " + std::to_string(Records) +
             " AS RawRecordCount, " + std::to_string(Records) + " AS RecordCount, " +
             std::to_string(HeaderSize) + " AS TableHeaderSize, " + std::to_string(RecordLength) +
             " AS RecordLength";
    }
    if (SameText(AName, "sp_mgGetInstallInfo")) {
      return std::string("SELECT 'SQLite ") + sqlite3_libversion() +
             "' AS Version, 'SQLite stand-in' AS Name, '' AS InstallDate, '' AS RegisteredOwner";
    }
    throw std::runtime_error(FAlias + ": the procedure " + std::string(AName) + " does not exist");
  }

  static long long DeclaredWidth(const std::string& AType) {
    const auto Open = AType.find('(');
    if (Open != std::string::npos) {
      try {
        return std::stoll(AType.substr(Open + 1));
      } catch (const std::exception&) {
      }
    }
    const std::string Upper = AsciiUpper(AType);
    if (Upper.find("LOGICAL") != std::string::npos) return 1;
    if (Upper.find("DATE") != std::string::npos || Upper.find("TIME") != std::string::npos)
      return 8;
    if (Upper.find("INT") != std::string::npos) return 4;
    return 8;
  }

  std::string FAlias;
  std::string FConnectionPath;
  std::unique_ptr<sqlite3, TSqliteCloser> FDatabase;
};

class TSqliteStoreClient final : public IStoreClient {
 public:
  explicit TSqliteStoreClient(std::filesystem::path AProgramFolder)
      : FProgramFolder(std::move(AProgramFolder)) {}
  std::unique_ptr<IStoreConnection> Connect(const TStoreConnectionParams& AParams) override {
    return std::make_unique<TSqliteConnection>(FProgramFolder, AParams);
  }

 private:
  std::filesystem::path FProgramFolder;
};

}  // namespace

std::unique_ptr<IStoreClient> CreateStoreClient(std::filesystem::path AProgramFolder) {
  return std::make_unique<TSqliteStoreClient>(std::move(AProgramFolder));
}

}  // namespace veltor::platform
