// The dashboard's own side in tests and benchmarks: a client that signs in
// to the test FerretDB directly, as the dashboard does, to post, read and
// change documents behind the service's back.
#pragma once

#include <string>

#include "dashboard/MongoSupport.h"
#include "support/FerretDb.h"

namespace veltor::testing_support {

// A client of the FerretDB on APort, signed in as the test account.
inline dashboard::TClient DashboardAdmin(int APort) {
  dashboard::EnsureDriverInitialised();
  const std::string Text = "mongodb://127.0.0.1:" + std::to_string(APort) +
                           "/?authSource=harwick&serverSelectionTimeoutMS=5000";
  dashboard::TUri Uri(mongoc_uri_new(Text.c_str()));
  mongoc_uri_set_username(Uri.get(), TFerretDb::kUser);
  mongoc_uri_set_password(Uri.get(), TFerretDb::kPassword);
  return dashboard::TClient(mongoc_client_new_from_uri(Uri.get()));
}

}  // namespace veltor::testing_support
