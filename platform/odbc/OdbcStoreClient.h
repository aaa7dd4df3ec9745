// The store's database server through ODBC: the driver manager of the
// system (unixODBC, or odbc32 on Windows) and the server's ODBC driver.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/StoreClient.h"

namespace veltor::platform {

// A connection through ODBC. Statements and scripts go to the data source
// as written; what the server's dialect needs on a data source that does
// not speak it is put on top by the store client. A statement holding '{'
// or '}' is refused unsent (odbc::EscapeRefusal): the driver would rewrite
// it first.
class IOdbcConnection : public IStoreConnection {
 public:
  // The data source is SQLite (the SQLite ODBC driver).
  virtual bool DriverIsSqlite() const = 0;
  // Nothing is written through the connection from now on, as far as the
  // driver honours it.
  virtual void MakeReadOnly() = 0;
  // Runs one statement as written. Returns its rows when it gives columns
  // (all read at once when AMaterialise, so that the statement is done),
  // else nothing; AIsLogical marks the columns that read as "True" or
  // "False" and may be empty.
  virtual std::unique_ptr<IStoreResult> RunOne(const std::string& ASql,
                                               const std::vector<bool>& AIsLogical,
                                               bool AMaterialise) = 0;
};

// Connects AParams.Alias, whose "Ads.ini" entry is AEntry, through the
// connection-string template of its kind (AParams.ReadOnly is left to the
// caller: MakeReadOnly). Throws with the SQLSTATE and the driver's text,
// never the password.
std::unique_ptr<IOdbcConnection> ConnectOdbc(const TStoreAlias& AEntry,
                                             const TStoreConnectionParams& AParams);

}  // namespace veltor::platform
