// Whole cycles over a TLS link to a real FerretDB: what a verified link
// carries, and what each fault of the link costs (nothing but a logged
// reason, until the server is put right).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "platform/Credentials.h"
#include "support/CycleFixture.h"
#include "support/StoreDocument.h"
#include "support/TestCertificates.h"

namespace veltor {
namespace {

enum class TLink { Verified, TlsToThePlainPort, PlainToTheTlsPort };

struct TTlsCase {
  const char* Name;
  const char* ServerCertificate;
  TLink Link;
  const char* Reason;  // in the logged failure; empty: the cycle works
};

class TlsFixture : public testing_support::CycleFixture {
 protected:
  static void SetUpTestSuite() {
    Certificates = std::make_unique<testing_support::TTestCertificates>();
  }
  static void TearDownTestSuite() { Certificates.reset(); }

  TlsFixture() { UseTransport(testing_support::TStoreTransport::StandIn); }

  void Serve(const std::string& ACertificate, const std::filesystem::path& AClientCa = {}) {
    const auto Files = Certificates->Server(ACertificate);
    Server.UseTls({Files.Certificate, Files.Key, AClientCa});
    ReconnectDashboard();
  }
  std::string VerifiedUri(const std::string& AMore = "") const {
    return Server.TlsUri("&tlsCAFile=" + Certificates->Ca().string() + AMore);
  }
  // The failures to reach the dashboard that were logged (the upload that
  // follows logs only that nothing is connected).
  std::vector<std::string> DashboardFailures() const {
    std::vector<std::string> Texts;
    for (const auto& Text : LogTexts()) {
      if (Text.find("Cannot connect to the dashboard") != std::string::npos) Texts.push_back(Text);
    }
    return Texts;
  }
  // A request posted, then one cycle: whether the request ran and was
  // answered over the link.
  bool ActionRunsOverTheLink(const std::string& AName) {
    Post({{"action", "ExecSQL"},
          {"action_value", "Insert Into ModuleList Values ('" + AName + "', 1)"}});
    Cycle();
    return StoreText("Select Count(*) From ModuleList Where List = '" + AName + "'") == "1" &&
           Field("action") == "" && Field("last_action") == "ExecSQL";
  }

