#include <gtest/gtest.h>

#include "dashboard/MongoSupport.h"

namespace veltor::dashboard {
namespace {

TEST(MongoSupportTest, HostsWithoutAPortGetTheDashboardPort) {
  const std::vector<std::pair<const char*, const char*>> Cases = {
      {"mongodb://dash.example", "mongodb://dash.example:63650"},
      {"mongodb://u@dash.example/harwick?tls=true",
       "mongodb://u@dash.example:63650/harwick?tls=true"},
      {"mongodb://a,b:27017,c/?replicaSet=rs", "mongodb://a:63650,b:27017,c:63650/?replicaSet=rs"},
      {"mongodb://[::1]/x", "mongodb://[::1]:63650/x"},
      {"mongodb://[::1]:5/x", "mongodb://[::1]:5/x"},
      {"mongodb://u@h", "mongodb://u@h:63650"},
      {"mongodb+srv://cluster.example/x", "mongodb+srv://cluster.example/x"},
  };
  for (const auto& [Configured, Expected] : Cases) {
    EXPECT_EQ(WithDefaultPort(Configured, 63650), Expected) << Configured;
  }
}

TEST(MongoSupportTest, TheConnectionGetsThePasswordTheAuthDatabaseAndBoundedWaits) {
  EnsureDriverInitialised();
  int Asked = 0;
  const TDashboardCredentials Password{[&] {
                                         ++Asked;
                                         return std::string("p@ss:/?word");
                                       },
                                       nullptr};
  auto Uri = BuildDashboardUri("mongodb://veltor@dash.example", Password);
  EXPECT_EQ(Asked, 1);
  EXPECT_STREQ(mongoc_uri_get_password(Uri.get()), "p@ss:/?word");
  EXPECT_STREQ(mongoc_uri_get_auth_source(Uri.get()), "harwick");
  EXPECT_EQ(mongoc_uri_get_hosts(Uri.get())->port, 63650);
  EXPECT_EQ(mongoc_uri_get_hosts(Uri.get())->next, nullptr);
  EXPECT_EQ(mongoc_uri_get_option_as_int32(Uri.get(), MONGOC_URI_SOCKETTIMEOUTMS, 0), 20000);
  EXPECT_EQ(mongoc_uri_get_option_as_int32(Uri.get(), MONGOC_URI_CONNECTTIMEOUTMS, 0), 10000);

  auto Tuned = BuildDashboardUri("mongodb://veltor@h/admin?socketTimeoutMS=5", Password);
  EXPECT_STREQ(mongoc_uri_get_auth_source(Tuned.get()), "admin");
  EXPECT_EQ(mongoc_uri_get_option_as_int32(Tuned.get(), MONGOC_URI_SOCKETTIMEOUTMS, 0), 5);

  BuildDashboardUri("mongodb://h", Password);  // no user: no password is read
  EXPECT_EQ(Asked, 2);
}

TEST(MongoSupportTest, AStringThatHoldsAPasswordOrCannotBeReadIsRefused) {
  EnsureDriverInitialised();
  const TDashboardCredentials Password{[] { return std::string("x"); }, nullptr};
  try {
    BuildDashboardUri("mongodb://veltor:secret@h", Password);
    FAIL();
  } catch (const std::runtime_error& E) {
    EXPECT_NE(std::string(E.what()).find("must not hold a password"), std::string::npos);
    EXPECT_EQ(std::string(E.what()).find("secret"), std::string::npos);
  }
  EXPECT_THROW(BuildDashboardUri("http://h", Password), std::runtime_error);
}

// The client certificate is a file of the credentials folder, named in
// the string and checked there; a path in the string is refused.
TEST(MongoSupportTest, TheClientCertificateComesOnlyFromTheCredentialsFolder) {
  EnsureDriverInitialised();
  std::vector<std::string> Checked;
  const TDashboardCredentials Credentials{nullptr, [&](std::string_view AName) {
                                            Checked.emplace_back(AName);
                                            return std::filesystem::path("/creds") / AName;
                                          }};
  auto Uri =
      BuildDashboardUri("mongodb://h/?tls=true&tlsCertificateKeyFile=client.pem", Credentials);
  EXPECT_EQ(
      std::string(mongoc_uri_get_option_as_utf8(Uri.get(), MONGOC_URI_TLSCERTIFICATEKEYFILE, "")),
      (std::filesystem::path("/creds") / "client.pem").string());
  EXPECT_EQ(Checked, std::vector<std::string>{"client.pem"});
  for (const char* Named : {"/etc/ssl/private/k.pem", "..", "..%2Fk.pem", "C:k.pem", "a\\k.pem"}) {
    SCOPED_TRACE(Named);
    EXPECT_THROW(
        BuildDashboardUri(std::string("mongodb://h/?tls=true&tlsCertificateKeyFile=") + Named,
                          Credentials),
        std::runtime_error);
  }
  EXPECT_EQ(Checked.size(), 1u);
}

// Every secret a string can hold is masked wherever it is shown, written
// in any letter case and also in strings the driver cannot read.
TEST(MongoSupportTest, AShownStringHoldsNoSecret) {
  const std::vector<std::pair<const char*, const char*>> Cases = {
      {"mongodb://veltor@h:1/harwick?tls=true", "mongodb://veltor@h:1/harwick?tls=true"},
      {"mongodb://veltor:Sup3r@h/harwick", "mongodb://veltor:*****@h/harwick"},
      {"mongodb://h/?tls=true&tlsCertificateKeyFile=c.pem&tlsCertificateKeyFilePassword=Sup3r",
       "mongodb://h/?tls=true&tlsCertificateKeyFile=c.pem&tlsCertificateKeyFilePassword=*****"},
      {"mongodb://h/?TLSCERTIFICATEKEYFILEPASSWORD=Sup3r;sslPEMKeyPassword=Sup3r",
       "mongodb://h/?TLSCERTIFICATEKEYFILEPASSWORD=*****&sslPEMKeyPassword=*****"},
      {"mongodb://u@h/?authMechanism=MONGODB-AWS&authMechanismProperties=AWS_SESSION_TOKEN:Sup3r",
       "mongodb://u@h/?authMechanism=MONGODB-AWS&authMechanismProperties=*****"},
      {"mango://u:Sup3r@h/?sslClientCertificateKeyPassword=Sup3r",
       "mango://u:*****@h/?sslClientCertificateKeyPassword=*****"},
  };
  for (const auto& [Written, Shown] : Cases) {
    EXPECT_EQ(ShownUri(Written), Shown);
    if (std::string_view(Written) == Shown) continue;
    EXPECT_EQ(
        WithoutUriSecrets(std::string("Invalid '") + Written + "' (Sup3r)", Written).find("Sup3r"),
        std::string::npos)
        << Written;
  }
  EXPECT_EQ(WithoutUriSecrets("value S%75p3r or Sup3r",
                              "mongodb://h/?tlsCertificateKeyFilePassword=S%75p3r"),
            "value ***** or *****");
}

TEST(MongoSupportTest, TheLinkIsPlainUnverifiedOrVerified) {
  EnsureDriverInitialised();
  using TKind = TLinkProtection::TKind;
  struct TCase {
    const char* Uri;
    TKind Kind;
    bool LoopbackOnly;
    const char* Unverifying;
  };
  const TCase Cases[] = {
      {"mongodb://u@127.0.0.1:5/harwick", TKind::Plain, true, ""},
      {"mongodb://u@localhost,[::1]/harwick", TKind::Plain, true, ""},
      {"mongodb://u@dash.example/harwick", TKind::Plain, false, ""},
      {"mongodb://u@127.0.0.1,dash.example/harwick", TKind::Plain, false, ""},
      {"mongodb://u@dash.example/harwick?tls=true", TKind::Verified, false, ""},
      {"mongodb://u@dash.example/harwick?ssl=true&tlsCAFile=/etc/ca.pem", TKind::Verified, false,
       ""},
      {"mongodb+srv://cluster0.dash.example/harwick", TKind::Verified, false, ""},
      {"mongodb://dash.example/?tls=true&tlsInsecure=true", TKind::Unverified, false,
       "tlsInsecure"},
      {"mongodb://dash.example/?tls=true&tlsAllowInvalidHostnames=true", TKind::Unverified, false,
       "tlsAllowInvalidHostnames"},
      {"mongodb://127.0.0.1/?tls=true&tlsAllowInvalidCertificates=true", TKind::Unverified, true,
       "tlsAllowInvalidCertificates"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Uri);
    const TLinkProtection Link = LinkProtection(Case.Uri);
    EXPECT_EQ(Link.Kind, Case.Kind);
    EXPECT_EQ(Link.LoopbackOnly, Case.LoopbackOnly);
    EXPECT_EQ(Link.Unverifying, Case.Unverifying);
  }
  EXPECT_EQ(LinkProtection("mongodb://h/?tls=true&tlsCAFile=/etc/ca.pem").CaFile, "/etc/ca.pem");
}

TEST(MongoSupportTest, FieldTextsAsTheReadFormGivesThem) {
  const char* Json =
      R"({"s": "text", "i": 5, "l": {"$numberLong": "7"}, "d": 5.0, "h": 1.5, "t": true,)"
      R"( "f": false, "n": null, "e": {"a": "b"}, "a": [1], "o": {"$oid": "0123456789abcdef01234567"}})";
  bson_error_t Error;
  TBson Document(bson_new_from_json(reinterpret_cast<const uint8_t*>(Json), -1, &Error));
  ASSERT_TRUE(Document) << Error.message;
  const std::vector<std::pair<const char*, const char*>> Expected = {
      {"s", "text"},  {"i", "5"},    {"l", "7"}, {"d", "5"}, {"h", "1.5"}, {"t", "true"},
      {"f", "false"}, {"n", "null"}, {"e", ""},  {"a", ""},  {"o", ""}};
  for (const auto& [Name, Text] : Expected) {
    bson_iter_t Iter;
    ASSERT_TRUE(bson_iter_init_find(&Iter, Document.get(), Name));
    EXPECT_EQ(FieldText(Iter), Text) << Name;
  }
}

// Refused up front is only what no MongoDB server stores; what one server
// refuses beyond that it says itself.
TEST(MongoSupportTest, OnlyWhatNoMongoServerStoresIsRefusedUpFront) {
  const std::pair<std::string, bool> Cases[] = {
      {"Pad ", true},
      {" Lead", true},
      {"Zelk.Fuel Pump ", true},
      {"SyncClients.x", true},
      {"", false},
      {"a..b", false},
      {"Bad.", false},
      {"$set", false},
      {"a.$b", false},
      {std::string("Nul\0x", 5), false},
      {"\xff", false},
  };
  for (const auto& [Path, Storable] : Cases) EXPECT_EQ(IsStorableFieldPath(Path), Storable) << Path;
}

}  // namespace
}  // namespace veltor::dashboard
