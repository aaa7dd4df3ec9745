// The store database server's SQL dialect, translated into SQLite's: the
// statements the service sends (and those the dashboard posts) run on the
// SQLite stand-in unchanged. Pure functions over text.
//
// Translated: scripts of several statements and "Try ... Catch All ... End;"
// blocks; "Execute Procedure" as a statement and as a row source; Cast AS
// SQL_CHAR / SQL_DOUBLE (and the other SQL_ types); TimeStampDiff units;
// Date() and Now() in local time, with Date()-n as n days earlier; Top n;
// '+' next to a text literal as concatenation; TimeStampDiff and
// Contains('word*') as plain SQLite expressions, so that a database reached
// through a driver needs no functions of ours. IIF and IfNull are SQLite's own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/SqlScript.h"

namespace veltor::platform::sqlite {

// The script parser and the tokens, shared with the server's dialect.
using platform::ParseScript;
using platform::Tokenize;
using platform::TScriptStep;
using platform::TToken;

// Gives the rows of a stored procedure used as a row source, as a SELECT.
class IProcedureSource {
 public:
  virtual ~IProcedureSource() = default;
  virtual std::string RowSource(std::string_view AName,
                                const std::vector<std::string>& AArguments) = 0;
};

struct TTranslation {
  // The SQLite statement; empty when there is nothing to run.
  std::string Sql;
  // For each item of the outermost select list, whether it yields the
  // literals True or False; empty when the items are not known ("*").
  std::vector<bool> LogicalItems;
};

// Translates one statement, given as its tokens or as its text.
TTranslation Translate(const std::vector<TToken>& ATokens, IProcedureSource& AProcedures);
TTranslation TranslateStatement(std::string_view AStatement, IProcedureSource& AProcedures);

}  // namespace veltor::platform::sqlite
