#include <gtest/gtest.h>

#include <map>

#include "host/InstallValues.h"
#include "platform/Credentials.h"
#include "support/TempFolder.h"

namespace veltor {
namespace {

using install::TGivenValues;

// Every file below AFolder, by path, with its bytes.
std::map<std::string, std::string> FilesIn(const std::filesystem::path& AFolder) {
  std::map<std::string, std::string> Files;
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(AFolder)) {
    if (Entry.is_regular_file()) {
      Files[Entry.path().string()] = testing_support::ReadFileText(Entry.path());
    }
  }
  return Files;
}

class InstallValuesTest : public testing::Test {
 protected:
  testing_support::TTempFolder Install;
};

// A pushed settings file keeps every byte but the lines of the keys given;
// the secrets go into their credential files, and nothing the install
// reports holds one.
TEST_F(InstallValuesTest, EachValueOnItsKeysLineAndEachSecretInItsCredential) {
  Install.Write("VeltorSvc.ini",
                "; pushed by the chain's tool\r\n"
                "[Dashboard]\r\n"
                "; the dashboard of the region\r\n"
                "Uri=mongodb://old@old.invalid/harwick\r\n"
                "\r\n"
                "[Settings]\r\n"
                ";PathTableFolder=/srv/lanepos/\r\n"
                "Unknown=kept");
  const TGivenValues Given = {{"DASHBOARD_URI", "mongodb://veltor@new.invalid/harwick?tls=true"},
                              {"PATH_TABLE_FOLDER", "/srv/store 7/"},
                              {"ACTIONS_ALLOWED", ""},
                              {"DASHBOARD_PASSWORD", "pw;1 \"q\""},
                              {"REPORTS_PASSWORD", "rep"}};
  const auto Done = install::ApplyInstallValues(Install.Path(), Given);

  EXPECT_EQ(Install.Read("VeltorSvc.ini"),
            "; pushed by the chain's tool\r\n"
            "[Dashboard]\r\n"
            "; the dashboard of the region\r\n"
            "Uri=mongodb://veltor@new.invalid/harwick?tls=true\r\n"
            "\r\n"
            "[Settings]\r\n"
            ";PathTableFolder=/srv/lanepos/\r\n"
            "Unknown=kept\r\n"
            "PathTableFolder=/srv/store 7/\r\n"
            "\r\n"
            "[Actions]\r\n"
            "Allowed=\r\n");
  const auto Credentials = Install / "credentials";
  EXPECT_EQ(platform::ReadCredential(Credentials, "dashboard-password"), "pw;1 \"q\"");
  EXPECT_EQ(platform::ReadCredential(Credentials, "reports-password"), "rep");
  EXPECT_FALSE(std::filesystem::exists(Credentials / "store-password"));
  ASSERT_EQ(Done.size(), Given.size());
  for (const auto& Line : Done) {
    EXPECT_EQ(Line.find("pw;1"), std::string::npos) << Line;
  }

  // Given again, nothing changes; given nothing, nothing is touched.
  const auto Before = FilesIn(Install.Path());
  install::ApplyInstallValues(Install.Path(), Given);
  EXPECT_EQ(FilesIn(Install.Path()), Before);
  EXPECT_TRUE(install::ApplyInstallValues(Install.Path(), {}).empty());
  EXPECT_EQ(FilesIn(Install.Path()), Before);
}

// Without a settings file, a setting given starts one from the example
// beside the program; secrets alone make none.
TEST_F(InstallValuesTest, ASettingGivenToAStoreWithoutSettingsStartsThemFromTheExample) {
  Install.Write("VeltorSvc.ini.example", "; the example\n[Dashboard]\nUri=\n");
  install::ApplyInstallValues(Install.Path(), {{"STORE_PASSWORD", "s"}});
  EXPECT_FALSE(std::filesystem::exists(Install / "VeltorSvc.ini"));
  install::ApplyInstallValues(Install.Path(), {{"DASHBOARD_URI", "mongodb://h/harwick"}});
  EXPECT_EQ(Install.Read("VeltorSvc.ini"), "; the example\n[Dashboard]\nUri=mongodb://h/harwick\n");
}

// A refused value fails the whole install before anything is written, and
// says which value and why.
TEST_F(InstallValuesTest, ARefusedValueWritesNothing) {
  const struct {
    const char* Property;
    std::string Value;
    const char* Why;
  } Cases[] = {
      {"ACTIONS_ALLOWED", "ExecSQL, Everything", "no remote action is called Everything"},
      {"DASHBOARD_URI", "mongodb://veltor:pw@h/harwick", "it holds a password"},
      {"DASHBOARD_URI", "mongodb://veltor:pw@h1,h2/harwick?x=@", "it holds a password"},
      {"PUBLIC_IP_HOST", "ifconfig.me\r\n[Dashboard]", "a line break"},
      {"STORE_PASSWORD", "", "an empty password"},
      {"REPORTS_PASSWORD", std::string(5000, 'x'), "more than 4096 bytes"},
      {"DASHBOARD_URL", "mongodb://h/", "no such install value"},
  };
  Install.Write("VeltorSvc.ini", "[Dashboard]\nUri=mongodb://old/harwick\n");
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Property + std::string("=") + Case.Value.substr(0, 60));
    TGivenValues Given = {{"REPORTS_PASSWORD", "rep"}, {"PATH_TABLE_FOLDER", "/srv/new/"}};
    Given[Case.Property] = Case.Value;
    try {
      install::ApplyInstallValues(Install.Path(), Given);
      ADD_FAILURE() << "not refused";
    } catch (const std::runtime_error& E) {
      EXPECT_EQ(std::string(E.what()).rfind(std::string(Case.Property) + " is refused: ", 0), 0u)
          << E.what();
      EXPECT_NE(std::string(E.what()).find(Case.Why), std::string::npos) << E.what();
    }
    EXPECT_EQ(Install.Read("VeltorSvc.ini"), "[Dashboard]\nUri=mongodb://old/harwick\n");
    EXPECT_FALSE(std::filesystem::exists(Install / "credentials"));
  }
  // A user name alone, or an '@' past the hosts, is no password.
  EXPECT_NO_THROW(install::CheckInstallValues(
      {{"DASHBOARD_URI", "mongodb://veltor@h1:27017,h2/harwick?authSource=a:b@c"}}));
}

