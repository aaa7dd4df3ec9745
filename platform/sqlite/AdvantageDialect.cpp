#include "AdvantageDialect.h"

#include <algorithm>
#include <cctype>
#include <iterator>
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
// tokens without the blanks around them, and the index of the closing ")";
// nullopt when it is not closed.
struct TCallArguments {
  std::vector<std::vector<TToken>> Tokens;
  std::size_t Close = 0;
};
std::optional<TCallArguments> ReadCallArguments(const std::vector<TToken>& ATokens,
                                                std::size_t AOpen) {
  TCallArguments Call;
  int Depth = 0;
  std::size_t From = AOpen + 1;
  for (std::size_t I = AOpen + 1; I < ATokens.size(); ++I) {
    const TToken& Token = ATokens[I];
    if (IsSymbol(Token, "(")) ++Depth;
    const bool Closes = IsSymbol(Token, ")") && Depth-- == 0;
    if (Closes || (IsSymbol(Token, ",") && Depth == 0)) {
      Call.Tokens.push_back(TrimTokens(ATokens, From, I));
      From = I + 1;
    }
    if (Closes) {
      Call.Close = I;
      return Call;
    }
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

// The translation of one statement under way: its tokens, the token
// reached, the SQLite text written so far, and for each open parenthesis
// (the statement itself first) the limit of a "Select Top n" inside it.
struct TRewriter {
  const std::vector<TToken>& Tokens;
  IProcedureSource& Procedures;
  std::size_t At = 0;
  std::string Out;
  std::vector<std::optional<std::string>> Limits{std::nullopt};

  const TToken& Current() const { return Tokens[At]; }
  // The index of the solid token ASteps solid tokens after the current
  // one; the size of the tokens when there is none.
  std::size_t Ahead(int ASteps) const {
    std::size_t I = At;
    for (int Step = 0; Step < ASteps && I < Tokens.size(); ++Step) I = NextSolid(Tokens, I);
    return I;
  }
  bool SymbolAhead(int ASteps, std::string_view ASymbol) const {
    const std::size_t I = Ahead(ASteps);
    return I < Tokens.size() && IsSymbol(Tokens[I], ASymbol);
  }
  bool WordAhead(int ASteps, std::string_view AWord) const {
    const std::size_t I = Ahead(ASteps);
    return I < Tokens.size() && IsWord(Tokens[I], AWord);
  }
  bool KindAhead(int ASteps, TKind AKind) const {
    const std::size_t I = Ahead(ASteps);
    return I < Tokens.size() && Tokens[I].Kind == AKind;
  }
  // An argument of a call, translated on its own, in parentheses.
  std::string Inner(const std::vector<TToken>& AArgument) const {
    return "(" + Translate(AArgument, Procedures).Sql + ")";
  }
};

// One construct of the server's SQL: whether the tokens at the current one
// are it, and how it is written for SQLite (Rewrite leaves At on its last
// token). The first construct that matches is taken; a token that is no
// construct is written as it stands.
struct TConstruct {
  std::string_view Written;  // as the server's SQL writes it
  bool (*Matches)(const TRewriter&);
  void (*Rewrite)(TRewriter&);
};

bool IsDayFunction(const TRewriter& A) {
  return (IsWord(A.Current(), "DATE") || IsWord(A.Current(), "CURDATE")) && A.SymbolAhead(1, "(") &&
         A.SymbolAhead(2, ")");
}

const TConstruct kConstructs[] = {
    {"(Execute Procedure name(arguments)) as a row source",
     [](const TRewriter& A) {
       return IsSymbol(A.Current(), "(") && ReadProcedureCall(A.Tokens, A.Ahead(1)).has_value();
     },
     [](TRewriter& A) {
       const auto Call = ReadProcedureCall(A.Tokens, A.Ahead(1));
       A.Out += "(" + A.Procedures.RowSource(Call->Name, Call->Arguments);
       A.Limits.push_back(std::nullopt);
       A.At = Call->End - 1;
     }},
    {"(",  // a scope of its own for a Select Top n
     [](const TRewriter& A) { return IsSymbol(A.Current(), "("); },
     [](TRewriter& A) {
       A.Out += A.Current().Text;
       A.Limits.push_back(std::nullopt);
     }},
    {")",  // where the limit of a Select Top n inside is written
     [](const TRewriter& A) { return IsSymbol(A.Current(), ")"); },
     [](TRewriter& A) {
       if (A.Limits.size() > 1) {
         if (A.Limits.back()) A.Out += " LIMIT " + *A.Limits.back();
         A.Limits.pop_back();
       }
       A.Out += A.Current().Text;
     }},
    {"Select Top n",
     [](const TRewriter& A) {
       return IsWord(A.Current(), "SELECT") && A.WordAhead(1, "TOP") &&
              A.KindAhead(2, TKind::Number);
     },
     [](TRewriter& A) {
       A.Out += A.Current().Text;
       A.At = A.Ahead(2);
       A.Limits.back() = A.Current().Text;
     }},
    {"Now()",
     [](const TRewriter& A) {
       return IsWord(A.Current(), "NOW") && A.SymbolAhead(1, "(") && A.SymbolAhead(2, ")");
     },
     [](TRewriter& A) {
       A.Out += "datetime('now','localtime')";
       A.At = A.Ahead(2);
     }},
    {"Date()-n and Date()+n, in days",
     [](const TRewriter& A) {
       return IsDayFunction(A) && (A.SymbolAhead(3, "-") || A.SymbolAhead(3, "+")) &&
              A.KindAhead(4, TKind::Number);
     },
     [](TRewriter& A) {
       A.Out += "date('now','localtime','" + A.Tokens[A.Ahead(3)].Text + A.Tokens[A.Ahead(4)].Text +
                " days')";
       A.At = A.Ahead(4);
     }},
    {"Date(), CurDate()", IsDayFunction,
     [](TRewriter& A) {
       A.Out += "date('now','localtime')";
       A.At = A.Ahead(2);
     }},
    {"TimeStampDiff(SQL_TSI_unit, from, to)",
     [](const TRewriter& A) {
       return IsWord(A.Current(), "TIMESTAMPDIFF") && A.SymbolAhead(1, "(");
     },
     [](TRewriter& A) {
       const auto Call = ReadCallArguments(A.Tokens, A.Ahead(1));
       if (!Call || Call->Tokens.size() != 3) {
         throw std::runtime_error(A.Current().Text + " has the wrong number of arguments");
       }
       A.Out += TimeStampDiffSql(JoinTokens(Call->Tokens[0], 0, Call->Tokens[0].size()),
                                 A.Inner(Call->Tokens[1]), A.Inner(Call->Tokens[2]));
       A.At = Call->Close;
     }},
    {"Contains(text, 'word* other')",
     [](const TRewriter& A) { return IsWord(A.Current(), "CONTAINS") && A.SymbolAhead(1, "("); },
     [](TRewriter& A) {
       const auto Call = ReadCallArguments(A.Tokens, A.Ahead(1));
       if (!Call || Call->Tokens.size() != 2) {
         throw std::runtime_error(A.Current().Text + " has the wrong number of arguments");
       }
       A.Out += ContainsSql(A.Inner(Call->Tokens[0]), Call->Tokens[1]);
       A.At = Call->Close;
     }},
    {"Cast(value AS SQL_type)",
     [](const TRewriter& A) {
       return IsWord(A.Current(), "AS") && A.Ahead(1) < A.Tokens.size() &&
              CastType(A.Tokens[A.Ahead(1)].Text);
     },
     [](TRewriter& A) {
       A.Out += A.Current().Text + " " + *CastType(A.Tokens[A.Ahead(1)].Text);
       A.At = A.Ahead(1);
     }},
    {"SQL_TSI_unit outside a TimeStampDiff, as a text",
     [](const TRewriter& A) {
       return A.Current().Kind == TKind::Word && StartsWithText(A.Current().Text, "SQL_TSI_");
     },
     [](TRewriter& A) { A.Out += "'" + AsciiUpper(A.Current().Text) + "'"; }},
    {"text + text, a concatenation",
     [](const TRewriter& A) {
       if (!IsSymbol(A.Current(), "+")) return false;
       const auto Before = PreviousSolid(A.Tokens, A.At);
       return (Before && A.Tokens[*Before].Kind == TKind::Text) || A.KindAhead(1, TKind::Text);
     },
     [](TRewriter& A) { A.Out += "||"; }},
};

// Whether the statement ends in a line comment, so that a limit written
// after it needs a line of its own.
bool EndsInLineComment(const std::vector<TToken>& ATokens) {
  for (auto Token = ATokens.rbegin(); Token != ATokens.rend(); ++Token) {
    if (Token->Kind == TKind::Space && Trim(Token->Text).empty()) continue;
    if (IsSymbol(*Token, ";")) continue;
    return Token->Kind == TKind::Space && Token->Text.starts_with("--");
  }
  return false;
}

}  // namespace

TTranslation Translate(const std::vector<TToken>& ATokens, IProcedureSource& AProcedures) {
  TTranslation Result;
  const std::size_t First =
      !ATokens.empty() && ATokens[0].Kind == TKind::Space ? NextSolid(ATokens, 0) : 0;
  if (auto Call = ReadProcedureCall(ATokens, First)) {
    if (SameText(Call->Name, "sp_SetStatementLimit")) return Result;  // nothing to limit here
    Result.Sql = AProcedures.RowSource(Call->Name, Call->Arguments);
    return Result;
  }
  Result.LogicalItems = LogicalItems(ATokens);

  TRewriter Rewriter{ATokens, AProcedures, 0, {}, {std::nullopt}};
  for (; Rewriter.At < ATokens.size(); ++Rewriter.At) {
    const auto Construct = std::find_if(std::begin(kConstructs), std::end(kConstructs),
                                        [&](const TConstruct& A) { return A.Matches(Rewriter); });
    if (Construct == std::end(kConstructs)) {
      Rewriter.Out += Rewriter.Current().Text;
    } else {
      Construct->Rewrite(Rewriter);
    }
  }
  std::string& Out = Rewriter.Out;
  while (!Out.empty() && (Out.back() == ';' || static_cast<unsigned char>(Out.back()) <= ' ')) {
    Out.pop_back();
  }
  if (const auto& Limit = Rewriter.Limits.front()) {
    Out += (EndsInLineComment(ATokens) ? "\nLIMIT " : " LIMIT ") + *Limit;
  }
  Result.Sql = std::move(Out);
  return Result;
}

TTranslation TranslateStatement(std::string_view AStatement, IProcedureSource& AProcedures) {
  return Translate(Tokenize(AStatement), AProcedures);
}

}  // namespace veltor::platform::sqlite
