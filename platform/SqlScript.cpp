/*
 * Cuts SQL text into tokens that together hold every character of the input, and groups them into
 * the steps of a script. ParseScript tokenizes the whole script once and then walks the tokens by
 * index, cutting segments at semicolons and keeping the open Try blocks on a stack. Token ranges
 * are half-open, and an index equal to the token count means that no such token is left.
 */
#include "SqlScript.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/Text.h"

namespace veltor::platform {

namespace {

using TKind = TToken::TKind;

bool IsWordStart(char C) {
  return std::isalpha(static_cast<unsigned char>(C)) || C == '_';
}
bool IsWordChar(char C) {
  return std::isalnum(static_cast<unsigned char>(C)) || C == '_' || C == '$' || C == '@';
}

}  // namespace

// Quoted names are of another kind, so a column written [End] is not taken for the keyword.
bool IsWord(const TToken& AToken, std::string_view AWord) {
  return AToken.Kind == TKind::Word && SameText(AToken.Text, AWord);
}
bool IsSymbol(const TToken& AToken, std::string_view ASymbol) {
  return AToken.Kind == TKind::Symbol && AToken.Text == ASymbol;
}

// The index of the next token after AIndex that is not a space; size when none.
std::size_t NextSolid(const std::vector<TToken>& ATokens, std::size_t AIndex) {
  ++AIndex;
  while (AIndex < ATokens.size() && ATokens[AIndex].Kind == TKind::Space) ++AIndex;
  return AIndex;
}
std::optional<std::size_t> PreviousSolid(const std::vector<TToken>& ATokens, std::size_t AIndex) {
  while (AIndex > 0) {
    --AIndex;
    if (ATokens[AIndex].Kind != TKind::Space) return AIndex;
  }
  return std::nullopt;
}

std::string JoinTokens(const std::vector<TToken>& ATokens, std::size_t AFrom, std::size_t ATo) {
  std::string Text;
  for (std::size_t I = AFrom; I < ATo && I < ATokens.size(); ++I) Text += ATokens[I].Text;
  return Text;
}

std::vector<TToken> TrimTokens(const std::vector<TToken>& ATokens, std::size_t AFrom,
                               std::size_t ATo) {
  // Comments are Space tokens too, but their text does not trim to nothing, so a comment at either
  // end stays.
  auto IsBlank = [&](std::size_t AIndex) {
    return ATokens[AIndex].Kind == TKind::Space && Trim(ATokens[AIndex].Text).empty();
  };
  ATo = std::min(ATo, ATokens.size());
  while (AFrom < ATo && IsBlank(AFrom)) ++AFrom;
  while (ATo > AFrom && IsBlank(ATo - 1)) --ATo;
  return {ATokens.begin() + static_cast<std::ptrdiff_t>(AFrom),
          ATokens.begin() + static_cast<std::ptrdiff_t>(ATo)};
}

std::string TScriptStep::Text() const {
  return JoinTokens(Tokens, 0, Tokens.size());
}

std::vector<TToken> Tokenize(std::string_view AStatement) {
  std::vector<TToken> Tokens;
  std::size_t I = 0;
  const std::size_t N = AStatement.size();
  // Each branch below passes an end beyond I, so the loop always advances and no character is
  // dropped.
  auto Take = [&](TKind AKind, std::size_t AEnd) {
    Tokens.push_back({AKind, std::string(AStatement.substr(I, AEnd - I))});
    I = AEnd;
  };
  while (I < N) {
    const char C = AStatement[I];
    std::size_t J = I + 1;
    if (static_cast<unsigned char>(C) <= ' ') {
      while (J < N && static_cast<unsigned char>(AStatement[J]) <= ' ') ++J;
      Take(TKind::Space, J);
    } else if (C == '-' && J < N && AStatement[J] == '-') {
      while (J < N && AStatement[J] != '\n') ++J;
      Take(TKind::Space, J);
    } else if (C == '/' && J < N && AStatement[J] == '*') {
      const auto End = AStatement.find("*/", J + 1);
      Take(TKind::Space, End == std::string_view::npos ? N : End + 2);
    } else if (C == '\'' || C == '"' || C == '[') {
      const char Close = C == '[' ? ']' : C;
      while (J < N) {
        if (AStatement[J] == Close) {
          // A doubled quote is content: 'a''b' stays one Text token. Brackets have no such rule
          // and end at the first ']'.
          if (Close != ']' && J + 1 < N && AStatement[J + 1] == Close) {
            J += 2;
            continue;
          }
          ++J;
          break;
        }
        ++J;
      }
      Take(C == '\'' ? TKind::Text : TKind::QuotedName, J);
    } else if (std::isdigit(static_cast<unsigned char>(C)) ||
               (C == '.' && J < N && std::isdigit(static_cast<unsigned char>(AStatement[J])))) {
      while (J < N &&
             (std::isalnum(static_cast<unsigned char>(AStatement[J])) || AStatement[J] == '.')) {
        ++J;
      }
      Take(TKind::Number, J);
    } else if (IsWordStart(C)) {
      while (J < N && IsWordChar(AStatement[J])) ++J;
      Take(TKind::Word, J);
    } else {
      static constexpr std::string_view kPairs[] = {"<>", "<=", ">=", "!=", "||", "=="};
      for (std::string_view Pair : kPairs) {
        if (AStatement.substr(I, 2) == Pair) J = I + 2;
      }
      Take(TKind::Symbol, J);
    }
  }
  return Tokens;
}

std::vector<TScriptStep> ParseScript(std::string_view AScript) {
  const auto Tokens = Tokenize(AScript);
  std::vector<TScriptStep> Top;
  // The open Try blocks, innermost last, each with the part being filled.
  struct TOpen {
    TScriptStep Block;
    bool InCatch = false;
  };
  std::vector<TOpen> Open;
  auto Steps = [&]() -> std::vector<TScriptStep>& {
    if (Open.empty()) return Top;
    return Open.back().InCatch ? Open.back().Block.Catch : Open.back().Block.Try;
  };

  std::size_t Start = 0;
  int Depth = 0;
  for (std::size_t I = 0; I <= Tokens.size(); ++I) {
    if (I < Tokens.size()) {
      if (IsSymbol(Tokens[I], "(")) ++Depth;
      if (IsSymbol(Tokens[I], ")")) --Depth;
      // Depth may fall below zero at a surplus ")", and semicolons must still split then.
      if (!(IsSymbol(Tokens[I], ";") && Depth <= 0)) continue;
    }
    // One segment: [Try] [Catch All] [End] or a statement.
    std::size_t K = Start;
    if (K < Tokens.size() && Tokens[K].Kind == TKind::Space) K = NextSolid(Tokens, K);
    // Peels keywords off the front of the segment. In "Try A; Catch All B; End" the first segment
    // opens a block and leaves A, the second switches to the Catch part and leaves B, and the
    // third closes the block.
    for (;;) {
      if (K < I && IsWord(Tokens[K], "TRY")) {
        Open.push_back({});
        Open.back().Block.IsTry = true;
        K = NextSolid(Tokens, K);
        continue;
      }
      if (K < I && IsWord(Tokens[K], "CATCH") && !Open.empty()) {
        const std::size_t All = NextSolid(Tokens, K);
        if (All < I && IsWord(Tokens[All], "ALL")) {
          Open.back().InCatch = true;
          K = NextSolid(Tokens, All);
          continue;
        }
      }
      // End closes a block only when it stands alone in its segment, so the END of a CASE
      // expression stays part of its statement.
      if (K < I && IsWord(Tokens[K], "END") && !Open.empty() && NextSolid(Tokens, K) >= I) {
        TScriptStep Block = std::move(Open.back().Block);
        // The block leaves the stack before Steps() is asked, so that it lands in the enclosing
        // block's current part, or in Top, and not in itself.
        Open.pop_back();
        Steps().push_back(std::move(Block));
        K = I;
      }
      break;
    }
    if (K < I) Steps().push_back({TrimTokens(Tokens, K, I), false, {}, {}});
    Start = I + 1;
    Depth = 0;
  }
  if (!Open.empty()) throw std::runtime_error("A Try block of the script has no End");
  return Top;
}

}  // namespace veltor::platform
