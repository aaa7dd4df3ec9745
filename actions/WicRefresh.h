// Refreshes the store's WIC tables (WicCat, the benefit categories; WicApl,
// the approved product list) from the dashboard's collections "OrvelWicCat"
// and "OrvelWicAPL". Each refresh reads every document of its collection
// through one cursor into an in-memory SQLite table qryMongo, evaluates its
// insert statement there, and then replaces the store table's rows in one
// store-database transaction: a refresh that fails leaves the table as it
// was, and registers never see it empty or half filled.
#pragma once

#include "dashboard/hwMongo.h"
#include "storedb/StoreDatabase.h"

namespace veltor::actions {

class TWicRefresh {
 public:
  TWicRefresh(dashboard::ThwMongo& AhwMongo, storedb::TStoreDatabase& AStore);

  // Each throws its failure, with the store table untouched.
  void DoUpdateWicCat();
  void DoUpdateWicAPL();

 private:
  dashboard::ThwMongo& FhwMongo;
  storedb::TStoreDatabase& FStore;
};

}  // namespace veltor::actions
