#include "AdvantageDialect.h"

#include <cctype>
#include <map>
#include <optional>
#include <stdexcept>

#include "platform/Text.h"

namespace veltor::platform::sqlite {

namespace {

using TKind = TToken::TKind;

// The SQLite type of a Cast to one of the server's SQL_ types.
std::optional<std::string> CastType(std::string_view AType) {
  static const std::map<std::string, std::string> Types = {
      {"SQL_CHAR", "TEXT"},       {"SQL_VARCHAR", "TEXT"},     {"SQL_WCHAR", "TEXT"},
      {"SQL_WVARCHAR", "TEXT"},   {"SQL_LONGVARCHAR", "TEXT"}, {"SQL_DATE", "TEXT"},
      {"SQL_TIME", "TEXT"},       {"SQL_TIMESTAMP", "TEXT"},   {"SQL_DOUBLE", "REAL"},
      {"SQL_FLOAT", "REAL"},      {"SQL_REAL", "REAL"},        {"SQL_NUMERIC", "REAL"},
      {"SQL_DECIMAL", "REAL"},    {"SQL_INTEGER", "INTEGER"},  {"SQL_SMALLINT", "INTEGER"},
      {"SQL_TINYINT", "INTEGER"}, {"SQL_BIGINT", "INTEGER"},   {"SQL_BIT", "INTEGER"},
  };
  auto Found = Types.find(AsciiUpper(AType));
  if (Found == Types.end()) return std::nullopt;
  return Found->second;
}

// "Execute Procedure name(args)" starting at AIndex: the name, the argument
// texts (literal quotes removed) and the index after the closing parenthesis.
struct TProcedureCall {
  std::string Name;
  std::vector<std::string> Arguments;
  std::size_t End = 0;
};
std::optional<TProcedureCall> ReadProcedureCall(const std::vector<TToken>& ATokens,
                                                std::size_t AIndex) {
  if (AIndex >= ATokens.size() || !IsWord(ATokens[AIndex], "EXECUTE")) return std::nullopt;
  std::size_t I = NextSolid(ATokens, AIndex);
  if (I >= ATokens.size() || !IsWord(ATokens[I], "PROCEDURE")) return std::nullopt;
  I = NextSolid(ATokens, I);
  if (I >= ATokens.size() || ATokens[I].Kind != TKind::Word) return std::nullopt;
  TProcedureCall Call;
  Call.Name = ATokens[I].Text;
  I = NextSolid(ATokens, I);
  Call.End = I;
  if (I >= ATokens.size() || !IsSymbol(ATokens[I], "(")) return Call;
  std::string Argument;
  for (I = I + 1; I < ATokens.size() && !IsSymbol(ATokens[I], ")"); ++I) {
    const TToken& Token = ATokens[I];
    if (IsSymbol(Token, ",")) {
      Call.Arguments.push_back(Trim(Argument));
      Argument.clear();
    } else if (Token.Kind == TKind::Text) {
      std::string Inner = Token.Text.substr(1, Token.Text.size() - 2);
      for (std::size_t Quote = Inner.find("''"); Quote != std::string::npos;
           Quote = Inner.find("''", Quote + 1)) {
        Inner.erase(Quote, 1);
      }
      Argument += Inner;
    } else {
      Argument += Token.Text;
    }
  }
  if (!Trim(Argument).empty()) Call.Arguments.push_back(Trim(Argument));
  Call.End = I < ATokens.size() ? I + 1 : I;
  return Call;
}

// The arguments of a function call whose "(" stands at AOpen, each as its
// text, and the index of the closing ")"; nullopt when it is not closed.
struct TCallArguments {
  std::vector<std::string> Texts;
  std::vector<std::vector<TToken>> Tokens;
  std::size_t Close = 0;
};
std::optional<TCallArguments> ReadCallArguments(const std::vector<TToken>& ATokens,
                                                std::size_t AOpen) {
  TCallArguments Call;
  Call.Tokens.emplace_back();
  int Depth = 0;
  for (std::size_t I = AOpen + 1; I < ATokens.size(); ++I) {
    const TToken& Token = ATokens[I];
    if (IsSymbol(Token, "(")) ++Depth;
    if (IsSymbol(Token, ")") && Depth-- == 0) {
      Call.Close = I;
      for (const auto& Argument : Call.Tokens)
        Call.Texts.push_back(Trim(JoinTokens(Argument, 0, Argument.size())));
      return Call;
    }
    if (IsSymbol(Token, ",") && Depth == 0) {
      Call.Tokens.emplace_back();
      continue;
    }
    Call.Tokens.back().push_back(Token);
  }
  return std::nullopt;
}

// TimeStampDiff(unit, from, to) in whole units, as plain SQLite: NULL when
// either side is NULL or not a date.
std::string TimeStampDiffSql(const std::string& AUnit, const std::string& AFrom,
                             const std::string& ATo) {
  static const std::map<std::string, long long> Units = {{"SQL_TSI_SECOND", 1},
                                                         {"SQL_TSI_MINUTE", 60},
                                                         {"SQL_TSI_HOUR", 3600},
                                                         {"SQL_TSI_DAY", 86400},
                                                         {"SQL_TSI_WEEK", 604800}};
  const auto Unit = Units.find(AsciiUpper(Trim(AUnit)));
  if (Unit == Units.end()) throw std::runtime_error("TimeStampDiff: unsupported unit " + AUnit);
  return "((CAST(strftime('%s', " + ATo + ") AS INTEGER) - CAST(strftime('%s', " + AFrom +
         ") AS INTEGER)) / " + std::to_string(Unit->second) + ")";
}

// Contains(text, 'word* other') as plain SQLite: every term matches a word
// of the text, a term ending in '*' the words it begins; letter case is
// ignored. Words are runs of ASCII letters and digits and of characters
// beyond ASCII; NULL text matches nothing.
std::string ContainsSql(const std::string& AText, const std::vector<TToken>& APattern) {
  std::vector<const TToken*> Solid;
  for (const TToken& Token : APattern) {
    if (Token.Kind != TKind::Space) Solid.push_back(&Token);
  }
  if (Solid.size() != 1 || Solid[0]->Kind != TKind::Text) {
    throw std::runtime_error("Contains needs a text literal as its pattern");
  }
  const std::string Pattern = Solid[0]->Text.substr(1, Solid[0]->Text.size() - 2);
  // A character that is no word character: not in 0-9, a-z, U+0080 to U+10FFFF.
  const std::string Boundary = "[^0-9a-z\xC2\x80-\xF4\x8F\xBF\xBF]";
  std::string Terms;
  std::string Word;
  auto Flush = [&](bool APrefix) {
    if (Word.empty()) return;
    Terms += std::string(Terms.empty() ? "" : " AND ") + "(' ' || lower(" + AText +
             ") || ' ') GLOB '*" + Boundary + AsciiLower(Word) + (APrefix ? "*'" : Boundary + "*'");
    Word.clear();
  };
  for (std::size_t I = 0; I < Pattern.size(); ++I) {
    const char C = Pattern[I];
    if (std::isalnum(static_cast<unsigned char>(C)) || static_cast<unsigned char>(C) >= 0x80) {
      Word += C;
    } else {
      Flush(C == '*');
    }
  }
  Flush(false);
  if (Terms.empty()) return "((" + AText + ") IS NOT NULL)";
  return "IFNULL((" + Terms + "), 0)";
}

// Whether each item of the outermost select list yields True or False.
std::vector<bool> LogicalItems(const std::vector<TToken>& ATokens) {
  std::size_t I = 0;
  while (I < ATokens.size() && !IsWord(ATokens[I], "SELECT")) {
    if (IsSymbol(ATokens[I], "(")) return {};
    ++I;
  }
  std::vector<bool> Items;
  bool Logical = false;
  int Depth = 0;
  for (I = I + 1; I < ATokens.size(); ++I) {
    const TToken& Token = ATokens[I];
    if (IsSymbol(Token, "(")) ++Depth;
    if (IsSymbol(Token, ")")) --Depth;
    if (Depth == 0 && (IsWord(Token, "FROM") || IsSymbol(Token, ";"))) break;
    if (Depth == 0 && IsSymbol(Token, ",")) {
      Items.push_back(Logical);
      Logical = false;
      continue;
    }
    if (IsSymbol(Token, "*") && Depth == 0) return {};
    if (IsWord(Token, "TRUE") || IsWord(Token, "FALSE")) Logical = true;
  }
  Items.push_back(Logical);
  return Items;
}

}  // namespace

TTranslation TranslateStatement(std::string_view AStatement, IProcedureSource& AProcedures) {
  const auto Tokens = Tokenize(AStatement);
  TTranslation Result;
  if (!Tokens.empty()) {
    const std::size_t K = Tokens[0].Kind == TKind::Space ? NextSolid(Tokens, 0) : 0;
    if (auto Call = ReadProcedureCall(Tokens, K)) {
      if (SameText(Call->Name, "sp_SetStatementLimit")) return Result;  // nothing to limit here
      Result.Sql = AProcedures.RowSource(Call->Name, Call->Arguments);
      return Result;
    }
  }
  Result.LogicalItems = LogicalItems(Tokens);

  std::string Out;
  // Open parentheses, and at each, the limit of a "Select Top n" inside it.
  std::vector<std::optional<std::string>> Limits{std::nullopt};
  for (std::size_t I = 0; I < Tokens.size(); ++I) {
    const TToken& Token = Tokens[I];
    if (IsSymbol(Token, "(")) {
      const std::size_t Inner = NextSolid(Tokens, I);
      if (auto Call = ReadProcedureCall(Tokens, Inner)) {
        Out += "(" + AProcedures.RowSource(Call->Name, Call->Arguments);
        I = Call->End - 1;
        Limits.push_back(std::nullopt);
        continue;
      }
      Limits.push_back(std::nullopt);
      Out += Token.Text;
    } else if (IsSymbol(Token, ")")) {
      if (Limits.size() > 1) {
        if (Limits.back()) Out += " LIMIT " + *Limits.back();
        Limits.pop_back();
      }
      Out += Token.Text;
    } else if (IsWord(Token, "SELECT")) {
      Out += Token.Text;
      const std::size_t Top = NextSolid(Tokens, I);
      if (Top < Tokens.size() && IsWord(Tokens[Top], "TOP")) {
        const std::size_t Count = NextSolid(Tokens, Top);
        if (Count < Tokens.size() && Tokens[Count].Kind == TKind::Number) {
          Limits.back() = Tokens[Count].Text;
          I = Count;
        }
      }
    } else if ((IsWord(Token, "DATE") || IsWord(Token, "NOW") || IsWord(Token, "CURDATE")) &&
               NextSolid(Tokens, I) < Tokens.size() &&
               IsSymbol(Tokens[NextSolid(Tokens, I)], "(") &&
               NextSolid(Tokens, NextSolid(Tokens, I)) < Tokens.size() &&
               IsSymbol(Tokens[NextSolid(Tokens, NextSolid(Tokens, I))], ")")) {
      const std::size_t Close = NextSolid(Tokens, NextSolid(Tokens, I));
      if (IsWord(Token, "NOW")) {
        Out += "datetime('now','localtime')";
        I = Close;
        continue;
      }
      // Date()-n and Date()+n count days.
      const std::size_t Sign = NextSolid(Tokens, Close);
      const std::size_t Days = Sign < Tokens.size() ? NextSolid(Tokens, Sign) : Tokens.size();
      if (Days < Tokens.size() && (IsSymbol(Tokens[Sign], "-") || IsSymbol(Tokens[Sign], "+")) &&
          Tokens[Days].Kind == TKind::Number) {
        Out += "date('now','localtime','" + Tokens[Sign].Text + Tokens[Days].Text + " days')";
        I = Days;
      } else {
        Out += "date('now','localtime')";
        I = Close;
      }
    } else if ((IsWord(Token, "TIMESTAMPDIFF") || IsWord(Token, "CONTAINS")) &&
               NextSolid(Tokens, I) < Tokens.size() &&
               IsSymbol(Tokens[NextSolid(Tokens, I)], "(")) {
      const auto Call = ReadCallArguments(Tokens, NextSolid(Tokens, I));
      if (!Call || Call->Texts.size() != (IsWord(Token, "CONTAINS") ? 2u : 3u)) {
        throw std::runtime_error(Token.Text + " has the wrong number of arguments");
      }
      auto Inner = [&](std::size_t AIndex) {
        return "(" + TranslateStatement(Call->Texts[AIndex], AProcedures).Sql + ")";
      };
      Out += IsWord(Token, "CONTAINS") ? ContainsSql(Inner(0), Call->Tokens[1])
                                       : TimeStampDiffSql(Call->Texts[0], Inner(1), Inner(2));
      I = Call->Close;
    } else if (IsWord(Token, "AS") && NextSolid(Tokens, I) < Tokens.size() &&
               CastType(Tokens[NextSolid(Tokens, I)].Text)) {
      const std::size_t Type = NextSolid(Tokens, I);
      Out += Token.Text + " " + *CastType(Tokens[Type].Text);
      I = Type;
    } else if (Token.Kind == TKind::Word && StartsWithText(Token.Text, "SQL_TSI_")) {
      Out += "'" + AsciiUpper(Token.Text) + "'";
    } else if (IsSymbol(Token, "+")) {
      const auto Before = PreviousSolid(Tokens, I);
      const std::size_t After = NextSolid(Tokens, I);
      const bool NextToText = (Before && Tokens[*Before].Kind == TKind::Text) ||
                              (After < Tokens.size() && Tokens[After].Kind == TKind::Text);
      Out += NextToText ? "||" : "+";
    } else {
      Out += Token.Text;
    }
  }
  while (!Out.empty() && (Out.back() == ';' || static_cast<unsigned char>(Out.back()) <= ' ')) {
    Out.pop_back();
  }
  if (Limits.front()) {
    // After a closing line comment the limit needs a line of its own.
    bool AfterLineComment = false;
    for (auto Token = Tokens.rbegin(); Token != Tokens.rend(); ++Token) {
      if (Token->Kind == TKind::Space && Trim(Token->Text).empty()) continue;
      if (Token->Kind == TKind::Symbol && Token->Text == ";") continue;
      AfterLineComment = Token->Kind == TKind::Space && Token->Text.starts_with("--");
      break;
    }
    Out += (AfterLineComment ? "\nLIMIT " : " LIMIT ") + *Limits.front();
  }
  Result.Sql = Out;
  return Result;
}

}  // namespace veltor::platform::sqlite
