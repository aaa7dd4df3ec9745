// "/check" of the real program: every check against a good install, and a
// table of broken ones; the install, the store and the dashboard stay as
// they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <regex>

#include "actions/ActionKinds.h"
#include "actions/ActionRecord.h"
#include "dashboard/hwMongo.h"
#include "platform/Credentials.h"
#include "platform/Text.h"
#include "support/BinaryInstall.h"
#include "support/ChildProcess.h"
#include "support/DashboardAdmin.h"
#include "support/DbfFile.h"
#include "support/FerretDb.h"
#include "support/HttpServer.h"
#include "support/StoreDocument.h"
#include "support/StoreFiles.h"
#include "support/StoreTransport.h"
#include "support/TempFolder.h"
#include "support/TestCertificates.h"

namespace veltor {
namespace {

using testing_support::TChildProcess;

class ConfigurationCheckTest : public testing::Test {
 protected:
  ConfigurationCheckTest() {
    Echo.Answer(200, "203.0.113.7");
    // A document with a remote action posted: the check must leave it posted.
    const dashboard::TClient Client = testing_support::DashboardAdmin(Server.Port());
    dashboard::TCollection Stores(
        mongoc_client_get_collection(Client.get(), "harwick", "VeltorMain"));
    dashboard::TBson Document(BCON_NEW("enterprise_name", BCON_UTF8("ENT-7"), "store_name",
                                       BCON_UTF8("STORE-12"), "action", BCON_UTF8("UpdateWicAPL"),
                                       "action_value", BCON_UTF8("now")));
    bson_error_t Error;
    EXPECT_TRUE(
        mongoc_collection_insert_one(Stores.get(), Document.get(), nullptr, nullptr, &Error))
        << Error.message;
  }

  // A good install in AName, with ASettings: the program, its credentials,
  // an "Ads.ini" with every alias and a store that names itself.
  std::filesystem::path LayOut(const std::string& AName,
                               const testing_support::TInstallSettings& ASettings) {
    return testing_support::TBinaryInstall(Temp / AName,
                                           {.Settings = ASettings, .EveryAlias = true})
        .Folder();
  }
  std::filesystem::path LayOut(const std::string& AName) { return LayOut(AName, GoodSettings()); }
  // This dashboard, the echo service, and an upgrade folder that is not there.
  testing_support::TInstallSettings GoodSettings() const {
    return {.Uri = Server.Uri(), .PublicIPHost = Echo.Host(), .ZelkUpgradePath = "/none/"};
  }

  // The point-of-sale path table, whose DEFAULT folder holds the store's
  // dictionary, named by the settings.
  void WritePathTable(const std::filesystem::path& AInstall) {
    const auto Folder = AInstall.parent_path() / "lanepos";
    std::filesystem::create_directories(Folder);
    std::ofstream(Folder / "FilePath.dbf")
        << testing_support::DbfImage({{"CAT", 10}, {"TARGETPATH", 100}},
                                     {{{"DEFAULT", (AInstall.parent_path() / "store").string()}}});
    const std::string Settings = testing_support::ReadFileText(AInstall / "VeltorSvc.ini");
    std::ofstream(AInstall / "VeltorSvc.ini")
        << std::regex_replace(Settings, std::regex("ZelkUpgradePath=/none/"),
                              "ZelkUpgradePath=/none/\nPathTableFolder=" + Folder.string());
  }

  struct TRun {
    std::optional<int> ExitCode;
    std::string Out;
    std::string Err;
  };
  TRun Check(const std::filesystem::path& AInstall) {
    std::filesystem::create_directories(AInstall.parent_path() / "out");
    TChildProcess Child(AInstall / "VeltorSvc", {"/check"}, AInstall.parent_path() / "out",
                        {"XDG_DATA_HOME=" + (AInstall.parent_path() / "data-home").string()});
    auto Code = Child.Wait();
    return {Code, Child.Stdout(), Child.Stderr()};
  }

