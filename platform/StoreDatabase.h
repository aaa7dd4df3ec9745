// The client of the store's database server, as the service needs it:
// connect by alias (resolved through "Ads.ini" beside the program), run
// statements and scripts in the server's SQL dialect, read result sets
// forward with column names and texts, and report the connection path.
//
// Column texts: integers in plain digits, reals with '.', NULL as the empty
// text, logical values "True" or "False", dates "yyyy-mm-dd", timestamps
// "yyyy-mm-dd hh:nn:ss". Every failure throws std::runtime_error with a
// message that names the alias or the statement's problem.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltor::platform {

enum class TTableType { Default, CDX };

struct TStoreConnectionParams {
  std::string Alias;
  std::string UserName;
  std::string Password;
  TTableType TableType = TTableType::Default;
};

// Rows of one result set, read forward. A new result stands on its first
// row, or at its end when it has none.
class IStoreResult {
 public:
  virtual ~IStoreResult() = default;
  virtual bool Eof() const = 0;
  virtual void Next() = 0;
  virtual std::size_t FieldCount() const = 0;
  virtual std::string FieldName(std::size_t AIndex) const = 0;
  virtual std::string AsString(std::size_t AIndex) const = 0;
  virtual double AsFloat(std::size_t AIndex) const = 0;
};

// A value to bind to a '?' of a statement.
struct TStoreValue {
  enum class TKind { Null, Integer, Real, Text } Kind = TKind::Null;
  long long Integer = 0;
  double Real = 0;
  std::string Text;
};

class IStoreConnection {
 public:
  virtual ~IStoreConnection() = default;
  // Runs a statement or script; the result of its last statement that gives
  // rows. Throws when no statement gives a result set.
  virtual std::unique_ptr<IStoreResult> Open(std::string_view AStatement) = 0;
  // Runs a statement or script; any rows are read and dropped.
  virtual void Execute(std::string_view AStatement) = 0;
  // Runs one statement once per row of AParameters, prepared once.
  virtual void ExecuteMany(std::string_view AStatement,
                           const std::vector<std::vector<TStoreValue>>& AParameters) = 0;
  // The declared type of each column of ATable, by name, in table order.
  virtual std::vector<std::pair<std::string, std::string>> Columns(std::string_view ATable) = 0;
  // The folder of the database, as "Ads.ini" spells it.
  virtual std::string ConnectionPath() const = 0;
};

class IStoreClient {
 public:
  virtual ~IStoreClient() = default;
  virtual std::unique_ptr<IStoreConnection> Connect(const TStoreConnectionParams& AParams) = 0;
};

// The client of this platform; AProgramFolder holds "Ads.ini".
std::unique_ptr<IStoreClient> CreateStoreClient(std::filesystem::path AProgramFolder);

}  // namespace veltor::platform
