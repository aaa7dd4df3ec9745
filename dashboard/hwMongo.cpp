/*
 * Reads and writes store documents in the dashboard's MongoDB database over one client that is
 * kept between calls. DoConnect has to come first: it proves the connection with a ping, keeps the
 * client and loads a first document into FQuery, and DataModuleDestroy drops both again. Reads and
 * small writes borrow the kept client through OpenCollection, while a large write opens a client
 * of its own and drops it afterwards. FQuery is shared state that MyValueGet reloads;
 * MyValueSetGet and the Find methods leave it alone. Failures leave as exceptions, except a
 * refused document, which TryWriteField and WriteStoreFields report as false with a reason.
 */
#include "hwMongo.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/Credentials.h"
#include "platform/Stop.h"

namespace veltor::dashboard {

namespace {

// These two keys together identify a store's document. StoreFilter matches on both, and an upsert
// that finds no match copies them from the filter into the new document.
constexpr const char* kEnterpriseName = "enterprise_name";
constexpr const char* kStoreName = "store_name";

// Counts the commands of the service's own work: the connection handshake
// and authentication are not counted.
void CountCommand(const mongoc_apm_command_started_t* AEvent) {
  const std::string_view Name = mongoc_apm_command_started_get_command_name(AEvent);
  for (std::string_view Skipped : {"hello", "isMaster", "ismaster", "saslStart", "saslContinue",
                                   "authenticate", "getnonce", "endSessions"}) {
    if (Name == Skipped) return;
  }
  // The context is the address of FCommandsSent that NewClient registers, so the kept client and
  // the short-lived ones for large writes add to the same count. No client may outlive the object
  // that holds the counter.
  ++*static_cast<std::uint64_t*>(mongoc_apm_command_started_get_context(AEvent));
}

// A missing field and a field whose text is empty both give the empty string; a caller that must
// tell them apart asks HasField as well.
std::string FieldOf(const bson_t& ADocument, const char* AName) {
  bson_iter_t Iter;
  if (bson_iter_init_find(&Iter, &ADocument, AName)) return FieldText(Iter);
  return {};
}

// Tests the key alone, among the document's top-level fields, so a field holding null or an empty
// text counts as present.
bool HasField(const bson_t& ADocument, const std::string& AName) {
  bson_iter_t Iter;
  return bson_iter_init_find(&Iter, &ADocument, AName.c_str());
}

// Builds an update with one operator and one field: "$set", "colour", "red" gives {"$set":
// {"colour": "red"}}. DeleteKey uses it with "$unset", where the server ignores the value.
TBson SetDocument(const char* AOperator, const std::string& AFieldName,
                  const std::string& AFieldValue) {
  TBson Update(bson_new());
  bson_t Fields;
  // Fields writes into Update's own buffer, so nothing else may be appended to Update, nor Update
  // be used, until the matching end call has closed it.
  bson_append_document_begin(Update.get(), AOperator, -1, &Fields);
  bson_append_utf8(&Fields, AFieldName.c_str(), static_cast<int>(AFieldName.size()),
                   AFieldValue.c_str(), static_cast<int>(AFieldValue.size()));
  bson_append_document_end(Update.get(), &Fields);
  return Update;
}

}  // namespace

// Only the driver is set up here; no server is contacted before DoConnect.
ThwMongo::ThwMongo(const TDashboardSettings& ASettings) : FSettings(ASettings) {
  EnsureDriverInitialised();
}

ThwMongo::~ThwMongo() {
  DataModuleDestroy();
}

TBson ThwMongo::StoreFilter(const std::string& AEnterprise_ID, const std::string& AStore_ID) {
  // Built field by field: an id holding quotes or backslashes matches itself
  // and cannot change the filter.
  TBson Filter(bson_new());
  bson_append_utf8(Filter.get(), kEnterpriseName, -1, AEnterprise_ID.c_str(),
                   static_cast<int>(AEnterprise_ID.size()));
  bson_append_utf8(Filter.get(), kStoreName, -1, AStore_ID.c_str(),
                   static_cast<int>(AStore_ID.size()));
  return Filter;
}

// The default port is filled in first, so that a message shows the port really tried, and ShownUri
// masks the secrets.
std::string ThwMongo::ServerText() const {
  return ShownUri(WithDefaultPort(FSettings.Uri, kDefaultDashboardPort));
}

// While connected, a further call changes nothing, not even the names: another database or
// collection needs DataModuleDestroy first.
void ThwMongo::DoConnect(const std::string& ADB_Name, const std::string& ACollection_Name) {
  if (Connected()) return;
  FDB_Name = ADB_Name;
  FCollection_Name = ACollection_Name;
  StartConnection();
}

void ThwMongo::StartConnection() {
  platform::ThrowIfStopping();
  if (FSettings.Uri.empty()) {
    throw std::runtime_error(
        "No dashboard server is configured: set \"Uri\" in section "
        "[Dashboard] of " +
        FSettings.SettingsFile.string());
  }
  TDashboardUri Uri = DashboardUri();
  TClient Client = NewClient(Uri);
  bson_error_t Error;
  TLocalBson Ping;
  BSON_APPEND_INT32(Ping.Get(), "ping", 1);
  TLocalBson Reply;
  // Creating a client does not contact the server. The ping is the first round trip, so an
  // unreachable host or a rejected login shows up here instead of in the first real read or write.
  if (!mongoc_client_command_simple(Client.get(), FDB_Name.c_str(), Ping.Get(), nullptr,
                                    Reply.Get(), &Error)) {
    throw std::runtime_error("Cannot connect to the dashboard server " + ServerText() + ": " +
                             Error.message + ConnectionHint(Error, mongoc_uri_get_tls(Uri.get())));
  }
  // The client is kept only once the ping has succeeded; a failed attempt destroys it and leaves
  // FMongoConn empty. The move must precede OpenQuery, which reaches the server through
  // FMongoConn.
  FMongoConn = std::move(Client);

  FQuery.Collection = FCollection_Name;
  // An empty filter matches every document, so the query opens on whichever one the server returns
  // first, or on none if the collection is empty.
  FQuery.Filter.reset(bson_new());
  OpenQuery();
}

// The configured Uri with its credentials, as every connection opens it.
// The driver's own messages from here on quote no secret: the string it
// reads holds only what the credentials folder gave, which it never quotes.
TDashboardUri ThwMongo::DashboardUri() const {
  // Runs anew for each connection, so every caller gets a string of its own to alter. A failure to
  // build it is rethrown with the server's masked text in front.
  try {
    return BuildDashboardUri(FSettings.Uri, DashboardCredentials(FSettings.CredentialsFolder));
  } catch (const std::exception& E) {
    throw std::runtime_error("Cannot connect to the dashboard server " + ServerText() + ": " +
                             E.what());
  }
}

TClient ThwMongo::NewClient(const TDashboardUri& AUri) {
  bson_error_t Error;
  // The deleter takes a share in the held credential files, so they stay open for the client's
  // whole life even though the caller's TDashboardUri is gone sooner.
  TClient Client(mongoc_client_new_from_uri_with_error(AUri.get(), &Error),
                 TClientDeleter{AUri.HeldFiles});
  if (!Client) {
    throw std::runtime_error("Cannot connect to the dashboard server " + ServerText() + ": " +
                             Error.message);
  }
  // With version 2 of the error API, errors reported by the server arrive in a domain of their
  // own, apart from the driver's.
  mongoc_client_set_error_api(Client.get(), MONGOC_ERROR_API_VERSION_2);
  // The name is sent in the connection handshake, so it has to be set before the client's first
  // command.
  mongoc_client_set_appname(Client.get(), "VeltorSvc");
  mongoc_apm_callbacks_t* Callbacks = mongoc_apm_callbacks_new();
  mongoc_apm_set_command_started_cb(Callbacks, CountCommand);
  mongoc_client_set_apm_callbacks(Client.get(), Callbacks, &FCommandsSent);
  // The client has taken its own copy of the callbacks, so this set can be freed at once.
  mongoc_apm_callbacks_destroy(Callbacks);
  return Client;
}

// The driver's socket timeout counts from the start of a command, so a large
// write over a slow store uplink would run out of it while its bytes still
// move. Such a write goes over a connection of its own whose wait adds the
// time its bytes take at the slowest uplink allowed for; a dashboard that
// stops answering is still given up after the usual wait beyond that.
TCollection ThwMongo::OpenCollectionToSend(const std::string& ACollection, std::size_t ABytes,
                                           TClient& AHolder) {
  // A small write uses the kept client and leaves AHolder empty. Otherwise AHolder owns the client
  // behind the returned collection and must outlive it.
  if (ABytes <= kSlowLinkBytes) return OpenCollection(FDB_Name, ACollection);
  platform::ThrowIfStopping();
  Client();  // connected first, as every command is
  TDashboardUri Uri = DashboardUri();
  // The usual wait plus the sending time in milliseconds. As an illustration, 30000 ms and
  // 2,000,000 bytes at 100,000 bytes per second give 30000 + 20000 = 50000 ms. The size is widened
  // to 64 bits before the multiplication, and the sum is capped below because the option holds 32
  // bits.
  const std::int64_t Wait =
      mongoc_uri_get_option_as_int32(Uri.get(), MONGOC_URI_SOCKETTIMEOUTMS, 0) +
      static_cast<std::int64_t>(ABytes) * 1000 / kSlowestUplinkBytesPerSecond;
  mongoc_uri_set_option_as_int32(
      Uri.get(), MONGOC_URI_SOCKETTIMEOUTMS,
      static_cast<std::int32_t>(std::min<std::int64_t>(Wait, INT32_MAX)));
  // The client takes its timeout from the string when it is created, so the longer wait must be
  // set before this call.
  AHolder = NewClient(Uri);
  return TCollection(
      mongoc_client_get_collection(AHolder.get(), FDB_Name.c_str(), ACollection.c_str()));
}

// Drops only the loaded document. The connection and the query's collection and filter stay, which
// lets OpenQuery call this first and then read with them.
void ThwMongo::DoClose() {
  FQuery.Open = false;
  FQuery.Current.reset();
}

// Can be called repeatedly, and the destructor calls it too. Afterwards Client() throws until a
// new connection is made.
void ThwMongo::DataModuleDestroy() {
  DoClose();
  FMongoConn.reset();
}

mongoc_client_t& ThwMongo::Client() {
  if (!FMongoConn) throw std::runtime_error("The dashboard server is not connected");
  return *FMongoConn;
}

// Every command starts here: after a stop request none does.
TCollection ThwMongo::OpenCollection(const std::string& ADatabase, const std::string& ACollection) {
  platform::ThrowIfStopping();
  // The driver ends the process on an empty name.
  if (ADatabase.empty() || ACollection.empty()) {
    throw std::runtime_error("Cannot reach the dashboard: no database or collection is named");
  }
  return TCollection(
      mongoc_client_get_collection(&Client(), ADatabase.c_str(), ACollection.c_str()));
}

// The document handed to AVisitor belongs to the cursor and is valid only during that call; a
// visitor that keeps it must copy it. An exception from the visitor ends the read, and the cursor
// is released before its collection.
void ThwMongo::FindDocuments(const std::string& ADatabase, const std::string& ACollection,
                             const bson_t* AFilter,
                             const std::function<void(const bson_t&)>& AVisitor) {
  auto Target = OpenCollection(ADatabase, ACollection);
  // Large batches: a collection is read in few round trips.
  TLocalBson Options;
  BSON_APPEND_INT32(Options.Get(), "batchSize", 5000);
  TCursor Cursor(mongoc_collection_find_with_opts(Target.get(), AFilter, Options.Get(), nullptr));
  const bson_t* Document = nullptr;
  while (mongoc_cursor_next(Cursor.get(), &Document)) {
    platform::ThrowIfStopping();
    AVisitor(*Document);
  }
  bson_error_t Error;
  // The loop ends in the same way after the last document and after a failure; only this check
  // tells them apart. By then the visitor may already have seen part of the collection.
  if (mongoc_cursor_error(Cursor.get(), &Error)) {
    throw DashboardError("Cannot read the dashboard collection " + ACollection, Error);
  }
}

bool ThwMongo::FindFirstDocument(const std::string& ADatabase, const std::string& ACollection,
                                 const bson_t* AFilter, TBson& ADocument) {
  auto Target = OpenCollection(ADatabase, ACollection);
  TLocalBson Options;
  BSON_APPEND_INT64(Options.Get(), "limit", 1);
  TCursor Cursor(mongoc_collection_find_with_opts(Target.get(), AFilter, Options.Get(), nullptr));
  const bson_t* Document = nullptr;
  const bool Found = mongoc_cursor_next(Cursor.get(), &Document);
  // Copied because the cursor owns the document and goes away on return. When nothing matches,
  // ADocument keeps what it held.
  if (Found) ADocument.reset(bson_copy(Document));
  bson_error_t Error;
  if (!Found && mongoc_cursor_error(Cursor.get(), &Error)) {
    throw DashboardError("Cannot read the dashboard collection " + ACollection, Error);
  }
  return Found;
}

void ThwMongo::OpenQuery() {
  DoClose();
  TBson First;
  if (FindFirstDocument(FDB_Name, FQuery.Collection, FQuery.Filter.get(), First))
    FQuery.Current = std::move(First);
  // Set only after the read succeeded, so an exception leaves the query closed. Open with no
  // Current means that nothing matched.
  FQuery.Open = true;
}

bool ThwMongo::Upsert(const std::string& ACollection, const bson_t* AFilter,
                      const std::string& AFieldName, const std::string& AFieldValue,
                      std::string* ARefusal) {
  // Declared before Target because locals are destroyed in reverse order: the collection has to go
  // before the client it came from.
  TClient Slow;
  auto Target = OpenCollectionToSend(ACollection, AFieldValue.size(), Slow);
  TBson Update = SetDocument("$set", AFieldName, AFieldValue);
  TLocalBson Options;
  // If no document matches, the server creates one from the filter's fields plus this one, so a
  // store's first write needs no separate insert.
  BSON_APPEND_BOOL(Options.Get(), "upsert", true);
  bson_error_t Error;
  if (mongoc_collection_update_one(Target.get(), AFilter, Update.get(), Options.Get(), nullptr,
                                   &Error)) {
    return true;
  }
  // Without ARefusal every failure throws. With it, a refused document becomes false and a reason,
  // while a lost connection still throws.
  if (!ARefusal || !IsRefusal(Error)) {
    throw DashboardError("Cannot write \"" + AFieldName + "\" to the dashboard", Error);
  }
  *ARefusal = Error.message;
  return false;
}

bool ThwMongo::UpdateFields(const std::string& ACollection, const bson_t* AFilter,
                            const bson_t* AUpdate) {
  auto Target = OpenCollection(FDB_Name, ACollection);
  bson_error_t Error;
  TLocalBson Reply;
  if (!mongoc_collection_update_one(Target.get(), AFilter, AUpdate, nullptr, Reply.Get(), &Error)) {
    throw DashboardError("Cannot update the store document on the dashboard", Error);
  }
  bson_iter_t Matched;
  // Counts matches, not changes: an update that sets the values already there still gives true.
  // False means that no document matched, and none is created.
  return bson_iter_init_find(&Matched, Reply.Get(), "matchedCount") &&
         bson_iter_as_int64(&Matched) > 0;
}

bool ThwMongo::WriteStoreFields(const std::string& ACollection, const std::string& AEnterprise_ID,
                                const std::string& AStore_ID, const bson_t& ASet, TBson& AWritten,
                                std::string& AReason) {
  TClient Slow;
  auto Target = OpenCollectionToSend(ACollection, ASet.len, Slow);
  const auto Filter = StoreFilter(AEnterprise_ID, AStore_ID);
  TLocalBson Update;
  BSON_APPEND_DOCUMENT(Update.Get(), "$set", &ASet);
  mongoc_find_and_modify_opts_t* Options = mongoc_find_and_modify_opts_new();
  mongoc_find_and_modify_opts_set_update(Options, Update.Get());
  // RETURN_NEW makes the reply carry the document as it stands after the write; by default it
  // would be the earlier state, which does not exist for a document just created.
  mongoc_find_and_modify_opts_set_flags(
      Options, static_cast<mongoc_find_and_modify_flags_t>(MONGOC_FIND_AND_MODIFY_UPSERT |
                                                           MONGOC_FIND_AND_MODIFY_RETURN_NEW));
  TLocalBson Reply;
  bson_error_t Error;
  const bool Done = mongoc_collection_find_and_modify_with_opts(Target.get(), Filter.get(), Options,
                                                                Reply.Get(), &Error);
  // Freed before the result is examined, so that the throw and both returns below need no cleanup
  // of their own.
  mongoc_find_and_modify_opts_destroy(Options);
  if (!Done) {
    if (!IsRefusal(Error)) throw DashboardError("Cannot write to the dashboard", Error);
    AReason = Error.message;
    return false;
  }
  bson_iter_t Value;
  if (bson_iter_init_find(&Value, Reply.Get(), "value") && BSON_ITER_HOLDS_DOCUMENT(&Value)) {
    uint32_t Length = 0;
    const uint8_t* Data = nullptr;
    bson_iter_document(&Value, &Length, &Data);
    // The bytes lie inside Reply, which is destroyed on return, so AWritten gets a copy. It can be
    // null although the write succeeded, so callers must test it.
    AWritten.reset(bson_new_from_data(Data, Length));
  } else {
    AWritten.reset();
  }
  return true;
}

bool ThwMongo::TryWriteField(const std::string& ACollection, const std::string& AEnterprise_ID,
                             const std::string& AStore_ID, const std::string& AFieldName,
                             const std::string& AFieldValue, std::string& AReason) {
  return Upsert(ACollection, StoreFilter(AEnterprise_ID, AStore_ID).get(), AFieldName, AFieldValue,
                &AReason);
}

// Returns the value it was given without reading it back. No refusal pointer is passed, so a
// refused write throws here, unlike in TryWriteField.
std::string ThwMongo::MyValueSetGet(const std::string& ACollection,
                                    const std::string& AEnterprise_ID, const std::string& AStore_ID,
                                    const std::string& AFieldName, const std::string& AFieldValue) {
  Upsert(ACollection, StoreFilter(AEnterprise_ID, AStore_ID).get(), AFieldName, AFieldValue);
  return AFieldValue;
}

std::string ThwMongo::MyValueSetGet(const std::string& ACollection,
                                    const std::string& AEnterprise_ID, const std::string& AStore_ID,
                                    const std::string& AFieldName) {
  auto Filter = StoreFilter(AEnterprise_ID, AStore_ID);
  TBson Document;
  if (FindFirstDocument(FDB_Name, ACollection, Filter.get(), Document)) {
    bson_iter_t Iter;
    if (!bson_iter_init(&Iter, Document.get())) return {};  // unreadable: nothing is written
    if (bson_iter_find(&Iter, AFieldName.c_str())) return FieldText(Iter);
  }
  // Reached when the document or the field is missing: the field is created empty, and the
  // document with it if need be. A field that exists, even an empty one, is returned above without
  // a write.
  Upsert(ACollection, Filter.get(), AFieldName, "");
  return {};
}

std::string ThwMongo::MyValueGet(const std::string& ACollection, const std::string& AEnterprise_ID,
                                 const std::string& AStore_ID, const std::string& AFieldName) {
  // Goes through the shared query, so the document FQuery held before is replaced, and the one
  // found here stays loaded after the call.
  FQuery.Collection = ACollection;
  FQuery.Filter = StoreFilter(AEnterprise_ID, AStore_ID);
  OpenQuery();
  // Besides the field itself, the document needs a non-empty enterprise name; otherwise the result
  // is empty, just as for a missing field. Nothing is written in either case.
  if (FQuery.Current && HasField(*FQuery.Current, AFieldName) &&
      !FieldOf(*FQuery.Current, kEnterpriseName).empty()) {
    return FieldOf(*FQuery.Current, AFieldName.c_str());
  }
  return {};
}

bool ThwMongo::DeleteKey(const std::string& ACollection, const std::string& AEnterprise_ID,
                         const std::string& AStore_ID, const std::string& AFieldName) {
  auto Target = OpenCollection(FDB_Name, ACollection);
  TBson Update = SetDocument("$unset", AFieldName, "");
  bson_error_t Error;
  // Removes the field from every document that matches the store, where Upsert changes just one.
  // Matching none is no failure, so the result is true whenever the call does not throw.
  if (!mongoc_collection_update_many(Target.get(), StoreFilter(AEnterprise_ID, AStore_ID).get(),
                                     Update.get(), nullptr, nullptr, &Error)) {
    throw DashboardError("Cannot remove \"" + AFieldName + "\" from the dashboard", Error);
  }
  return true;
}

}  // namespace veltor::dashboard