  // Every file under AFolder with its bytes, but for the program's output.
  static std::map<std::string, std::string> Files(const std::filesystem::path& AFolder) {
    std::map<std::string, std::string> Files;
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(AFolder)) {
      if (!Entry.is_regular_file() || Entry.path().parent_path().filename() == "out") continue;
      Files[Entry.path().string()] = testing_support::ReadFileText(Entry.path());
    }
    return Files;
  }

  // The files that differ between ABefore and AAfter, by name.
  static std::vector<std::string> Changed(const std::map<std::string, std::string>& ABefore,
                                          const std::map<std::string, std::string>& AAfter) {
    std::vector<std::string> Changed;
    for (const auto& [Name, Bytes] : AAfter) {
      const auto Before = ABefore.find(Name);
      if (Before == ABefore.end() || Before->second != Bytes) Changed.push_back(Name);
    }
    for (const auto& [Name, Bytes] : ABefore)
      if (!AAfter.contains(Name)) Changed.push_back(Name + " (removed)");
    return Changed;
  }

  std::map<std::string, std::string> Document() const {
    return testing_support::StoreDocument(Server.Port(), "ENT-7", "STORE-12");
  }

  testing_support::TTempFolder Temp;
  testing_support::TFerretDb Server;
  testing_support::THttpServer Echo;
};

// Over either store transport: the stand-in, and ODBC (the SQLite driver).
TEST_F(ConfigurationCheckTest, AGoodInstallPassesEveryCheckAndNothingChanges) {
  for (const auto Transport :
       {testing_support::TStoreTransport::StandIn, testing_support::TStoreTransport::Odbc}) {
    const std::string Name =
        Transport == testing_support::TStoreTransport::Odbc ? "good-odbc" : "good";
    auto Settings = GoodSettings();
    Settings.Transport = Transport;
    const auto Install = LayOut(Name, Settings);
    const auto FilesBefore = Files(Install.parent_path());
    const auto DocumentBefore = Document();

    const auto Run = Check(Install);
    EXPECT_EQ(Run.ExitCode, 0) << Run.Out;
    EXPECT_EQ(Run.Out.find("FAIL"), std::string::npos) << Run.Out;
    for (const char* Line : {"ok    settings file ", "ok    [Options] UploadIntervalMinutes 30",
                             "ok    [Dashboard] Uri ", "ok    credential dashboard-password",
                             "ok    credential store-password", "ok    credential reports-password",
                             "ok    alias ZelkWin3DD ", "ok    alias RepDefs ",
                             "ok    store database ", R"(enterprise "ENT-7", store "STORE-12")",
                             "connected and signed in; the store's document is there",
                             "ok    public address service 127.0.0.1:",
                             "note  sibling programs: the service's unit withholds ptrace access",
                             "ok    [StoreDatabase] CodePage 1252 (Windows-1252): the code page "
                             "of the store's text where its database gives bytes"}) {
      EXPECT_NE(Run.Out.find(Line), std::string::npos) << Line << "\n" << Run.Out;
    }
    EXPECT_EQ(Run.Err, "");  // no journal entry
    EXPECT_EQ(Changed(FilesBefore, Files(Install.parent_path())), std::vector<std::string>{})
        << Name;
    EXPECT_FALSE(std::filesystem::exists(Install.parent_path() / "data-home"));  // no mirror
    EXPECT_EQ(Document(), DocumentBefore);
    EXPECT_EQ(Document()["action"], "UpdateWicAPL");
  }
}

TEST_F(ConfigurationCheckTest, EachBrokenInstallIsReportedWithItsReasonAndNothingChanges) {
  struct TCase {
    const char* Name;
    std::function<void(const std::filesystem::path&)> Break;
    std::vector<std::string> Expected;
    int ExitCode = 1;
  };
  const auto Settings = [](const std::filesystem::path& AInstall) {
    return AInstall / "VeltorSvc.ini";
  };
  const auto Append = [&](const std::filesystem::path& AInstall, const std::string& AText) {
    std::ofstream(Settings(AInstall), std::ios::app) << AText;
  };
  const auto Replace = [&](const std::filesystem::path& AInstall, const char* APattern,
                           const char* AWith) {
    const std::string Text = testing_support::ReadFileText(Settings(AInstall));
    std::ofstream(Settings(AInstall)) << std::regex_replace(Text, std::regex(APattern), AWith);
  };
  const std::vector<TCase> Cases = {
      {"no-settings",
       [&](const auto& AInstall) { std::filesystem::remove(Settings(AInstall)); },
       {"FAIL  settings file ", "it is missing; fix: create it", "FAIL  [Dashboard] Uri"}},
      {"interval",
       [&](const auto& AInstall) { Append(AInstall, "[Options]\nUploadIntervalMinutes=500\n"); },
       {"FAIL  [Options] UploadIntervalMinutes: 500 is outside 1..120; the service will use 5"}},
      {"timeout",
       [&](const auto& AInstall) {
         Append(AInstall, "[StoreDatabase]\nLoginTimeoutSeconds=0\nActionTimeoutSeconds=-5\n");
       },
       {"FAIL  [StoreDatabase] LoginTimeoutSeconds: 0 is below 1; the service will use 15",
        "FAIL  [StoreDatabase] ActionTimeoutSeconds: -5 is below 1; the service will use 3600"}},
      {"code-page",
       [&](const auto& AInstall) { Append(AInstall, "[StoreDatabase]\nCodePage=Latin-9\n"); },
       {"FAIL  [StoreDatabase] CodePage: \"Latin-9\" is no code page this program knows; the "
        "service will use 1252 (Windows-1252); fix: set it to 1252"}},
      {"no-report-definitions",  // configured, never opened: a note, not a failure
       [](const auto& AInstall) {
         std::filesystem::remove(AInstall / "credentials" / "reports-password");
         const std::string AdsIni = testing_support::ReadFileText(AInstall / "Ads.ini");
         std::ofstream(AInstall / "Ads.ini") << std::regex_replace(
             AdsIni, std::regex("RepDefs=[^\n]*"), "RepDefs=/none/RepDefs.add;D");
       },
       {"note  credential reports-password: ",
        "note  alias RepDefs: /none/RepDefs.add does not exist"},
       0},
      {"oversized-action-record",
       [](const auto& AInstall) {
         std::ofstream(actions::TActionRecord::FileIn(AInstall))
             << std::string(actions::TActionRecord::kMaxBytes + 1, 'x');
       },
       {"FAIL  remote action record ", "PendingAction.ini: ", "holds more than"}},
      {"open-credential",
       [](const auto& AInstall) {
         ::chmod((AInstall / "credentials" / "dashboard-password").c_str(), 0644);
       },
       {"FAIL  credential dashboard-password: ", "; fix: write it with VeltorCredential",
        "FAIL  dashboard "}},
      {"no-store-password",
       [](const auto& AInstall) {
         std::filesystem::remove(AInstall / "credentials" / "store-password");
       },
       {"FAIL  credential store-password", "FAIL  store database: "}},
      {"missing-dictionary",
       [](const auto& AInstall) {
         std::filesystem::remove(AInstall.parent_path() / "store" / "ZelkWin3DD.add");
       },
       {"FAIL  alias ZelkWin3DD: ", "does not exist", "FAIL  store database: "}},
      {"nameless-store",
       [](const auto& AInstall) {
         testing_support::RunSql(AInstall.parent_path() / "store" / "ZelkWin3DD.add",
                                 "DELETE FROM FsData");
       },
       {R"(it names no store (enterprise "203.0.113.7", store ""))"}},
      {"wrong-password",
       [](const auto& AInstall) {
         std::filesystem::remove(AInstall / "credentials" / "dashboard-password");
         platform::WriteCredential(AInstall / "credentials", "dashboard-password", "wrong");
       },
       {"FAIL  dashboard mongodb://"}},
      {"password-in-uri",
       [&](const auto& AInstall) {
         Replace(AInstall, "mongodb://veltor@", "mongodb://veltor:s3cret@");
       },
       {"FAIL  [Dashboard] Uri: The dashboard Uri must not hold a password"}},
      // A new install: "Ads.ini" is not there, or holds the dictionary
      // alone; the check derives the rest as the first start will.
      {"new-install",
       [&](const auto& AInstall) {
         std::filesystem::remove(AInstall / "Ads.ini");
         WritePathTable(AInstall);
       },
       {"ok    alias ZelkWin3DD ",
        "ZelkWin3DD.add (not in Ads.ini yet: the first start writes it, from the path table)",
        "ok    alias ZelkWin3Path ", "ok    store database ", R"(store "STORE-12")"},
       0},
      {"dictionary-only",
       [&](const auto& AInstall) {
         const std::string AdsIni = testing_support::ReadFileText(AInstall / "Ads.ini");
         std::ofstream(AInstall / "Ads.ini") << AdsIni.substr(0, AdsIni.find("ZelkWin3Path"));
       },
       {"ok    alias ZelkWin3Path ", "(not in Ads.ini yet: the first start writes it",
        "ok    store database "},
       0},
      {"no-ads-ini-no-path-table",
       [&](const auto& AInstall) { std::filesystem::remove(AInstall / "Ads.ini"); },
       {"FAIL  alias ZelkWin3DD: not in ", "and the first start cannot derive it: ",
        "fix: set [Settings] PathTableFolder", "FAIL  store database"}},
      {"no-echo",
       [&](const auto& AInstall) {
         Replace(AInstall, "PublicIPHost=[^\n]*", "PublicIPHost=127.0.0.1:1");
       },
       {"WARN  public address service 127.0.0.1:1: no usable answer to GET /ip"},
       0},
  };
  for (const auto& Case : Cases) {
    const auto Install = LayOut(Case.Name);
    Case.Break(Install);
    const auto FilesBefore = Files(Install.parent_path());
    const auto DocumentBefore = Document();

    const auto Run = Check(Install);
    EXPECT_EQ(Run.ExitCode, Case.ExitCode) << Case.Name << "\n" << Run.Out;
    if (Case.ExitCode == 0) {
      EXPECT_EQ(Run.Out.find("FAIL"), std::string::npos) << Run.Out;
    }
    for (const auto& Expected : Case.Expected) {
      EXPECT_NE(Run.Out.find(Expected), std::string::npos) << Case.Name << ": " << Expected << "\n"
                                                           << Run.Out;
    }
    EXPECT_EQ(Run.Err, "") << Case.Name;
    EXPECT_EQ(Run.Out.find("s3cret"), std::string::npos) << Case.Name;  // never shown
    EXPECT_EQ(Changed(FilesBefore, Files(Install.parent_path())), std::vector<std::string>{})
        << Case.Name;
    EXPECT_EQ(Document(), DocumentBefore) << Case.Name;
  }
}

// How the link to the dashboard is protected, and which remote actions
// the store runs, as "/check" reports them; no secret of the Uri shows.
TEST_F(ConfigurationCheckTest, TheLinkProtectionAndTheActionsInForceAreReported) {
  const testing_support::TTestCertificates Certificates;
  const auto Files = Certificates.Server("good");
  Server.UseTls({Files.Certificate, Files.Key, {}});
  // A key password switches TLS on by itself; the mechanism's properties do not.
  const std::string KeyPassword = "&tlsCertificateKeyFilePassword=s3cret";
  const std::string Properties = "&authMechanismProperties=SERVICE_NAME:s3cret";
  const std::string Remote = "mongodb://veltor@dashboard.invalid:" + std::to_string(Server.Port()) +
                             "/harwick?serverSelectionTimeoutMS=2000";
  struct TCase {
    const char* Name;
    std::string Uri;
    std::string Actions;  // what section [Actions] holds, if anything
    std::vector<std::string> Expected;
    int ExitCode;
  };
  const std::vector<TCase> Cases = {
      {"plain-here",
       Server.Uri(),
       "",
       {"ok    dashboard link to 127.0.0.1:" + std::to_string(Server.Port()) +
            ": plain (no TLS), on this machine only",
        "ok    [Actions] Allowed: the remote actions this store runs: all (" +
            Join(actions::ActionKindNames(), ", ") + ")"},
       0},
      {"plain-remote",
       Remote + Properties,
       "Allowed=\n",
       {"WARN  dashboard link to dashboard.invalid:" + std::to_string(Server.Port()) +
            ": plain (no TLS): whoever sits on the network path can read the store's status",
        "fix: add tls=true to the Uri", "authmechanismproperties=*****",
        "ok    [Actions] Allowed: the remote actions this store runs: none",
        "FAIL  dashboard mongodb://veltor@dashboard.invalid:"},
       1},
      {"unverified-remote",
       Remote + "&tls=true&tlsAllowInvalidHostnames=true",
       "Allowed=GetDataValue, Reboot\n",
       {"WARN  dashboard link to dashboard.invalid:" + std::to_string(Server.Port()) +
            ": encrypted (TLS) but the server is not verified (tlsAllowInvalidHostnames)",
        "fix: remove tlsAllowInvalidHostnames from the Uri",
        "FAIL  [Actions] Allowed: not an action kind: Reboot (the store runs GetDataValue)"},
       1},
      {"verified",
       Server.TlsUri("&tlsCAFile=" + Certificates.Ca().string()),
       "Allowed=GetDataValue,execsql\n",
       {"ok    dashboard link to 127.0.0.1:" + std::to_string(Server.TlsPort()) +
            ": encrypted (TLS), the server's certificate and name verified against " +
            Certificates.Ca().string(),
        "ok    [Actions] Allowed: the remote actions this store runs: GetDataValue, ExecSQL",
        "connected and signed in; the store's document is there"},
       0},
      // The key's password belongs in a credential file.
      {"key-password",
       Server.TlsUri("&tlsCAFile=" + Certificates.Ca().string() + KeyPassword),
       "",
       {"FAIL  [Dashboard] Uri: The dashboard Uri must not hold the client key's password"},
       1},
      // A name that looks like a loopback address is another machine.
      {"look-alike",
       "mongodb://veltor@127.attacker.example:" + std::to_string(Server.TlsPort()) +
           "/harwick?tls=true&tlsInsecure=true&serverSelectionTimeoutMS=500",
       "",
       {"WARN  dashboard link to 127.attacker.example:" + std::to_string(Server.TlsPort()) +
        ": encrypted (TLS) but the server is not verified (tlsInsecure)"},
       1},
  };
  for (const auto& Case : Cases) {
    auto Settings = GoodSettings();
    Settings.Uri = Case.Uri;
    if (!Case.Actions.empty()) Settings.More = "[Actions]\n" + Case.Actions;
    const auto Install = LayOut(Case.Name, Settings);
    const auto Run = Check(Install);
    EXPECT_EQ(Run.ExitCode, Case.ExitCode) << Case.Name << "\n" << Run.Out;
    for (const auto& Expected : Case.Expected) {
      EXPECT_NE(Run.Out.find(Expected), std::string::npos) << Case.Name << ": " << Expected << "\n"
                                                           << Run.Out;
    }
    const bool Warns =
        std::any_of(Case.Expected.begin(), Case.Expected.end(),
                    [](const std::string& ALine) { return ALine.starts_with("WARN"); });
    if (!Warns) {
      EXPECT_EQ(Run.Out.find("WARN"), std::string::npos) << Case.Name << "\n" << Run.Out;
    }
    EXPECT_EQ(Run.Out.find("s3cret"), std::string::npos) << Case.Name << "\n" << Run.Out;
    EXPECT_EQ(Run.Err, "") << Case.Name;
  }
}

}  // namespace
}  // namespace veltor
