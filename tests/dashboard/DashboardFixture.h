// A dashboard client against a real FerretDB, with an independent client
// of the test's own to look at and change what the server holds.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dashboard/hwMongo.h"
#include "support/DashboardAdmin.h"
#include "support/FerretDb.h"
#include "support/TempFolder.h"

namespace veltor::dashboard {

// Prepares a temporary home, a password file and settings for each test, and leaves the connecting
// to the test, which calls Connect when it is ready. The client under test is hwMongo; the helpers
// that read, insert and remove go through FDirect instead, so what they see or change doesn't
// depend on the code being tested. Both work on the same collection, named after the running test.
class DashboardFixture : public testing::Test {
 protected:
  DashboardFixture() {
    ::setenv("XDG_DATA_HOME", (Temp / "data-home").c_str(), 1);
    ::unsetenv("CREDENTIALS_DIRECTORY");
    std::filesystem::create_directories(Temp / "credentials");
    SetPassword(testing_support::TFerretDb::kPassword);
    Settings.Uri = Server.Uri();
    Settings.CredentialsFolder = Temp / "credentials";
    Settings.SettingsFile = Temp / "VeltorSvc.ini";
    FDirect = testing_support::DashboardAdmin(Server.Port());
  }

  // The file is set to owner-only access, as a credential that others may read is refused.
  void SetPassword(const std::string& APassword) {
    Temp.Write("credentials/dashboard-password", APassword);
    ::chmod((Temp / "credentials" / "dashboard-password").c_str(), 0600);
  }

  void Connect() { hwMongo.DoConnect("harwick", Collection); }

  // The store documents of the collection, each as the server holds it.
  std::vector<TBson> Documents(const std::string& ACollection = "") {
    // Without a name, the test's own collection is read.
    TCollection Target(mongoc_client_get_collection(
        FDirect.get(), "harwick", (ACollection.empty() ? Collection : ACollection).c_str()));
    TLocalBson All;
    TCursor Cursor(mongoc_collection_find_with_opts(Target.get(), All.Get(), nullptr, nullptr));
    std::vector<TBson> Result;
    // The cursor owns the document it hands out and may reuse it on the next step, so each one is
    // copied.
    const bson_t* Document = nullptr;
    while (mongoc_cursor_next(Cursor.get(), &Document)) Result.emplace_back(bson_copy(Document));
    bson_error_t Error;
    // The loop ends the same way on an error as after the last document; only this check tells a
    // broken read from a short result.
    if (mongoc_cursor_error(Cursor.get(), &Error)) ADD_FAILURE() << Error.message;
    return Result;
  }

  // The top-level field names of ADocument in their stored order.
  static std::vector<std::string> FieldNames(const bson_t& ADocument) {
    std::vector<std::string> Names;
    bson_iter_t Iter;
    bson_iter_init(&Iter, &ADocument);
    while (bson_iter_next(&Iter)) Names.emplace_back(bson_iter_key(&Iter));
    return Names;
  }

  // A failed ASSERT leaves only this helper: the test is marked as failed, but its body runs on.
  void InsertJson(const std::string& AJson) {
    bson_error_t Error;
    TBson Document(bson_new_from_json(reinterpret_cast<const uint8_t*>(AJson.data()),
                                      static_cast<ssize_t>(AJson.size()), &Error));
    ASSERT_TRUE(Document) << Error.message;
    TCollection Target(mongoc_client_get_collection(FDirect.get(), "harwick", Collection.c_str()));
    ASSERT_TRUE(
        mongoc_collection_insert_one(Target.get(), Document.get(), nullptr, nullptr, &Error))
        << Error.message;
  }

  // What a dashboard user's query gives: the documents that AFilterJson
  // matches, and the results of an aggregation pipeline (a JSON array).
  std::vector<TBson> Find(const std::string& AFilterJson) {
    return Cursor(
        [&](mongoc_collection_t* ACollection, const bson_t& AQuery) {
          return mongoc_collection_find_with_opts(ACollection, &AQuery, nullptr, nullptr);
        },
        AFilterJson);
  }
  // The pipeline array is wrapped in a document, so [{"$sort": {"_id": 1}}] is passed as
  // {"pipeline": [{"$sort": {"_id": 1}}]}.
  std::vector<TBson> Aggregate(const std::string& APipelineJson) {
    return Cursor(
        [&](mongoc_collection_t* ACollection, const bson_t& AQuery) {
          return mongoc_collection_aggregate(ACollection, MONGOC_QUERY_NONE, &AQuery, nullptr,
                                             nullptr);
        },
        "{\"pipeline\": " + APipelineJson + "}");
  }

  // Removes the field AName from every document, as the dashboard's users may.
  void Unset(const char* AName) {
    TCollection Target(mongoc_client_get_collection(FDirect.get(), "harwick", Collection.c_str()));
    TLocalBson Update;
    bson_t Fields;
    // For "SyncClients" this builds {"$unset": {"SyncClients": ""}}. Fields writes into Update's
    // own buffer, so it must be ended before Update is used.
    BSON_APPEND_DOCUMENT_BEGIN(Update.Get(), "$unset", &Fields);
    BSON_APPEND_UTF8(&Fields, AName, "");
    bson_append_document_end(Update.Get(), &Fields);
    bson_error_t Error;
    // The empty filter matches every document.
    ASSERT_TRUE(mongoc_collection_update_many(Target.get(), TLocalBson().Get(), Update.Get(),
                                              nullptr, nullptr, &Error))
        << Error.message;
  }

  // Each test works in a collection of its own.
  std::string Collection =
      std::string("VeltorMain_") + testing::UnitTest::GetInstance()->current_test_info()->name();
  testing_support::TTempFolder Temp;
  testing_support::TFerretDb Server;
  TDashboardSettings Settings;
  // Declared after Settings, which it is built from. Settings gets its values only in the
  // constructor's body, after this client exists, so connecting has to wait until then.
  ThwMongo hwMongo{Settings};

 private:
  // AOpen receives the collection and the parsed query and returns a new cursor, which is released
  // here.
  template <class TOpen>
  std::vector<TBson> Cursor(TOpen AOpen, const std::string& AJson) {
    bson_error_t Error;
    TBson Query(bson_new_from_json(reinterpret_cast<const uint8_t*>(AJson.data()),
                                   static_cast<ssize_t>(AJson.size()), &Error));
    std::vector<TBson> Result;
    // ASSERT needs a function that returns void, so unreadable JSON is recorded as a failure and
    // gives an empty result.
    if (!Query) {
      ADD_FAILURE() << Error.message;
      return Result;
    }
    TCollection Target(mongoc_client_get_collection(FDirect.get(), "harwick", Collection.c_str()));
    TCursor Found(AOpen(Target.get(), *Query));
    const bson_t* Document = nullptr;
    while (mongoc_cursor_next(Found.get(), &Document)) Result.emplace_back(bson_copy(Document));
    if (mongoc_cursor_error(Found.get(), &Error)) ADD_FAILURE() << Error.message;
    return Result;
  }

  // Declared last and so destroyed first, before the server it talks to.
  TClient FDirect;
};

}  // namespace veltor::dashboard
