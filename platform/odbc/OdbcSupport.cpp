#include "OdbcSupport.h"

#include <algorithm>
#include <stdexcept>

#include "platform/SqlScript.h"
#include "platform/Text.h"

namespace veltor::platform::odbc {

namespace {

std::string AttributeValue(std::string_view AValue) {
  const bool Edges = !AValue.empty() && (static_cast<unsigned char>(AValue.front()) <= ' ' ||
                                         static_cast<unsigned char>(AValue.back()) <= ' ');
  if (!Edges && AValue.find_first_of(";{}") == std::string_view::npos) return std::string(AValue);
  std::string Braced = "{";
  for (char C : AValue) Braced += C == '}' ? std::string("}}") : std::string(1, C);
  return Braced + "}";
}

bool HasState(const std::vector<TDiagnostic>& ARecords,
              std::initializer_list<std::string_view> AStates) {
  for (const auto& Record : ARecords) {
    for (std::string_view State : AStates) {
      if (Record.State == State) return true;
    }
  }
  return false;
}

bool HasText(const std::vector<TDiagnostic>& ARecords, std::string_view AText) {
  for (const auto& Record : ARecords) {
    if (FindText(Record.Text, AText) != std::string_view::npos) return true;
  }
  return false;
}

bool StepsEndTransaction(const std::vector<TScriptStep>& ASteps) {
  static constexpr std::string_view kWords[] = {"BEGIN", "START",     "COMMIT",  "ROLLBACK", "END",
                                                "ABORT", "SAVEPOINT", "RELEASE", "PREPARE"};
  for (const TScriptStep& Step : ASteps) {
    if (Step.IsTry) {
      if (StepsEndTransaction(Step.Try) || StepsEndTransaction(Step.Catch)) return true;
      continue;
    }
    const auto First = std::find_if(Step.Tokens.begin(), Step.Tokens.end(),
                                    [](const TToken& A) { return A.Kind != TToken::TKind::Space; });
    if (First == Step.Tokens.end()) continue;
    for (std::string_view Word : kWords) {
      if (IsWord(*First, Word)) return true;
    }
  }
  return false;
}

}  // namespace

std::string ExpandConnectionTemplate(std::string_view ATemplate, const TConnectionValues& AValues,
                                     bool AMasked) {
  const std::pair<std::string_view, std::string> Placeholders[] = {
      {"{Path}", AttributeValue(AValues.Path)},
      {"{User}", AttributeValue(AValues.User)},
      {"{Password}", AMasked ? std::string("***") : AttributeValue(AValues.Password)},
  };
  std::string Result;
  for (std::size_t I = 0; I < ATemplate.size();) {
    bool Replaced = false;
    for (const auto& [Name, Value] : Placeholders) {
      if (SameText(ATemplate.substr(I, Name.size()), Name)) {
        Result += Value;
        I += Name.size();
        Replaced = true;
        break;
      }
    }
    if (!Replaced) Result += ATemplate[I++];
  }
  return Result;
}

std::string MaskSecret(std::string AText, std::string_view ASecret) {
  if (ASecret.empty()) return AText;
  // As the connection string carries it too: braced, with '}' doubled.
  std::string Doubled;
  for (char C : ASecret) Doubled += C == '}' ? std::string("}}") : std::string(1, C);
  for (const std::string& Form : {Doubled, std::string(ASecret)}) {
    for (auto At = AText.find(Form); At != std::string::npos; At = AText.find(Form, At + 3)) {
      AText.replace(At, Form.size(), "***");
    }
  }
  return AText;
}

std::string DiagnosticText(const std::vector<TDiagnostic>& ARecords) {
  std::string Text;
  for (const auto& Record : ARecords) {
    if (!Text.empty()) Text += "; ";
    Text += "[" + Record.State + "] " + Trim(Record.Text);
  }
  return Text.empty() ? "no diagnostic from the driver" : Text;
}

std::string DescribeConnectFailure(const std::vector<TDiagnostic>& ARecords,
                                   std::chrono::seconds ALoginTimeout) {
  // unixODBC reports a driver library it cannot load as 01000 "Can't open lib".
  if (HasState(ARecords, {"IM002", "IM003"}) || HasText(ARecords, "Can't open lib")) {
    return "the ODBC driver or data source named in the connection string is not installed";
  }
  // Some drivers report a refused password under a connection state.
  if (HasState(ARecords, {"28000"}) || HasText(ARecords, "authentication failed") ||
      HasText(ARecords, "login failed")) {
    return "the login was refused (user name or password)";
  }
  if (HasState(ARecords, {"HYT00", "HYT01"})) {
    return "the server did not answer the login within " + std::to_string(ALoginTimeout.count()) +
           " s";
  }
  if (HasState(ARecords, {"08001", "08S01", "08004"})) return "the server cannot be reached";
  return "the driver refused the connection";
}

bool IsRefusedWrite(const std::vector<TDiagnostic>& ARecords, bool ASqlite) {
  constexpr long kSqliteReadOnly = 8;  // SQLITE_READONLY, the driver's native error
  if (HasState(ARecords, {"25006"})) return true;
  if (!ASqlite) return false;
  for (const auto& Record : ARecords) {
    if (Record.NativeError == kSqliteReadOnly) return true;
  }
  return false;
}

bool MayEndTransaction(std::string_view AStatement) {
  // More than one statement, or what a server may read otherwise than this
  // reading does (a nested comment, a backslash escape, a dollar quote): a
  // read-only run takes one plain statement.
  std::string_view Text = AStatement;
  while (!Text.empty() && (Text.back() == ';' || static_cast<unsigned char>(Text.back()) <= ' ')) {
    Text.remove_suffix(1);
  }
  if (Text.find_first_of("\\$") != std::string_view::npos ||
      Text.find("/*") != std::string_view::npos) {
    return true;
  }
  // A ';' in a plain text literal belongs to the text; anywhere else it
  // may end a statement, in a comment or a quoted name as well (a driver
  // may split a script before the server reads it).
  for (const TToken& Token : Tokenize(Text)) {
    if (Token.Kind != TToken::TKind::Text && Token.Text.find(';') != std::string::npos) {
      return true;
    }
  }
  return StepsEndTransaction(ParseScript(AStatement));
}

std::string_view ReadOnlyTransactionStatement(std::string_view ADbmsName) {
  // Servers (as their drivers name them) that make the transaction itself
  // read-only.
  static constexpr std::pair<std::string_view, std::string_view> kStatements[] = {
      {"PostgreSQL", "SET TRANSACTION READ ONLY"},
  };
  for (const auto& [Dbms, Statement] : kStatements) {
    if (SameText(ADbmsName, Dbms)) return Statement;
  }
  return {};
}

std::string EscapeRefusal(std::string_view AStatement) {
  const auto Brace = AStatement.find_first_of("{}");
  if (Brace == std::string_view::npos) return {};
  return std::string("the statement holds '") + AStatement[Brace] +
         "', which the ODBC driver rewrites before the database reads it; nothing was sent";
}

void RefuseEscapes(std::string_view AAlias, std::string_view AStatement) {
  const std::string Refusal = EscapeRefusal(AStatement);
  if (!Refusal.empty()) throw std::runtime_error(std::string(AAlias) + ": " + Refusal);
}

std::string DescribeStatementFailure(const std::vector<TDiagnostic>& ARecords, bool ATimedOut,
                                     std::chrono::seconds AStatementTimeout) {
  // 57014: PostgreSQL's server, whose driver makes the statement's time
  // limit the server's own, cancelled it first.
  if (ATimedOut || HasState(ARecords, {"HYT00", "HY008", "57014"})) {
    return "the statement was stopped after its time limit of " +
           std::to_string(AStatementTimeout.count()) + " s";
  }
  if (HasState(ARecords, {"08S01", "08003"})) return "the connection to the server was lost";
  return "the statement failed";
}

}  // namespace veltor::platform::odbc
