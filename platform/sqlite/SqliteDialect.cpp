#include "SqliteDialect.h"

#include <stdexcept>

#include "platform/Text.h"

namespace veltor::platform::sqlite {

namespace {

// The width a column of ADeclaredType takes in a table file of fixed-length records.
long long DeclaredWidth(const std::string& ADeclaredType) {
  const auto Open = ADeclaredType.find('(');
  if (Open != std::string::npos) {
    try {
      return std::stoll(ADeclaredType.substr(Open + 1));
    } catch (const std::exception&) {
    }
  }
  const std::string Upper = AsciiUpper(ADeclaredType);
  if (Upper.find("LOGICAL") != std::string::npos) return 1;
  if (Upper.find("DATE") != std::string::npos || Upper.find("TIME") != std::string::npos) return 8;
  if (Upper.find("INT") != std::string::npos) return 4;
  return 8;
}

// The first token of a statement that is not a blank or a comment.
std::size_t FirstSolid(const std::vector<TToken>& ATokens) {
  return !ATokens.empty() && ATokens[0].Kind == TToken::TKind::Space ? NextSolid(ATokens, 0) : 0;
}

// A word as SQLite reads it: a word of the script may hold '@' (a
// server's variable), where SQLite's word ends ("Attach@x" is ATTACH).
bool IsSqliteWord(const TToken& AToken, std::string_view AWord) {
  if (AToken.Kind != TToken::TKind::Word) return false;
  const std::string_view Text = AToken.Text;
  return SameText(Text.substr(0, Text.find('@')), AWord);
}

bool StartsWithWord(const std::vector<TToken>& ATokens, std::string_view AWord) {
  const std::size_t First = FirstSolid(ATokens);
  return First < ATokens.size() && IsSqliteWord(ATokens[First], AWord);
}

// A name as SQLite reads it: a word, or a name in double quotes or
// brackets.
bool NamesAs(const TToken& AToken, std::string_view AName) {
  if (AToken.Kind == TToken::TKind::QuotedName && AToken.Text.size() >= 2) {
    return SameText(std::string_view(AToken.Text).substr(1, AToken.Text.size() - 2), AName);
  }
  return IsSqliteWord(AToken, AName);
}

// Whether a statement that AIs tells stands in the script, or in its Try
// blocks.
bool HoldsStatement(const std::vector<TScriptStep>& ASteps,
                    bool (*AIs)(const std::vector<TToken>&)) {
  for (const TScriptStep& Step : ASteps) {
    if (Step.IsTry) {
      if (HoldsStatement(Step.Try, AIs) || HoldsStatement(Step.Catch, AIs)) return true;
    } else if (AIs(Step.Tokens)) {
      return true;
    }
  }
  return false;
}

// A statement that a read-only run refuses before any statement of its
// script runs: PRAGMA (it could turn query_only off) and VACUUM. The
// engine's confinement refuses every write and every change of query_only
// in what SQLite parsed, where this reading of the first word misses them
// (under EXPLAIN, say); this early refusal spares the statements before
// it, and is all there is where the confinement cannot reach the engine (an
// ODBC driver with an SQLite library of its own: DriverSharesProgramSqlite).
bool ChangesConnection(const std::vector<TToken>& ATokens) {
  for (const char* Word : {"PRAGMA", "VACUUM"}) {
    if (StartsWithWord(ATokens, Word)) return true;
  }
  return false;
}

// What the engine's confinement refuses in the statement it parsed
// (StoreConfinement.h), seen early in the text, so that a script that
// plainly holds it is refused before any of its statements runs; the
// engine's refusal holds where this reading misses.
// A statement that would reach past the store database: ATTACH and DETACH
// (the connection's own attachment, System, stays), VACUUM INTO (a new
// file), load_extension (a library file; SQLite's ODBC driver leaves it
// on), blob_import and blob_export (SQLite's ODBC driver adds them: they
// read and write any file), fts3_tokenizer (its two-argument form takes a
// pointer to code, on Debian's SQLite), writable_schema (a schema written
// as text could call any of these unnamed).
// And one that SQLite could read as more than one statement, where the
// next one could be any of these: a ';' the split left inside it (between
// parentheses), or a '`', which quotes a name for SQLite but not for the
// split: SQLite's ODBC driver runs all the statements of a text that
// starts with CREATE, ALTER, DROP, BEGIN or ANALYZE, among others.
bool ReachesPastStore(const std::vector<TToken>& ATokens) {
  if (StartsWithWord(ATokens, "ATTACH") || StartsWithWord(ATokens, "DETACH")) return true;
  const bool Vacuum = StartsWithWord(ATokens, "VACUUM");
  for (const TToken& Token : ATokens) {
    if (Vacuum && IsSqliteWord(Token, "INTO")) return true;
    for (const char* Name :
         {"load_extension", "blob_import", "blob_export", "fts3_tokenizer", "writable_schema"}) {
      if (NamesAs(Token, Name)) return true;
    }
    if (IsSymbol(Token, ";") || IsSymbol(Token, "`")) return true;
  }
  return false;
}

}  // namespace

TSqliteDialect::TSqliteDialect(ISqliteTransport& ATransport, std::string AAlias)
    : FTransport(ATransport), FAlias(std::move(AAlias)) {}

std::string TSqliteDialect::Literal(std::string_view AText) {
  std::string Result = "'";
  for (char C : AText) Result += C == '\'' ? std::string("''") : std::string(1, C);
  return Result + "'";
}

std::string TSqliteDialect::Identifier(std::string_view AName) {
  std::string Result = "\"";
  for (char C : AName) Result += C == '"' ? std::string("\"\"") : std::string(1, C);
  return Result + "\"";
}

std::string TSqliteDialect::QueryText(const std::string& ASql) {
  auto Result = FTransport.Run(ASql, {}, true);
  if (!Result || Result->Eof()) throw std::runtime_error(FAlias + ": no row from " + ASql);
  return Result->AsString(0);
}

void TSqliteDialect::CreateSystemTables(const std::string& ADictionaryName) {
  // A file that is not a database fails here, at the first read.
  const int Version = std::stoi(QueryText("PRAGMA user_version"));
  FTransport.Run("ATTACH DATABASE ':memory:' AS System", {}, true);
  FTransport.Run("CREATE TABLE System.Iota (Iota INTEGER)", {}, true);
  FTransport.Run("INSERT INTO System.Iota VALUES (1)", {}, true);
  FTransport.Run(
      "CREATE TABLE System.Dictionary (Name TEXT, Version_Major INTEGER, Version_Minor INTEGER)",
      {}, true);
  FTransport.Run("INSERT INTO System.Dictionary VALUES (" + Literal(ADictionaryName) + ", " +
                     std::to_string(Version / 100) + ", " + std::to_string(Version % 100) + ")",
                 {}, true);
}

void TSqliteDialect::MakeReadOnly() {
  FTransport.Run("PRAGMA query_only = ON", {}, true);
  FReadOnly = FQueryOnly = true;
}

void TSqliteDialect::EndQueryOnly() {
  if (!FQueryOnly || FReadOnly) return;
  FTransport.Run("PRAGMA query_only = OFF", {}, true);
  FQueryOnly = false;
}

std::vector<TScriptStep> TSqliteDialect::Confined(std::string_view AScript) const {
  auto Steps = ParseScript(AScript);
  if (HoldsStatement(Steps, ReachesPastStore)) {
    throw std::runtime_error(FAlias + ": " + kPastStoreRefusal);
  }
  return Steps;
}

std::unique_ptr<IStoreResult> TSqliteDialect::RunScript(std::string_view AScript) {
  EndQueryOnly();
  const auto Steps = Confined(AScript);
  std::unique_ptr<IStoreResult> Last;
  RunSteps(Steps, true, false, Last);
  return Last;
}

std::unique_ptr<IStoreResult> TSqliteDialect::OpenReadOnlyScript(std::string_view AScript) {
  const auto Steps = Confined(AScript);
  const std::string Refusal = FAlias + ": " + kReadOnlyRefusal;
  if (HoldsStatement(Steps, ChangesConnection)) throw TStoreWriteRefused(Refusal);
  if (!FQueryOnly) {
    FTransport.Run("PRAGMA query_only = ON", {}, true);
    FQueryOnly = true;
  }
  std::unique_ptr<IStoreResult> Last;
  try {
    RunSteps(Steps, false, true, Last);
  } catch (const TStoreWriteRefused&) {
    try {
      EndQueryOnly();
    } catch (...) {
    }
    throw TStoreWriteRefused(Refusal);
  } catch (...) {
    try {
      EndQueryOnly();
    } catch (...) {
    }
    throw;
  }
  EndQueryOnly();
  if (!Last) throw std::runtime_error(FAlias + ": the statement gives no result set");
  return Last;
}

std::unique_ptr<IStoreResult> TSqliteDialect::OpenScript(std::string_view AScript) {
  auto Result = RunScript(AScript);
  if (!Result) throw std::runtime_error(FAlias + ": the statement gives no result set");
  return Result;
}

// The very last statement of a script streams its rows; the rows of others
// are read whole, since a later step may still fail. In a read-only run a
// refused write passes a Try block: it says what was asked, and nothing
// ran in its place. (A stop of the service is no runtime_error: it always
// passes.)
void TSqliteDialect::RunSteps(const std::vector<TScriptStep>& ASteps, bool AMayStream,
                              bool AReadOnly, std::unique_ptr<IStoreResult>& ALast) {
  for (std::size_t I = 0; I < ASteps.size(); ++I) {
    const TScriptStep& Step = ASteps[I];
    if (Step.IsTry) {
      try {
        RunSteps(Step.Try, false, AReadOnly, ALast);
      } catch (const TStoreWriteRefused&) {
        if (AReadOnly) throw;
        RunSteps(Step.Catch, false, AReadOnly, ALast);
      } catch (const std::runtime_error&) {
        RunSteps(Step.Catch, false, AReadOnly, ALast);
      }
      continue;
    }
    const TTranslation Translation = Translate(Step.Tokens, *this);
    if (Translation.Sql.empty()) continue;
    const bool Stream = AMayStream && I + 1 == ASteps.size();
    auto Rows = FTransport.Run(Translation.Sql, Translation.LogicalItems, !Stream, AReadOnly);
    if (Rows) ALast = std::move(Rows);
  }
}

std::string TSqliteDialect::TranslateOne(std::string_view AStatement) {
  EndQueryOnly();
  return TranslateStatement(AStatement, *this).Sql;
}

std::vector<std::pair<std::string, std::string>> TSqliteDialect::Columns(std::string_view ATable) {
  auto Rows =
      FTransport.Run("SELECT name, type FROM pragma_table_info(" + Literal(ATable) + ")", {}, true);
  std::vector<std::pair<std::string, std::string>> Result;
  for (; Rows && !Rows->Eof(); Rows->Next())
    Result.emplace_back(Rows->AsString(0), Rows->AsString(1));
  if (Result.empty()) throw std::runtime_error(FAlias + ": no such table: " + std::string(ATable));
  return Result;
}

// The stored procedures that the service's statements read rows from.
std::string TSqliteDialect::RowSource(std::string_view AName,
                                      const std::vector<std::string>& AArguments) {
  if (SameText(AName, "sp_GetTableSizeInfo")) {
    if (AArguments.empty()) throw std::runtime_error("sp_GetTableSizeInfo needs a table name");
    const auto TableColumns = Columns(AArguments[0]);
    const long long Records =
        std::stoll(QueryText("SELECT count(*) FROM " + Identifier(AArguments[0])));
    // Sizes as a table file of fixed-length records would have them.
    long long RecordLength = 1;
    for (const auto& [Name, Type] : TableColumns) RecordLength += DeclaredWidth(Type);
    const long long HeaderSize = 32 + 32 * static_cast<long long>(TableColumns.size()) + 1;
    return "SELECT " + Literal(AArguments[0]) + " AS TableName, " + std::to_string(Records) +
           " AS RawRecordCount, " + std::to_string(Records) + " AS RecordCount, " +
           std::to_string(HeaderSize) + " AS TableHeaderSize, " + std::to_string(RecordLength) +
           " AS RecordLength";
  }
  if (SameText(AName, "sp_mgGetInstallInfo")) {
    return "SELECT 'SQLite ' || sqlite_version() AS Version, 'SQLite stand-in' AS Name, "
           "'' AS InstallDate, '' AS RegisteredOwner";
  }
  throw std::runtime_error(FAlias + ": the procedure " + std::string(AName) + " does not exist");
}

}  // namespace veltor::platform::sqlite
