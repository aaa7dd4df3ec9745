// A scratch SQL engine in memory, for work done before a store table is
// touched: rows are loaded into a table whose columns grow with the fields
// the rows bring, statements run over them, and the result comes back as
// values to bind. Nothing here outlives the object.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/StoreClient.h"

namespace veltor::platform {

// One field of a row to load. Text is only viewed: it must stay valid until
// AddRow returns.
struct TFieldView {
  enum class TKind { Null, Integer, Real, Text };
  std::string_view Name;
  TKind Kind = TKind::Null;
  long long Integer = 0;
  double Real = 0;
  std::string_view Text;
};

// The table the rows load into: its name, the columns it has before any
// row (name, declared type), and the names of the columns that take numeric affinity
// when a row brings them ('1', 1 and 1.0 then compare alike).
struct TLoadTable {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Columns;
  std::vector<std::string> NumericColumns;
};

class TLocalEngine {
 public:
  explicit TLocalEngine(TLoadTable ATable);
  ~TLocalEngine();
  TLocalEngine(const TLocalEngine&) = delete;
  TLocalEngine& operator=(const TLocalEngine&) = delete;

  // Runs a statement or script; any rows are dropped.
  void Run(std::string_view ASql);
  // Creates a table with these columns (name, declared type), in order.
  void CreateTable(std::string_view AName,
                   const std::vector<std::pair<std::string, std::string>>& AColumns);

  // Loads one row into the load table. A field no row brought before adds
  // a column (null in the rows before). Column names are letter-case blind:
  // of two fields of a row that differ only in case, the first one counts.
  // Loads between BeginLoad and EndLoad run in one transaction.
  void BeginLoad();
  void AddRow(std::span<const TFieldView> AFields);
  void EndLoad();

  // The rows of a query, each value as the engine holds it (a null is TKind::Null).
  std::vector<std::vector<TStoreValue>> Select(std::string_view ASql);

 private:
  class TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace veltor::platform
