// Statements of the store server's SQL, as tokens and as scripts: the
// tokens keep every character (spaces and comments too), so that a
// statement can be put together again; a script is split into its steps
// at the semicolons outside texts and parentheses, with its "Try ... Catch
// All ... End" blocks. The dialect translator works on these.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltor::platform {

struct TToken {
  enum class TKind { Word, Text, QuotedName, Number, Symbol, Space };
  TKind Kind;
  std::string Text;
};

// Splits a statement into tokens; spaces and comments are kept as Space
// tokens so that the text can be put together again.
std::vector<TToken> Tokenize(std::string_view AStatement);

// One step of a script: a statement (its tokens, without the blanks and
// comments before it and the blanks after it), or a Try block with its
// Catch part.
struct TScriptStep {
  std::vector<TToken> Tokens;
  bool IsTry = false;
  std::vector<TScriptStep> Try;
  std::vector<TScriptStep> Catch;

  // The statement's text.
  std::string Text() const;
};

// The steps of a script, split at the semicolons outside texts and
// parentheses. Throws on a Try without its End.
std::vector<TScriptStep> ParseScript(std::string_view AScript);

// A word (letter case ignored), or a symbol.
bool IsWord(const TToken& AToken, std::string_view AWord);
bool IsSymbol(const TToken& AToken, std::string_view ASymbol);
// The index of the next token after AIndex that is not a space; size when none.
std::size_t NextSolid(const std::vector<TToken>& ATokens, std::size_t AIndex);
// The index of the last token before AIndex that is not a space.
std::optional<std::size_t> PreviousSolid(const std::vector<TToken>& ATokens, std::size_t AIndex);
// The text of the tokens from AFrom up to ATo.
std::string JoinTokens(const std::vector<TToken>& ATokens, std::size_t AFrom, std::size_t ATo);
// The tokens from AFrom up to ATo, without the blanks at either end.
std::vector<TToken> TrimTokens(const std::vector<TToken>& ATokens, std::size_t AFrom,
                               std::size_t ATo);

}  // namespace veltor::platform
