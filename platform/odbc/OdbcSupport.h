// Pure helpers of the ODBC store client: connection strings built from a
// template, and failures described from the driver's diagnostic records.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace veltor::platform::odbc {

struct TConnectionValues {
  std::string Path;
  std::string User;
  std::string Password;
};

// ATemplate with "{Path}", "{User}" and "{Password}" (letter case ignored)
// replaced by their values. A value holding ';', '{' or '}', or blanks at
// its edges, is put in braces with each '}' doubled, so that no value can
// end its attribute or add one. AMasked puts "***" in place of the password.
std::string ExpandConnectionTemplate(std::string_view ATemplate, const TConnectionValues& AValues,
                                     bool AMasked);

// AText with every occurrence of ASecret replaced by "***", also in the
// form a connection string gives it (each '}' doubled).
std::string MaskSecret(std::string AText, std::string_view ASecret);

// One diagnostic record of a handle (SQLGetDiagRec).
struct TDiagnostic {
  std::string State;
  long NativeError = 0;
  std::string Text;
};

// "[state] text; [state] text".
std::string DiagnosticText(const std::vector<TDiagnostic>& ARecords);

// What went wrong at a connect, for store IT staff: the driver missing, the
// login refused, the login's time limit, the server unreachable, or the
// connection string refused.
std::string DescribeConnectFailure(const std::vector<TDiagnostic>& ARecords,
                                   std::chrono::seconds ALoginTimeout);
// Whether a statement failed as a write refused because only reading is
// allowed: the standard state 25006 (a read-only transaction), or, from
// the SQLite driver (ASqlite), SQLite's SQLITE_READONLY.
bool IsRefusedWrite(const std::vector<TDiagnostic>& ARecords, bool ASqlite);

// Whether a statement could end the transaction that a read-only run rolls
// back, and so keep what it wrote. A server reads its own SQL, which this
// program's reading of scripts may not match (PostgreSQL nests comments,
// and reads E'\'' and dollar quotes as texts), so only one plain statement
// passes: any ';' but trailing ones and those inside a text literal, "/*",
// '\' or '$' counts, as does a statement that begins or ends a transaction.
bool MayEndTransaction(std::string_view AStatement);

// The statement that makes the transaction a read-only run begins
// read-only on the server that ADbmsName (SQL_DBMS_NAME) names, before
// anything else runs in it, so that the server itself refuses a write
// (SQLSTATE 25006); empty for a server that has none (there the rollback
// alone undoes what the statement wrote).
std::string_view ReadOnlyTransactionStatement(std::string_view ADbmsName);

// Why a statement cannot go to an ODBC driver, or empty when it can: a '{'
// or '}' in it, from which the driver reads an escape ("{fn ...}",
// "{d ...}") and rewrites the text before the database reads it, so that
// the database would run another statement than the one this program
// judged. Neither driver in use lets the rewrite be switched off
// (SQL_ATTR_NOSCAN is ignored), and a text without braces reaches the
// database byte for byte.
std::string EscapeRefusal(std::string_view AStatement);
// Throws std::runtime_error with AAlias and the EscapeRefusal of
// AStatement, when it has one.
void RefuseEscapes(std::string_view AAlias, std::string_view AStatement);

// What went wrong with a statement: its time limit (ATimedOut, or the
// driver's own time-out or cancel states) or the statement itself.
std::string DescribeStatementFailure(const std::vector<TDiagnostic>& ARecords, bool ATimedOut,
                                     std::chrono::seconds AStatementTimeout);

}  // namespace veltor::platform::odbc
