// The client of the dashboard database, a MongoDB server that holds one
// status document per store, found by the store filter: "enterprise_name"
// equal to the enterprise id and "store_name" equal to the store id.
//
// The connection opens at the first DoConnect and stays open for the life
// of the process. Every operation raises its failure to the caller with a
// message that names what failed; none settles a failure itself. All
// operations run on the loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "DashboardSettings.h"
#include "MongoSupport.h"

namespace veltor::dashboard {

class ThwMongo {
 public:
  explicit ThwMongo(const TDashboardSettings& ASettings);
  ~ThwMongo();
  ThwMongo(const ThwMongo&) = delete;
  ThwMongo& operator=(const ThwMongo&) = delete;

  // Opens the connection (sign-in, ping, and one read of the collection);
  // returns at once when it is open, whatever the names.
  void DoConnect(const std::string& ADB_Name, const std::string& ACollection_Name);
  // Closes the general query; the connection stays open.
  void DoClose();

  // Write form: sets one field of the store's document, creating the
  // document when there is none. Returns AFieldValue once acknowledged.
  std::string MyValueSetGet(const std::string& ACollection, const std::string& AEnterprise_ID,
                            const std::string& AStore_ID, const std::string& AFieldName,
                            const std::string& AFieldValue);
  // Read form: the field's text; a missing document or field is created
  // with the empty text.
  std::string MyValueSetGet(const std::string& ACollection, const std::string& AEnterprise_ID,
                            const std::string& AStore_ID, const std::string& AFieldName);
  // The field's text through the general query; writes nothing.
  std::string MyValueGet(const std::string& ACollection, const std::string& AEnterprise_ID,
                         const std::string& AStore_ID, const std::string& AFieldName);
  // Removes the field from every matching document; creates nothing.
  bool DeleteKey(const std::string& ACollection, const std::string& AEnterprise_ID,
                 const std::string& AStore_ID, const std::string& AFieldName);
  void StartConnection();
  void DataModuleDestroy();

  const std::string& DB_Name() const { return FDB_Name; }
  const std::string& Collection_Name() const { return FCollection_Name; }
  bool Connected() const { return FMongoConn != nullptr; }

  // Calls AVisitor with each document of ACollection in database ADatabase
  // that matches AFilter, in the server's order, through one cursor.
  void FindDocuments(const std::string& ADatabase, const std::string& ACollection,
                     const bson_t* AFilter, const std::function<void(const bson_t&)>& AVisitor);
  // The first document of ACollection in ADatabase that matches AFilter;
  // false when there is none.
  bool FindFirstDocument(const std::string& ADatabase, const std::string& ACollection,
                         const bson_t* AFilter, TBson& ADocument);
  // Applies AUpdate to the first document matching AFilter (no upsert);
  // whether a document matched.
  bool UpdateFields(const std::string& ACollection, const bson_t* AFilter, const bson_t* AUpdate);
  // One command: sets the fields of ASet in the store's document, creating
  // it when there is none, and gives the document as written. False, with
  // the server's reason, when the server refuses the update; a failing
  // connection throws.
  bool WriteStoreFields(const std::string& ACollection, const std::string& AEnterprise_ID,
                        const std::string& AStore_ID, const bson_t& ASet, TBson& AWritten,
                        std::string& AReason);
  // One field as the write form sets it; false, with the server's reason,
  // when the server refuses it; a failing connection throws.
  bool TryWriteField(const std::string& ACollection, const std::string& AEnterprise_ID,
                     const std::string& AStore_ID, const std::string& AFieldName,
                     const std::string& AFieldValue, std::string& AReason);

  // Commands sent to the server since the connection opened.
  std::uint64_t CommandsSent() const { return FCommandsSent; }

  static TBson StoreFilter(const std::string& AEnterprise_ID, const std::string& AStore_ID);

 private:
  // Sets one field; with ARefusal, a refusal of the server gives false and
  // its reason there instead of throwing.
  bool Upsert(const std::string& ACollection, const bson_t* AFilter, const std::string& AFieldName,
              const std::string& AFieldValue, std::string* ARefusal = nullptr);
  // Opens the general query: the first document of its collection and filter.
  void OpenQuery();
  TCollection OpenCollection(const std::string& ADatabase, const std::string& ACollection);
  TCollection OpenCollectionToSend(const std::string& ACollection, std::size_t ABytes,
                                   TClient& AHolder);
  TDashboardUri DashboardUri() const;
  TClient NewClient(const TDashboardUri& AUri);
  // A write larger than this goes over a connection of its own that allows
  // for sending it at kSlowestUplinkBytesPerSecond (a 256 kbit/s store line).
  static constexpr std::size_t kSlowLinkBytes = 256 * 1024;
  static constexpr std::int64_t kSlowestUplinkBytesPerSecond = 32 * 1024;
  mongoc_client_t& Client();
  std::string ServerText() const;

  const TDashboardSettings& FSettings;
  std::string FDB_Name;
  std::string FCollection_Name;
  TClient FMongoConn;
  std::uint64_t FCommandsSent = 0;

  // The general query: a collection and a filter; open or closed.
  struct TQuery {
    std::string Collection;
    TBson Filter;
    bool Open = false;
    TBson Current;  // its first document, when it has one
  } FQuery;
};

}  // namespace veltor::dashboard
