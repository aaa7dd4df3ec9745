// The store's database server through ODBC: the driver manager of the
// system (unixODBC, or odbc32 on Windows) and the server's ODBC driver.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/StoreClient.h"

namespace veltor::platform {

// Connects AParams.Alias through the connection-string template of its
// kind. Throws with the SQLSTATE and the driver's text, never the password.
std::unique_ptr<IStoreConnection> ConnectOdbc(const std::filesystem::path& AProgramFolder,
                                              const TStoreConnectionParams& AParams);

}  // namespace veltor::platform
