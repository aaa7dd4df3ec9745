// The embedded stand-in for the store's database server (SQLite files).
#pragma once

#include <filesystem>
#include <memory>

#include "platform/StoreClient.h"

namespace veltor::platform {

std::unique_ptr<IStoreConnection> ConnectSqliteStandIn(const std::filesystem::path& AProgramFolder,
                                                       const TStoreConnectionParams& AParams);

}  // namespace veltor::platform
