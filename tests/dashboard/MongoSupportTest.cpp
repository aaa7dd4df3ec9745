#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "dashboard/MongoSupport.h"

namespace veltor::dashboard {
namespace {

TEST(MongoSupportTest, HostsWithoutAPortGetTheDashboardPort) {
  const std::vector<std::pair<const char*, const char*>> Cases = {
      {"mongodb://dash.example", "mongodb://dash.example:63650"},
      {"mongodb://u@dash.example/harwick?tls=true",
       "mongodb://u@dash.example:63650/harwick?tls=true"},
      {"mongodb://a,b:63650,c/?replicaSet=rs", "mongodb://a:63650,b:63650,c:63650/?replicaSet=rs"},
      {"mongodb://[::1]/x", "mongodb://[::1]:63650/x"},
      {"mongodb://[::1]:5/x", "mongodb://[::1]:5/x"},
      {"mongodb://u@h", "mongodb://u@h:63650"},
      {"mongodb://u:p?w@h/x", "mongodb://u:p?w@h:63650/x"},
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
                                       nullptr, nullptr};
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

// A password, and the client key's password in any of its spellings, belong
// in credential files; the refusal names the fix and quotes no secret.
TEST(MongoSupportTest, AStringThatHoldsAPasswordOrCannotBeReadIsRefused) {
  EnsureDriverInitialised();
  const TDashboardCredentials Password{[] { return std::string("x"); }, nullptr, nullptr};
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"mongodb://veltor:Sup3r@h", "must not hold a password"},
      {"mongodb://h/?tls=true&tlsCertificateKeyFile=c.pem&tlsCertificateKeyFilePassword=Sup3r",
       "tls-key-password"},
      {"mongodb://h/?TLSCERTIFICATEKEYFILEPASSWORD=Sup3r", "tls-key-password"},
      {"mongodb://h/?sslClientCertificateKeyPassword=Sup3r", "tls-key-password"},
      {"mongodb://h/?sslPEMKeyPassword=Sup3r", "tls-key-password"},  // no longer read by the driver
      {"mongodb://h/?tls%43ertificateKeyFilePassword=Sup3r", "tls-key-password"},
      {"http://h/?x=Sup3r", "cannot be read"},
  };
  for (const auto& [Written, Says] : Cases) {
    SCOPED_TRACE(Written);
    try {
      BuildDashboardUri(Written, Password);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& E) {
      EXPECT_NE(std::string(E.what()).find(Says), std::string::npos) << E.what();
      EXPECT_EQ(std::string(E.what()).find("Sup3r"), std::string::npos) << E.what();
    }
  }
}

// The client certificate is a file of the credentials folder, named in
// the string and checked there; a path in the string is refused. The
// key's password comes from its own credential, when there is one.
TEST(MongoSupportTest, TheClientCertificateComesOnlyFromTheCredentialsFolder) {
  EnsureDriverInitialised();
  std::vector<std::string> Checked;
  auto Held = std::make_shared<int>(0);
  std::optional<std::string> KeyPassword;
  const TDashboardCredentials Credentials{
      nullptr,
      [&](std::string_view AName) {
        Checked.emplace_back(AName);
        return platform::TCheckedCredentialFile{std::filesystem::path("/creds") / AName, Held};
      },
      [&] { return KeyPassword; }};
  {
    auto Uri =
        BuildDashboardUri("mongodb://h/?tls=true&tlsCertificateKeyFile=client.pem", Credentials);
    EXPECT_EQ(
        std::string(mongoc_uri_get_option_as_utf8(Uri.get(), MONGOC_URI_TLSCERTIFICATEKEYFILE, "")),
        (std::filesystem::path("/creds") / "client.pem").string());
    EXPECT_FALSE(mongoc_uri_has_option(Uri.get(), MONGOC_URI_TLSCERTIFICATEKEYFILEPASSWORD));
    EXPECT_EQ(Uri.HeldFiles, Held);  // the checked file stays open with the string
  }
  EXPECT_EQ(Held.use_count(), 1);
  KeyPassword = "k&y;pw";
  auto WithPassword =
      BuildDashboardUri("mongodb://h/?tls=true&tlsCertificateKeyFile=client.pem", Credentials);
  EXPECT_STREQ(mongoc_uri_get_option_as_utf8(WithPassword.get(),
                                             MONGOC_URI_TLSCERTIFICATEKEYFILEPASSWORD, ""),
               "k&y;pw");
  EXPECT_EQ(Checked, (std::vector<std::string>{"client.pem", "client.pem"}));
  for (const char* Named : {"/etc/ssl/private/k.pem", "..", "..%2Fk.pem", "C:k.pem", "a\\k.pem"}) {
    SCOPED_TRACE(Named);
    EXPECT_THROW(
        BuildDashboardUri(std::string("mongodb://h/?tls=true&tlsCertificateKeyFile=") + Named,
                          Credentials),
        std::runtime_error);
  }
  EXPECT_EQ(Checked.size(), 2u);
}

// Every secret a string can hold is masked wherever it is shown: the
// string is shown as the driver read it, one the driver cannot read as its
// scheme and hosts. Passwords and secret options hold characters that end
// a part of the string; short secrets must not show where they stand.
TEST(MongoSupportTest, AShownStringHoldsNoSecret) {
  struct TCase {
    std::string Written;
    std::string Shown;
  };
  const std::vector<TCase> Cases = {
      {"mongodb://veltor@h:1/harwick?tls=true", "mongodb://veltor@h:1/harwick?tls=true"},
      {"mongodb://veltor:Sup3r@h/harwick", "mongodb://veltor:*****@h:63650/harwick"},
      {"mongodb://h/?tls=true&tlsCertificateKeyFile=c.pem&tlsCertificateKeyFilePassword=Sup3r",
       "mongodb://h:63650/?tls=true&tlscertificatekeyfile=c.pem&"
       "tlscertificatekeyfilepassword=*****"},
      // ';' inside a secret option: the driver splits only at '&'.
      {"mongodb://h/?tlsCertificateKeyFilePassword=Sup3r;SECRETSEMI&appname=x",
       "mongodb://h:63650/?tlscertificatekeyfilepassword=*****&appname=x"},
      {"mongodb://h/?TLSCERTIFICATEKEYFILEPASSWORD=a&tlsCertificateKeyFilePassword=Sup3r",
       "mongodb://h:63650/?tlscertificatekeyfilepassword=*****"},
      {"mongodb://h/?sslPEMKeyPassword=Sup3r&w=majority", "mongodb://h:63650/?w=majority"},
      {"mongodb://u@h/?authMechanism=MONGODB-AWS&authMechanismProperties=AWS_SESSION_TOKEN:Sup3r",
       "mongodb://u@h:63650/?authmechanism=MONGODB-AWS&authmechanismproperties=*****"},
      {"mongodb://u:Sup%3Fr@h/db", "mongodb://u:*****@h:63650/db"},
      {"mongodb://u:Su?p3r@h/db", "mongodb://u:*****@h:63650/db"},
      {"mongodb://u:Sup3r#x@h/db", "mongodb://u:*****@h:63650/db"},
      // The driver reads "P@Sup3r" as the password "P" and the host "Sup3r@h".
      {"mongodb://u:P@Sup3r@h/db", "mongodb://u:*****@(hosts not readable)/db"},
      {"mongodb://u%40corp:x@h/db", "mongodb://u%40corp:*****@h:63650/db"},
      // Strings the driver cannot read.
      {"mongodb://u:Su/p3r@h:1/db", "mongodb://(hosts not readable)"},
      {"mongodb://u:Su:p3r@h:1/db", "mongodb://h:1"},
      {"mongodb://u:Sup3r@h/db?tls=maybe", "mongodb://h"},
      {"mongodb://h/?tls=maybe&tlsCertificateKeyFilePassword=a@Sup3r",
       "mongodb://(hosts not readable)"},
      {"mango://u:Sup3r@h/?sslClientCertificateKeyPassword=Sup3r", "mango://h"},
      {"u:Sup3r@h", "(hosts not readable)"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Written);
    const std::string Shown = ShownUri(Case.Written);
    EXPECT_EQ(Shown, Case.Shown);
    EXPECT_EQ(Shown.find("Sup3r"), std::string::npos);
    EXPECT_EQ(Shown.find("SECRETSEMI"), std::string::npos);
  }
}

// The driver's reason for not reading a string may quote a secret: the
// quoted piece is masked whole, and nothing else of the reason changes,
// however short the secret.
TEST(MongoSupportTest, TheDriversReasonQuotesNoSecret) {
  EnsureDriverInitialised();
  const TDashboardCredentials None{nullptr, nullptr, nullptr};
  struct TCase {
    std::string Written;
    std::string Reason;  // what the refusal says after "cannot be read: "
  };
  const std::vector<TCase> Cases = {
      {"mongodb://u:Su:p3r@h/db", "Password \"*****\" must not have unescaped chars"},
      {"mongodb://h/?tls=maybe&authMechanismProperties=A:er",
       "Unsupported value for \"tls\": \"maybe\""},
      // The driver stops the password at the first '@', a reader at the last.
      {"mongodb://u:Pa:ss@w0p3r@h/", "Password \"*****\" must not have unescaped chars"},
      // A '?' in the user information is no start of the options.
      {"mongodb://us?er@h/?tlsCertificateKeyFilePassword=kp3r&sslClientCertificateKeyPassword=kO",
       "Deprecated option '*****' conflicts with canonical name '*****'"},
      {"mongodb://h/?tls=er&authMechanismProperties=A:er",
       "Unsupported value for \"tls\": \"*****\""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Written);
    try {
      BuildDashboardUri(Case.Written, None);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& E) {
      const std::string Message = E.what();
      EXPECT_NE(Message.find("cannot be read: " + Case.Reason), std::string::npos) << Message;
      EXPECT_EQ(Message.find("p3r"), std::string::npos) << Message;
    }
  }
  EXPECT_EQ(
      UriReadingError("No suitable servers found", "mongodb://h/?authMechanismProperties=A:er"),
      "No suitable servers found");
  EXPECT_EQ(
      UriReadingError("bad 'a=Sup3r' and Sup3r", "mongodb://h/?authMechanismProperties=A:Sup3r"),
      "the driver's reason is not shown, as it quotes a secret of the Uri");
}

// "This machine only" is judged by the address as written: a name that
// merely starts or ends like one is another machine.
TEST(MongoSupportTest, OnlyLoopbackAddressesAreThisMachine) {
  EnsureDriverInitialised();
  const std::vector<std::pair<const char*, bool>> Hosts = {
      {"localhost", true},
      {"LOCALHOST", true},  // the driver takes host names in lower case
      {"127.0.0.1", true},
      {"127.255.3.4", true},
      {"[::1]", true},
      {"[0:0:0:0:0:0:0:1]", true},
      {"[0::1]", true},
      {"%2Frun%2Fmongodb%2Fdash.sock", true},
      {"127.attacker.example", false},
      {"127.0.0.1.example", false},
      {"localhost.example", false},
      {"localhostx", false},
      {"evil.sock", false},
      {"0.0.0.0", false},
      {"[::ffff:127.0.0.1]", false},
      {"[::]", false},
      {"[::1:0]", false},
      {"127.1", false},
      {"0177.0.0.1", false},
      {"127.0.0.256", false},
      {"128.0.0.1", false},
      {"dash.example", false},
  };
  for (const auto& [Host, Loopback] : Hosts) {
    SCOPED_TRACE(Host);
    EXPECT_EQ(LinkProtection(std::string("mongodb://u@") + Host + ":5/harwick").LoopbackOnly,
              Loopback);
  }
  // The members a replica set lists may be anywhere.
  for (const char* Uri : {"mongodb://u@127.0.0.1:5,127.attacker.example:5/harwick",
                          "mongodb://u@localhost:5,[::1]:5/harwick",
                          "mongodb://u@localhost:5/harwick?replicaSet=rs0"}) {
    EXPECT_FALSE(LinkProtection(Uri).LoopbackOnly) << Uri;
  }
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
      {"mongodb://u@dash.example/harwick", TKind::Plain, false, ""},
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
      {"mongodb://127.attacker.example/?tls=true&tlsInsecure=true", TKind::Unverified, false,
       "tlsInsecure"},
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
