/*
 * Connects when a statement first needs the server, runs SQL and hands out the rows one at a time.
 * A query asks its connection for the handle, which connects if needed; the result then stays with
 * the query until it is closed or run again, or the connection closes. Queries register themselves
 * with their connection by raw pointer, so a connection must outlive its queries.
 */
#include "AdsConnection.h"

#include <algorithm>
#include <stdexcept>

#include "platform/Stop.h"
#include "platform/Text.h"

namespace veltor::storedb {

TAdsConnection::TAdsConnection(platform::IStoreClient& AClient,
                               platform::TStoreConnectionParams AParams)
    : Params(std::move(AParams)), FClient(AClient) {}

void TAdsConnection::SetConnected(bool AConnected) {
  if (AConnected == Connected()) return;
  if (!AConnected) {
    // Results go before the handle that produced them, so no query is left reading from a closed
    // connection.
    for (TAdsQuery* Query : FQueries) Query->Close();
    FHandle.reset();
    return;
  }
  // Closing does not clear a kept failure; until ForgetFailedConnect does, BeforeConnect is not
  // run again either.
  if (FFailedConnect) std::rethrow_exception(FFailedConnect);
  try {
    if (BeforeConnect) BeforeConnect(*this);
    FHandle = FClient.Connect(Params);
  } catch (const platform::TServiceStopping&) {
    throw;
  } catch (...) {
    // Errors thrown by BeforeConnect are kept here too.
    FFailedConnect = std::current_exception();
    throw;
  }
}

platform::IStoreConnection& TAdsConnection::Handle() {
  SetConnected(true);
  return *FHandle;
}

void TAdsConnection::SetStatementTimeout(std::chrono::seconds ALimit) {
  Params.Server.StatementTimeout = ALimit;
  if (FHandle) FHandle->SetStatementTimeout(ALimit);
}

std::string TAdsConnection::ConnectionPath() {
  return Handle().ConnectionPath();
}

TAdsQuery::TAdsQuery(TAdsConnection& AConnection) : FConnection(AConnection) {
  FConnection.FQueries.push_back(this);
}

TAdsQuery::~TAdsQuery() {
  auto& Queries = FConnection.FQueries;
  Queries.erase(std::remove(Queries.begin(), Queries.end(), this), Queries.end());
}

void TAdsQuery::Open() {
  Close();
  FResult = FConnection.Handle().Open(SQL);
  // Taken once at opening, so IsEmpty still tells whether there were rows after Next has reached
  // the end.
  FEmpty = FResult->Eof();
}

void TAdsQuery::OpenReadOnly() {
  Close();
  FResult = FConnection.Handle().OpenReadOnly(SQL);
  FEmpty = FResult->Eof();
}

void TAdsQuery::ExecSQL() {
  Close();
  FConnection.Handle().Execute(SQL);
}

const platform::IStoreResult& TAdsQuery::Result() const {
  if (!FResult) throw std::runtime_error("The query is not open");
  return *FResult;
}

bool TAdsQuery::Eof() const {
  return Result().Eof();
}

void TAdsQuery::Next() {
  if (!FResult) throw std::runtime_error("The query is not open");
  FResult->Next();
}

std::size_t TAdsQuery::FieldCount() const {
  return Result().FieldCount();
}
std::string TAdsQuery::FieldName(std::size_t AIndex) const {
  return Result().FieldName(AIndex);
}
std::string TAdsQuery::AsString(std::size_t AIndex) const {
  return Result().AsString(AIndex);
}
double TAdsQuery::AsFloat(std::size_t AIndex) const {
  return Result().AsFloat(AIndex);
}

std::size_t TAdsQuery::IndexOf(const std::string& AName) const {
  // With duplicate column names the first one wins.
  for (std::size_t I = 0; I < FieldCount(); ++I) {
    if (SameText(FieldName(I), AName)) return I;
  }
  throw std::runtime_error("The result has no column " + AName);
}

std::string TAdsQuery::FieldByName(const std::string& AName) const {
  return AsString(IndexOf(AName));
}

}  // namespace veltor::storedb