// The Debian package's environment: a variable set, even to nothing, is a
// value given; one not set is none.
TEST_F(InstallValuesTest, TheEnvironmentGivesTheVariablesThatAreSet) {
  static const std::map<std::string, const char*> Environment = {
      {"VELTOR_DASHBOARD_URI", "mongodb://h/harwick"},
      {"VELTOR_ACTIONS_ALLOWED", ""},
      {"VELTOR_STORE_PASSWORD", "s"},
      {"DASHBOARD_URI", "not ours"},
  };
  const auto Given = install::ValuesFromEnvironment([](const char* AName) -> const char* {
    const auto Found = Environment.find(AName);
    return Found == Environment.end() ? nullptr : Found->second;
  });
  EXPECT_EQ(Given, (TGivenValues{{"DASHBOARD_URI", "mongodb://h/harwick"},
                                 {"ACTIONS_ALLOWED", ""},
                                 {"STORE_PASSWORD", "s"}}));
}

// An uninstall asked to remove the store's data takes what the program
// keeps, and the program folder once nothing else is in it.
TEST_F(InstallValuesTest, RemovingTheDataTakesWhatTheProgramKeepsAndNothingElse) {
  const testing_support::TTempFolder State;
  for (const char* Name : {"VeltorSvc.ini", "Ads.ini", "PendingAction.ini",
                           "PendingAction.ini.lock", "Install.id", "Ads.ini.tmp-1a2b"}) {
    Install.Write(Name, "x");
  }
  platform::WriteCredential(Install / "credentials", "dashboard-password", "pw");
  Install.Write("store-notes.txt", "the store's own");
  State.Write("Veltor.ini", "[Status]\n");

  install::RemoveStoreData(Install.Path(), State.Path());
  EXPECT_EQ(FilesIn(Install.Path()),
            (std::map<std::string, std::string>{
                {(Install / "store-notes.txt").string(), "the store's own"}}));
  EXPECT_FALSE(std::filesystem::exists(State.Path()));

  std::filesystem::remove(Install / "store-notes.txt");
  install::RemoveStoreData(Install.Path(), State.Path());
  EXPECT_FALSE(std::filesystem::exists(Install.Path()));

  // Credentials in a folder the settings name: the secrets go, what else
  // the folder holds stays.
  const testing_support::TTempFolder Elsewhere;
  std::filesystem::create_directories(Install.Path());
  Install.Write("VeltorSvc.ini", "[Settings]\nCredentialsFolder=" + Elsewhere.Path().string());
  for (const char* Name : {"dashboard-password", "store-password", "reports-password"}) {
    platform::WriteCredential(Elsewhere.Path(), Name, "pw");
  }
  Elsewhere.Write("dashboard-client.pem", "kept");
  install::RemoveStoreData(Install.Path(), State.Path());
  EXPECT_EQ(FilesIn(Elsewhere.Path()),
            (std::map<std::string, std::string>{
                {(Elsewhere / "dashboard-client.pem").string(), "kept"}}));
}

// The Windows package and the Debian package give every install value: a
// property carried to the installer's action, the secrets hidden from the
// log; the Debian package writes them with "/configure".
TEST_F(InstallValuesTest, ThePackagesGiveEveryValue) {
  const auto Package =
      testing_support::ReadFileText(VELTOR_SOURCE_DIR "/packaging/windows/VeltorSvc.wxs");
  const auto HiddenAt = Package.find("<Property Id=\"MsiHiddenProperties\" Value=\"");
  ASSERT_NE(HiddenAt, std::string::npos);
  const auto Hidden = Package.substr(HiddenAt, Package.find('"', HiddenAt + 44) - HiddenAt);
  for (const auto& Value : install::kInstallValues) {
    const std::string Property(Value.Property);
    SCOPED_TRACE(Property);
    EXPECT_NE(Package.find("Value=\"" + Property + "|[INSTALLFOLDER]|[" + Property + "]\""),
              std::string::npos);
    EXPECT_NE(Package.find(">" + Property + " AND NOT REMOVE~=\"ALL\"</Custom>"),
              std::string::npos);
    EXPECT_EQ(Hidden.find(Property) != std::string::npos, Value.Secret());
  }
  EXPECT_NE(testing_support::ReadFileText(VELTOR_SOURCE_DIR "/packaging/debian/postinst")
                .find("\n  /opt/veltor/VeltorSvc /configure "),
            std::string::npos);
}

}  // namespace
}  // namespace veltor
