// A connection to the store's database server and its work queries, as the
// data-access layer offers them: the connection opens on demand (the first
// statement, or a read of its path) and runs its connect handler before
// every connect; closing it closes its queries.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/StoreClient.h"

namespace veltor::storedb {

class TAdsQuery;

class TAdsConnection {
 public:
  TAdsConnection(platform::IStoreClient& AClient, platform::TStoreConnectionParams AParams);
  TAdsConnection(const TAdsConnection&) = delete;
  TAdsConnection& operator=(const TAdsConnection&) = delete;

  // Runs immediately before every connect; may set the password.
  std::function<void(TAdsConnection& Sender)> BeforeConnect;

  // A connect that failed fails again at once, with the same error, until
  // ForgetFailedConnect: a server whose login hangs costs one login time
  // limit, not one for each statement that needs the connection. (A
  // connect cut by a stop of the service is not kept as failed.)
  void SetConnected(bool AConnected);
  void ForgetFailedConnect() { FFailedConnect = nullptr; }
  bool Connected() const { return FHandle != nullptr; }
  // The database folder as "Ads.ini" names it; connects first when closed.
  std::string ConnectionPath();
  // The open connection; connects first when closed.
  platform::IStoreConnection& Handle();
  // The time limit of each statement from now on, open or not.
  void SetStatementTimeout(std::chrono::seconds ALimit);

  platform::TStoreConnectionParams Params;

 private:
  friend class TAdsQuery;
  platform::IStoreClient& FClient;
  std::unique_ptr<platform::IStoreConnection> FHandle;
  std::exception_ptr FFailedConnect;
  std::vector<TAdsQuery*> FQueries;
};

// A query bound to one connection: close it, set its text, then open it
// (a result set), open it read-only (a result set, nothing written: see
// IStoreConnection::OpenReadOnly) or execute it (none).
class TAdsQuery {
 public:
  explicit TAdsQuery(TAdsConnection& AConnection);
  ~TAdsQuery();
  TAdsQuery(const TAdsQuery&) = delete;
  TAdsQuery& operator=(const TAdsQuery&) = delete;

  std::string SQL;

  void Close() { FResult.reset(); }
  bool Active() const { return FResult != nullptr; }
  void Open();
  void OpenReadOnly();
  void ExecSQL();

  bool Eof() const;
  bool IsEmpty() const { return FEmpty; }
  void Next();
  std::size_t FieldCount() const;
  std::string FieldName(std::size_t AIndex) const;
  std::string AsString(std::size_t AIndex) const;
  double AsFloat(std::size_t AIndex) const;
  // By column name, letter case ignored; throws when there is no such column.
  std::string FieldByName(const std::string& AName) const;

 private:
  std::size_t IndexOf(const std::string& AName) const;
  const platform::IStoreResult& Result() const;

  TAdsConnection& FConnection;
  std::unique_ptr<platform::IStoreResult> FResult;
  bool FEmpty = true;
};

}  // namespace veltor::storedb
