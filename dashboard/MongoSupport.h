// The MongoDB C driver in RAII form, and the pure pieces of the dashboard
// client: the connection string rules and the text of a document's field.
#pragma once

#include <bson/bson.h>
#include <mongoc/mongoc.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Credentials.h"

namespace veltor::dashboard {

// Initialises the driver once per process and silences its own logging:
// every failure reaches the service as an exception instead.
void EnsureDriverInitialised();

struct TBsonDeleter {
  void operator()(bson_t* ADocument) const { bson_destroy(ADocument); }
};
using TBson = std::unique_ptr<bson_t, TBsonDeleter>;
// Ends a client without ending its server sessions (endSessions): the
// server ends them itself once idle, and a server that went silent would
// otherwise hold the program's exit for a whole answer wait.
// It also holds the credential files the client's string names, which the
// TLS library reads by name, until the client is gone.
struct TClientDeleter {
  mutable std::shared_ptr<void> HeldFiles;
  void operator()(mongoc_client_t* AClient) const {
    if (AClient) {
      mongoc_client_reset(AClient);
      mongoc_client_destroy(AClient);
    }
    HeldFiles.reset();
  }
};
using TClient = std::unique_ptr<mongoc_client_t, TClientDeleter>;
struct TCollectionDeleter {
  void operator()(mongoc_collection_t* ACollection) const {
    mongoc_collection_destroy(ACollection);
  }
};
using TCollection = std::unique_ptr<mongoc_collection_t, TCollectionDeleter>;
struct TCursorDeleter {
  void operator()(mongoc_cursor_t* ACursor) const { mongoc_cursor_destroy(ACursor); }
};
using TCursor = std::unique_ptr<mongoc_cursor_t, TCursorDeleter>;
struct TUriDeleter {
  void operator()(mongoc_uri_t* AUri) const { mongoc_uri_destroy(AUri); }
};
using TUri = std::unique_ptr<mongoc_uri_t, TUriDeleter>;

// A bson_t on the stack that is always destroyed.
class TLocalBson {
 public:
  TLocalBson() { bson_init(&FDocument); }
  ~TLocalBson() { bson_destroy(&FDocument); }
  TLocalBson(const TLocalBson&) = delete;
  TLocalBson& operator=(const TLocalBson&) = delete;
  bson_t* Get() { return &FDocument; }
  const bson_t* Get() const { return &FDocument; }

 private:
  bson_t FDocument;
};

// AUri with the port APort after every host that names none
// ("mongodb://a,b:1/x" gives "mongodb://a:63650,b:1/x"). A "mongodb+srv"
// string names no ports and is returned as it is.
std::string WithDefaultPort(std::string_view AUri, int APort);

// What the connection needs from the credentials folder: the dashboard
// password, the file there that the TLS library reads itself (the client
// certificate and key), opened and checked, and the key's password, if it
// has one.
struct TDashboardCredentials {
  std::function<std::string()> ReadPassword;
  std::function<platform::TCheckedCredentialFile(std::string_view AName)> CheckedFile;
  std::function<std::optional<std::string>()> ReadKeyPassword;
};

// The credentials of the folder AFolder, read when the connection asks.
TDashboardCredentials DashboardCredentials(const std::filesystem::path& AFolder);

// A connection string for the driver, and the credential files it names,
// held open: a client made from it keeps them (see TClientDeleter).
struct TDashboardUri {
  TUri Uri;
  std::shared_ptr<void> HeldFiles;
  mongoc_uri_t* get() const { return Uri.get(); }
};

// The connection for a configured string: the default port, the
// authentication database "harwick" when the string's path names none,
// the password that ReadPassword gives for its user (asked only when the
// string names a user), the client certificate "tlsCertificateKeyFile"
// names (a file of the credentials folder, never a path) with the key's
// password from the credential "tls-key-password", and bounded waits where
// the string sets none. Throws when the string cannot be read or holds a
// password or the key's password itself.
TDashboardUri BuildDashboardUri(const std::string& AConfigured,
                                const TDashboardCredentials& ACredentials);

// A connection string as messages and "/check" show it, built from what
// the driver read: scheme, user, hosts, database and options (under the
// driver's names), with a password and the value of each option that can
// hold a secret (tlsCertificateKeyFilePassword, authMechanismProperties)
// as "*****". A string the driver cannot read shows its scheme and hosts
// only.
std::string ShownUri(std::string_view AUri);

// The driver's reason AMessage for not reading the string AUri, with each
// quoted piece that holds a secret of AUri masked whole.
std::string UriReadingError(std::string_view AMessage, std::string_view AUri);

// How the connection string AConfigured protects the link to the dashboard.
struct TLinkProtection {
  enum class TKind { Plain, Unverified, Verified };
  TKind Kind = TKind::Plain;
  // Every host is this machine: "localhost", an address in 127.0.0.0/8,
  // ::1, or a socket; judged by the address as written, never by a name.
  bool LoopbackOnly = false;
  std::string Hosts;        // as the string names them, comma-separated
  std::string CaFile;       // tlsCAFile, when given
  std::string Unverifying;  // the options that switch the checks off
};
// Throws when the string cannot be read.
TLinkProtection LinkProtection(const std::string& AConfigured);

// The text of the field at AIter as the read form gives it: a string its
// text, a number its decimal text, "true", "false" or "null"; an embedded
// document, an array or any other value that renders as a JSON object gives
// the empty text.
std::string FieldText(const bson_iter_t& AIter);

// Whether a MongoDB server can store a field under the dotted path APath:
// UTF-8 without NUL, and no part of it empty or starting with '$'. What a
// particular server refuses beyond that (FerretDB: a part with a blank at
// an end) it says when the field is written.
bool IsStorableFieldPath(std::string_view APath);

// The name of a BSON type as store IT staff read it ("text", "number",
// "object", "array", "binary data", "null", ...).
std::string BsonTypeName(bson_type_t AType);

// Whether a failure of the dashboard is the server (or the driver)
// refusing the document that was sent; a failure of the connection or of
// the server itself is none.
bool IsRefusal(const bson_error_t& AError);

// A failure of the dashboard, naming what failed.
std::runtime_error DashboardError(std::string_view AWhat, const bson_error_t& AError);

// What store IT staff can do about a failure to reach the dashboard over
// a link with TLS (ATls) or without: "; " and a hint, or empty.
std::string ConnectionHint(const bson_error_t& AError, bool ATls);

// A document as JSON text, ObjectIds as {"$oid": ...}.
std::string DocumentJson(const bson_t* ADocument);

}  // namespace veltor::dashboard