  static std::unique_ptr<testing_support::TTestCertificates> Certificates;
};

std::unique_ptr<testing_support::TTestCertificates> TlsFixture::Certificates;

class TlsLinkTest : public TlsFixture, public testing::WithParamInterface<TTlsCase> {};

TEST_P(TlsLinkTest, AFaultOfTheLinkCostsNothingButItsLoggedReason) {
  const TTlsCase& Case = GetParam();
  Serve(Case.ServerCertificate);
  switch (Case.Link) {
    case TLink::Verified:
      DashboardSettings.Uri = VerifiedUri();
      break;
    case TLink::TlsToThePlainPort:
      DashboardSettings.Uri =
          Server.Uri() + "?tls=true&connectTimeoutMS=2000&tlsCAFile=" + Certificates->Ca().string();
      break;
    case TLink::PlainToTheTlsPort:
      DashboardSettings.Uri = "mongodb://veltor@127.0.0.1:" + std::to_string(Server.TlsPort()) +
                              "/harwick?connectTimeoutMS=2000&serverSelectionTimeoutMS=3000&"
                              "socketTimeoutMS=3000";
      break;
  }
  if (std::string_view(Case.Reason).empty()) {
    EXPECT_TRUE(ActionRunsOverTheLink("Verified"));
    EXPECT_EQ(Field("db_ver"), "12.3");
    EXPECT_TRUE(DashboardFailures().empty()) << testing::PrintToString(LogTexts());
    return;
  }
  Post({{"action", "ExecSQL"}, {"action_value", "Insert Into ModuleList Values ('Refused', 1)"}});
  const auto Before = testing_support::StoreDocument(Server.Port(), "ENT-7", "STORE-12");
  Cycle();
  EXPECT_EQ(testing_support::StoreDocument(Server.Port(), "ENT-7", "STORE-12"), Before);
  EXPECT_EQ(StoreText("Select Count(*) From ModuleList Where List = 'Refused'"), "0");
  const auto Failures = DashboardFailures();
  ASSERT_EQ(Failures.size(), 1u) << testing::PrintToString(LogTexts());
  EXPECT_NE(Failures[0].find(Case.Reason), std::string::npos) << Failures[0];
  if (Case.Link == TLink::Verified) {
    EXPECT_NE(Failures[0].find("the dashboard's certificate is not trusted here"),
              std::string::npos)
        << Failures[0];
  }

  if (Case.Link != TLink::Verified) return;  // the Uri is what needs putting right
  // The server gets a certificate the store trusts: the next cycle goes through.
  Serve("good");
  EXPECT_TRUE(ActionRunsOverTheLink("Refused"));
}

// A dashboard that asks for client certificates takes the store's own,
// which comes from the credentials folder alone, checked as every
// credential is.
TEST_F(TlsFixture, AClientCertificateIsTakenOnlyFromTheCredentialsFolder) {
  Serve("good", Certificates->Ca());
  const auto Credential = Install / "credentials" / "client.pem";
  std::filesystem::copy_file(Certificates->Client(), Credential);
  ::chmod(Credential.c_str(), 0644);
  // A link out of the folder to a file that passes every check itself.
  testing_support::TTempFolder Elsewhere;
  std::filesystem::copy_file(Certificates->Client(), Elsewhere / "client.pem");
  ::chmod((Elsewhere / "client.pem").c_str(), 0600);
  std::filesystem::create_symlink(Elsewhere / "client.pem", Install / "credentials" / "link.pem");
  Post({{"action", "ExecSQL"}, {"action_value", "Insert Into ModuleList Values ('Client', 1)"}});
  const auto Before = testing_support::StoreDocument(Server.Port(), "ENT-7", "STORE-12");
  const struct {
    std::string Options;
    const char* Reason;
  } Refused[] = {
      {"", "client certificate (tlsCertificateKeyFile)"},  // none: the server ends the link
      {"&tlsCertificateKeyFile=client.pem", "may be read or written by others than its owner"},
      {"&tlsCertificateKeyFile=" + Certificates->Client().string(),
       "must name a file of the credentials folder, not a path"},
      {"&tlsCertificateKeyFile=link.pem", "is a symbolic link"},
      {"&tlsCertificateKeyFile=client.pem&tlsCertificateKeyFilePassword=x",
       "put it into the credential file \"tls-key-password\""},
  };
  for (const auto& Case : Refused) {
    SCOPED_TRACE(Case.Options);
    Log.Entries.clear();
    DashboardSettings.Uri = VerifiedUri(Case.Options);
    Cycle();
    const auto Failures = DashboardFailures();
    ASSERT_EQ(Failures.size(), 1u) << testing::PrintToString(LogTexts());
    EXPECT_NE(Failures[0].find(Case.Reason), std::string::npos) << Failures[0];
    EXPECT_EQ(testing_support::StoreDocument(Server.Port(), "ENT-7", "STORE-12"), Before);
  }
  ::chmod(Credential.c_str(), 0600);
  DashboardSettings.Uri = VerifiedUri("&tlsCertificateKeyFile=client.pem");
  EXPECT_TRUE(ActionRunsOverTheLink("Client"));

  // An encrypted key opens with the password of its own credential, and
  // without it not at all (and without asking anyone).
  std::filesystem::copy_file(Certificates->EncryptedClient(),
                             Install / "credentials" / "encrypted.pem");
  ::chmod((Install / "credentials" / "encrypted.pem").c_str(), 0600);
  DashboardSettings.Uri = VerifiedUri("&tlsCertificateKeyFile=encrypted.pem");
  Reconnect();
  Log.Entries.clear();
  EXPECT_FALSE(ActionRunsOverTheLink("Encrypted"));
  EXPECT_EQ(DashboardFailures().size(), 1u) << testing::PrintToString(LogTexts());
  platform::WriteCredential(Install / "credentials", "tls-key-password",
                            testing_support::TTestCertificates::kClientKeyPassword);
  Reconnect();
  EXPECT_TRUE(ActionRunsOverTheLink("Encrypted"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsLinkTest,
    testing::Values(
        TTlsCase{"GoodCa", "good", TLink::Verified, ""},
        TTlsCase{"UnknownCa", "unknown-ca", TLink::Verified,
                 "unable to get local issuer certificate"},
        TTlsCase{"OtherHost", "other-host", TLink::Verified, "IP address mismatch"},
        TTlsCase{"Expired", "expired", TLink::Verified, "certificate has expired"},
        TTlsCase{"SelfSigned", "self-signed", TLink::Verified, "self-signed certificate"},
        TTlsCase{"TlsToThePlainPort", "good", TLink::TlsToThePlainPort,
                 "no TLS answer: check that the Uri's port is the dashboard's TLS port"},
        TTlsCase{"PlainToTheTlsPort", "good", TLink::PlainToTheTlsPort,
                 "if its port takes TLS only, add tls=true to the Uri"}),
    [](const testing::TestParamInfo<TTlsCase>& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
}  // namespace veltor
