// An install folder whose dashboard is a real FerretDB, with a client of the
// test's own that reads and writes the store's document as the dashboard's
// users would.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dashboard/hwMongo.h"
#include "support/DashboardAdmin.h"
#include "support/FerretDb.h"
#include "support/InstallFixture.h"

namespace veltor::testing_support {

class DashboardFixture : public InstallFixture {
 protected:
  DashboardFixture() {
    WriteDashboardCredential(Install / "credentials");
    // An upgrade folder without the point-of-sale program in it.
    std::filesystem::create_directories(Install / "Zelk");
    FDashboard = DashboardAdmin(Server.Port());
  }

  // Sets fields of the store's document (of the store AStoreID) as the
  // dashboard does.
  void Post(const std::vector<std::pair<std::string, std::string>>& AFields,
            const std::string& AStoreID = "STORE-12") {
    dashboard::TLocalBson Fields;
    for (const auto& [Name, Value] : AFields)
      BSON_APPEND_UTF8(Fields.Get(), Name.c_str(), Value.c_str());
    Post(*Fields.Get(), AStoreID);
  }
  // Sets the fields of AFields (any BSON types) in the store's document.
  void Post(const bson_t& AFields, const std::string& AStoreID = "STORE-12") {
    dashboard::TCollection Store(Collection("VeltorMain"));
    auto Filter = dashboard::ThwMongo::StoreFilter("ENT-7", AStoreID);
    dashboard::TLocalBson Update;
    BSON_APPEND_DOCUMENT(Update.Get(), "$set", &AFields);
    dashboard::TLocalBson Options;
    BSON_APPEND_BOOL(Options.Get(), "upsert", true);
    bson_error_t Error;
    ASSERT_TRUE(mongoc_collection_update_one(Store.get(), Filter.get(), Update.Get(), Options.Get(),
                                             nullptr, &Error))
        << Error.message;
  }

  // A field of the store's document; none when it lacks the field.
  std::optional<std::string> Field(const char* AName) {
    dashboard::TCollection Store(Collection("VeltorMain"));
    auto Filter = dashboard::ThwMongo::StoreFilter("ENT-7", "STORE-12");
    dashboard::TCursor Cursor(
        mongoc_collection_find_with_opts(Store.get(), Filter.get(), nullptr, nullptr));
    const bson_t* Document = nullptr;
    if (!mongoc_cursor_next(Cursor.get(), &Document)) return std::nullopt;
    bson_iter_t Iter;
    if (!bson_iter_init_find(&Iter, Document, AName)) return std::nullopt;
    return dashboard::FieldText(Iter);
  }

  // A new client of the test's own, after the server started again: the
  // first command of the old one would fail on its dropped connection.
  void ReconnectDashboard() { FDashboard = DashboardAdmin(Server.Port()); }

  dashboard::TCollection Collection(const char* AName) {
    // The names as the dashboard's users know them, not the service's constants.
    return dashboard::TCollection(mongoc_client_get_collection(FDashboard.get(), "harwick", AName));
  }

  TFerretDb Server;

 private:
  dashboard::TClient FDashboard;
};

}  // namespace veltor::testing_support
