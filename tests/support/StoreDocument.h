// The store's document on the test dashboard server, read as the tests
// compare it.
#pragma once

#include <map>
#include <string>

#include "dashboard/hwMongo.h"
#include "support/DashboardAdmin.h"
#include "support/FerretDb.h"

namespace veltor::testing_support {

// The document of AEnterprise/AStore on the FerretDB of APort, field by
// field, sub-fields as "a.b"; empty when there is none.
inline std::map<std::string, std::string> StoreDocument(int APort, const char* AEnterprise,
                                                        const char* AStore) {
  const dashboard::TClient Client = DashboardAdmin(APort);
  dashboard::TCollection Collection(
      mongoc_client_get_collection(Client.get(), "harwick", "VeltorMain"));
  auto Filter = dashboard::ThwMongo::StoreFilter(AEnterprise, AStore);
  dashboard::TCursor Cursor(
      mongoc_collection_find_with_opts(Collection.get(), Filter.get(), nullptr, nullptr));
  std::map<std::string, std::string> Fields;
  const bson_t* Document = nullptr;
  if (!mongoc_cursor_next(Cursor.get(), &Document)) return Fields;
  bson_iter_t Iter;
  bson_iter_init(&Iter, Document);
  while (bson_iter_next(&Iter)) {
    bson_iter_t Sub;
    if (BSON_ITER_HOLDS_DOCUMENT(&Iter) && bson_iter_recurse(&Iter, &Sub)) {
      while (bson_iter_next(&Sub)) {
        Fields[std::string(bson_iter_key(&Iter)) + "." + bson_iter_key(&Sub)] =
            dashboard::FieldText(Sub);
      }
    } else {
      Fields[bson_iter_key(&Iter)] = dashboard::FieldText(Iter);
    }
  }
  return Fields;
}

}  // namespace veltor::testing_support
