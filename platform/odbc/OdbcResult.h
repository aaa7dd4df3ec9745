// The rows of one ODBC result set as the store client gives them: each
// column read by its kind (texts of any length in pieces, numbers, dates,
// logical values), every fetch bounded by the connection's watchdog.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "OdbcHandles.h"
#include "Watchdog.h"
#include "platform/StoreClient.h"
#include "platform/StoreRows.h"

namespace veltor::platform::odbc {

// What a result needs of its connection.
class IResultSource {
 public:
  virtual ~IResultSource() = default;
  // The bound on each fetch.
  virtual TWatchdog& Watchdog() = 0;
  // Throws the failure of AStatement, with the driver's diagnostics.
  [[noreturn]] virtual void FailStatement(SQLHSTMT AStatement, bool ATimedOut) const = 0;
  // The SQLite driver: dates as the texts they were written as, and a
  // column declared LOGICAL read as a logical value.
  virtual bool DriverIsSqlite() const = 0;
  // The code page of the store's bytes, where the driver gives bytes.
  virtual const TCodePage& CodePage() const = 0;
};

// FixedText: a text of a fixed width (CHAR), which the server pads with
// blanks to that width.
enum class TColumnKind { Text, FixedText, Integer, Real, Logical, Date, Time, Timestamp, Binary };

struct TCell {
  bool Null = true;
  bool Numeric = false;
  double Number = 0;
  std::string Text;
};

// The rows of one result set, read forward from the statement, or all at
// once (AMaterialise) so that the statement can go on to its next result.
class TOdbcResult final : public IStoreResult {
 public:
  TOdbcResult(IResultSource& ASource, SQLHSTMT AStatement, const std::vector<bool>& AIsLogical,
              bool AMaterialise);
  TOdbcResult(IResultSource& ASource, TStatementHandle AStatement,
              const std::vector<bool>& AIsLogical, bool AMaterialise)
      : TOdbcResult(ASource, AStatement.Get(), AIsLogical, AMaterialise) {
    if (!AMaterialise) FOwned.emplace(std::move(AStatement));
  }

  bool Eof() const override { return FRows.Eof(); }
  void Next() override {
    FRows.Next([this](std::vector<TCell>& ARow) { return FetchRow(ARow); });
  }
  std::size_t FieldCount() const override { return FNames.size(); }
  std::string FieldName(std::size_t AIndex) const override { return FNames.at(AIndex); }
  std::string AsString(std::size_t AIndex) const override {
    if (Eof()) return {};
    return FRows.Current().at(AIndex).Text;
  }
  double AsFloat(std::size_t AIndex) const override {
    if (Eof()) return 0;
    const TCell& Cell = FRows.Current().at(AIndex);
    if (Cell.Null) return 0;
    return Cell.Numeric ? Cell.Number : StoreTextAsFloat(Cell.Text);
  }

 private:
  bool FetchRow(std::vector<TCell>& ARow);
  TCell ReadCell(SQLUSMALLINT AColumn, TColumnKind AKind);
  std::string ReadLong(SQLUSMALLINT AColumn, SQLSMALLINT ACType, bool& ANull);
  std::string ReadText(SQLUSMALLINT AColumn, bool& ANull);
  template <class TValue>
  bool ReadFixed(SQLUSMALLINT AColumn, SQLSMALLINT ACType, TValue& AValue);

  IResultSource& FSource;
  SQLHSTMT FStatement;
  std::optional<TStatementHandle> FOwned;
  std::vector<std::string> FNames;
  std::vector<TColumnKind> FKinds;
  TRowCursor<TCell> FRows;
};

}  // namespace veltor::platform::odbc
