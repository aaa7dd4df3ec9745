// The Windows installer (packaging/windows/VeltorSvc.wxs, built by
// scripts/package-windows.sh) under wine: silent installs with install
// values, installs again, repairs and upgrades over a running service,
// and removals, by msiexec in a prefix of its own.
//
// Runs when VELTOR_WINDOWS_BUILD names the Windows build folder and the
// installer exists: VELTOR_MSI names it, else the build's default
// (dist/VeltorSvc-<version>-x64.msi); skipped otherwise.
//
// Wine's installer differs from Windows' where these tests cannot follow
// it: it logs every property, hidden or not (the package's hiding is
// checked in its tables instead), it reads no doubled quote in a property
// on the command line, and its "net" exits 0 for a service that runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "support/ChildProcess.h"
#include "support/DashboardAdmin.h"
#include "support/FerretDb.h"
#include "support/StoreDocument.h"
#include "support/StoreFiles.h"
#include "support/TempFolder.h"
#include "support/Wine.h"

namespace veltor {
namespace {

using namespace std::chrono_literals;
using testing_support::TChildProcess;

using testing_support::kWine;
using testing_support::WaitUntil;
constexpr const char* kServiceKey = "HKLM\\System\\CurrentControlSet\\Services\\VeltorService";
constexpr const char* kEventSourceKey =
    "HKLM\\System\\CurrentControlSet\\Services\\EventLog\\Application\\VeltorService";
constexpr const char* kProgram = "C:\\Program Files\\Veltor\\VeltorSvc.exe";

// The values of a key as "reg query" lists them ("    Name    REG_SZ    Value"),
// in their order; none when the key does not exist.
std::vector<std::pair<std::string, std::string>> RegistryValueList(const std::string& AOutput) {
  std::vector<std::pair<std::string, std::string>> Values;
  std::size_t Start = 0;
  while (Start < AOutput.size()) {
    auto End = AOutput.find('\n', Start);
    if (End == std::string::npos) End = AOutput.size();
    std::string Line = AOutput.substr(Start, End - Start);
    Start = End + 1;
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (!Line.starts_with("    ")) continue;
    const auto NameEnd = Line.find("    ", 4);
    const auto TypeEnd = Line.find("    ", NameEnd + 4);
    if (NameEnd == std::string::npos || TypeEnd == std::string::npos) continue;
    Values.emplace_back(Line.substr(4, NameEnd - 4), Line.substr(TypeEnd + 4));
  }
  return Values;
}

std::map<std::string, std::string> RegistryValues(const std::string& AOutput) {
  const auto Values = RegistryValueList(AOutput);
  return {Values.begin(), Values.end()};
}

class WineInstallerTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* Build = std::getenv("VELTOR_WINDOWS_BUILD");
    if (!Build || !*Build) GTEST_SKIP() << "VELTOR_WINDOWS_BUILD is not set";
    const char* Msi = std::getenv("VELTOR_MSI");
    if (!Msi || !*Msi) Msi = VELTOR_MSI;
    if (!Msi || !*Msi || !std::filesystem::exists(Msi)) {
      GTEST_SKIP() << "no installer: build it with scripts/package-windows.sh";
    }
    FBuild = Build;
    FMsi = std::filesystem::absolute(Msi);
    // A prefix of its own, booted as the service test's is: the services
    // that the installer starts run on until its server ends.
    Wine.emplace(Temp.Path());
    Wine->Boot();
  }

  std::filesystem::path Install() const { return Wine->DriveC() / "Program Files" / "Veltor"; }

  // msiexec with AArguments on the installer, silent, with a verbose log
  // that the prefix's last output holds afterwards.
  int Msiexec(const std::string& AAction, const std::vector<std::string>& AArguments = {}) {
    const auto Log = Temp / ("msiexec-" + std::to_string(Wine->Runs()) + ".log");
    std::vector<std::string> Arguments{"msiexec", AAction, WindowsPath(FMsi)};
    Arguments.insert(Arguments.end(), AArguments.begin(), AArguments.end());
    Arguments.insert(Arguments.end(), {"/qn", "/l*v", WindowsPath(Log)});
    const int Code = Wine->Run(kWine, Arguments, 300s);
    Wine->LastOutput() += testing_support::ReadFileText(Log);
    return Code;
  }

  // A Linux path as wine's programs see it, on drive Z:.
  static std::string WindowsPath(const std::filesystem::path& APath) {
    std::string Text = "Z:" + APath.string();
    for (char& C : Text) {
      if (C == '/') C = '\\';
    }
    return Text;
  }

  std::map<std::string, std::string> ServiceValues() {
    Wine->Run(kWine, {"reg", "query", kServiceKey});
    return RegistryValues(Wine->LastOutput());
  }
  // The event source's values; empty when it is not registered.
  std::map<std::string, std::string> EventSourceValues() {
    Wine->Run(kWine, {"reg", "query", kEventSourceKey});
    return RegistryValues(Wine->LastOutput());
  }

  // The versions of VeltorSvc that Programs and Features lists.
  std::vector<std::string> InstalledVersions() {
    Wine->Run(kWine, {"reg", "query",
                      "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "/s"});
    std::vector<std::string> Versions;
    std::string Name;
    for (const auto& [Key, Value] : RegistryValueList(Wine->LastOutput())) {
      if (Key == "DisplayName") Name = Value;
      if (Key == "DisplayVersion" && Name == "VeltorSvc") Versions.push_back(Value);
    }
    return Versions;
  }

  // An installer of another version, or a rebuild of this one, from the
  // same programs, made by the packaging script into a folder of its own.
  std::filesystem::path BuildInstaller(const std::string& AVersion, const std::string& AFolder) {
    const auto Dist = Temp / AFolder;
    std::filesystem::create_directories(Temp / ("package-" + AFolder));
    TChildProcess Script("/bin/bash", {VELTOR_SOURCE_DIR "/scripts/package-windows.sh"},
                         Temp / ("package-" + AFolder),
                         {"VELTOR_WINDOWS_BUILD=" + FBuild.string(),
                          "VELTOR_PACKAGE_VERSION=" + AVersion, "VELTOR_DIST=" + Dist.string()});
    const auto Code = Script.Wait(120s);
    EXPECT_EQ(Code.value_or(-1), 0) << Script.Stdout() << Script.Stderr();
    return Dist / ("VeltorSvc-" + AVersion + "-x64.msi");
  }

  // Every file of the store's data (settings, Ads.ini, credentials, action
  // record, install id, and with AWithMirror the mirror), by path, with its
  // bytes.
  std::map<std::string, std::string> StoreData(bool AWithMirror = true) {
    std::map<std::string, std::string> Files;
    for (const auto& Folder : {Install(), AWithMirror ? Wine->MirrorFolder() : Install()}) {
      if (!std::filesystem::exists(Folder)) continue;
      for (const auto& Entry : std::filesystem::recursive_directory_iterator(Folder)) {
        const auto Extension = Entry.path().extension();
        if (Entry.is_regular_file() && Extension != ".exe" && Extension != ".example") {
          Files[Entry.path().string()] = testing_support::ReadFileText(Entry.path());
        }
      }
    }
    return Files;
  }

  testing_support::TTempFolder Temp;
  // Ended before the folder.
  std::optional<testing_support::TWinePrefix> Wine;
  std::filesystem::path FBuild;
  std::filesystem::path FMsi;
};

// Into a prefix without settings: both programs, the service registered
// as "VeltorSvc /install" registers it and started (it waits for a
// dashboard), and no settings file; removal takes all of it away again.
TEST_F(WineInstallerTest, InstallsTheProgramsAndTheServiceAsInstallDoesAndRemovesThem) {
  ASSERT_EQ(Msiexec("/i"), 0) << Wine->LastOutput();
  for (const char* Program : {"VeltorSvc.exe", "VeltorCredential.exe"}) {
    // Compared as a whole: a line diff of two programs would take the machine's memory.
    EXPECT_TRUE(testing_support::ReadFileText(Install() / Program) ==
                testing_support::ReadFileText(FBuild / "host" / Program))
        << Program << " is not the one built in " << FBuild.string()
        << " (an installer built before the program?)";
  }
  EXPECT_FALSE(std::filesystem::exists(Install() / "VeltorSvc.ini"));
  EXPECT_NE(testing_support::ReadFileText(Install() / "VeltorSvc.ini.example").find("?tls=true"),
            std::string::npos);
  const auto Installed = ServiceValues();
  const std::map<std::string, std::string> EventSource = {{"EventMessageFile", kProgram},
                                                          {"TypesSupported", "0x7"}};
  EXPECT_EQ(EventSourceValues(), EventSource);
  EXPECT_FALSE(std::filesystem::exists(Install() / "VeltorSetup.dll"));  // the package's own
  EXPECT_TRUE(Wine->ServiceRunning());

  ASSERT_EQ(Msiexec("/x"), 0) << Wine->LastOutput();
  EXPECT_FALSE(Wine->ServiceRunning());
  EXPECT_TRUE(ServiceValues().empty()) << Wine->LastOutput();
  EXPECT_TRUE(EventSourceValues().empty()) << Wine->LastOutput();
  EXPECT_FALSE(std::filesystem::exists(Install()));

  // The same program at the same place, registered by itself.
  std::filesystem::create_directories(Install());
  std::filesystem::copy_file(FBuild / "host" / "VeltorSvc.exe", Install() / "VeltorSvc.exe");
  // Its restarts after a failure are set: wine 8 takes the actions and
  // refuses the flag that counts a stop with an error as a failure, which
  // is logged as a warning, and the install completes all the same.
  ASSERT_EQ(Wine->Run(kWine, {kProgram, "/install", "/silent"}, 120s, "-all,warn+eventlog"), 0)
      << Wine->LastOutput();
  EXPECT_NE(
      Wine->LastOutput().find("Install: a stop with an error cannot be made to count as a failure"),
      std::string::npos)
      << Wine->LastOutput();
  EXPECT_EQ(Wine->LastOutput().find("the restart after a crash cannot be set"), std::string::npos)
      << Wine->LastOutput();
  auto Registered = ServiceValues();
  EXPECT_EQ(EventSourceValues(), EventSource);
  ASSERT_EQ(Wine->Run(kWine, {kProgram, "/uninstall", "/silent"}), 0) << Wine->LastOutput();
  EXPECT_TRUE(EventSourceValues().empty());

  // The program quotes a path with blanks; wine's installer does not
  // (Windows Installer does).
  const std::string Path = kProgram;
  EXPECT_EQ(Registered["ImagePath"], "\"" + Path + "\"");
  auto Image = Installed.find("ImagePath");
  ASSERT_NE(Image, Installed.end());
  EXPECT_TRUE(Image->second == Path || Image->second == "\"" + Path + "\"") << Image->second;
  Registered.erase("ImagePath");
  // The MSI leaves the restarts to the service's first start.
  Registered.erase("FailureActions");
  auto Others = Installed;
  Others.erase("ImagePath");
  EXPECT_EQ(Others, Registered);
  EXPECT_EQ(Others["Type"], "0x10");  // its own process
  EXPECT_EQ(Others["Start"], "0x2");  // with the system
  EXPECT_EQ(Others["ErrorControl"], "0x1");
  EXPECT_EQ(Others["DisplayName"], "VeltorService");
  EXPECT_EQ(Others["Description"],
            "Store status agent: reports this store's status to the dashboard and runs the "
            "dashboard's remote actions");
}

// A fleet's silent install with install values, over the settings file a
// configuration tool pushed (comments, CRLF): each value on its key's line,
// every other byte kept, the secrets protected as the credential tool
// protects them, the service running and its first cycle filling the
// store's document. Installed again and repaired with the service running:
// both succeed and change nothing. The removal keeps the store's data.
TEST_F(WineInstallerTest, InstallsWithValuesThenAgainAndRepairedChangingNothing) {
  testing_support::TFerretDb Server;
  // A dashboard account of the fleet's own, with a password that a command
  // line carries as it is.
  const std::string Password = "Fleet-pass&1;x";
  {
    const dashboard::TClient Admin = testing_support::DashboardAdmin(Server.Port());
    dashboard::TLocalBson Command;
    BSON_APPEND_UTF8(Command.Get(), "createUser", "fleet");
    BSON_APPEND_UTF8(Command.Get(), "pwd", Password.c_str());
    bson_t Roles;
    BSON_APPEND_ARRAY_BEGIN(Command.Get(), "roles", &Roles);
    bson_append_array_end(Command.Get(), &Roles);
    bson_error_t Error;
    ASSERT_TRUE(mongoc_client_command_simple(Admin.get(), "harwick", Command.Get(), nullptr,
                                             nullptr, &Error))
        << Error.message;
  }
  const std::string Uri = "mongodb://fleet@127.0.0.1:" + std::to_string(Server.Port()) + "/harwick";

  const auto Store = Wine->DriveC() / "store";
  const auto Dictionary = testing_support::CreateStoreDictionary(Store);
  testing_support::RunSql(Dictionary,
                          "INSERT INTO FsData (EnterpriseID, StoreID) VALUES ('E-1', 'S-1')");
  std::filesystem::create_directories(Install());
  const std::string AdsIni = "[Databases]\r\nZelkWin3DD=C:\\store\\ZelkWin3DD.add;D\r\n";
  std::ofstream(Install() / "Ads.ini", std::ios::binary) << AdsIni;
  const std::string Pushed =
      "; Pushed by the chain's configuration tool: do not edit by hand.\r\n"
      "[Options]\r\n"
      "; one minute, and no spread, for the test\r\n"
      "UploadIntervalMinutes=1\r\n"
      "StartSpreadSeconds=0\r\n"
      "\r\n"
      "[Settings]\r\n"
      "ZelkUpgradePath=C:\\none\\\r\n"
      "; the public address service of the test: none\r\n";
  std::ofstream(Install() / "VeltorSvc.ini", std::ios::binary) << Pushed;

  ASSERT_EQ(Msiexec("/i", {"DASHBOARD_URI=" + Uri, "ACTIONS_ALLOWED=GetDataValue",
                           "PUBLIC_IP_HOST=127.0.0.1:1", "DASHBOARD_PASSWORD=" + Password,
                           "STORE_PASSWORD=0123456789X", "REPORTS_PASSWORD=Abcde123"}),
            0)
      << Wine->LastOutput();
  // Protected, not in the clear; what the installer's actions logged names
  // each credential, never its value.
  for (const auto& [Name, Secret] : {std::pair{"dashboard-password", Password},
                                     std::pair{"store-password", std::string("0123456789X")},
                                     std::pair{"reports-password", std::string("Abcde123")}}) {
    const auto Bytes = testing_support::ReadFileText(Install() / "credentials" / Name);
    EXPECT_FALSE(Bytes.empty()) << Name;
    EXPECT_EQ(Bytes.find(Secret), std::string::npos) << Name;
    EXPECT_NE(Wine->LastOutput().find(
                  std::string("the credential C:\\Program Files\\Veltor\\credentials\\") + Name +
                  " written"),
              std::string::npos)
        << Wine->LastOutput();
  }
  for (auto At = Wine->LastOutput().find("VeltorSvc: "); At != std::string::npos;
       At = Wine->LastOutput().find("VeltorSvc: ", At + 1)) {
    const auto Line = Wine->LastOutput().substr(At, Wine->LastOutput().find('\n', At) - At);
    EXPECT_EQ(Line.find(Password), std::string::npos) << Line;
  }
  // Started by the installer; the first cycle signs in with the written
  // password and fills the store's document.
  EXPECT_TRUE(Wine->ServiceRunning());
  EXPECT_TRUE(WaitUntil(
      [&] {
        return testing_support::StoreDocument(Server.Port(), "E-1", "S-1").count("Modified") != 0;
      },
      90s));
  // Each value on its key's line, every other byte as pushed.
  EXPECT_EQ(testing_support::ReadFileText(Install() / "VeltorSvc.ini"),
            "; Pushed by the chain's configuration tool: do not edit by hand.\r\n"
            "[Options]\r\n"
            "; one minute, and no spread, for the test\r\n"
            "UploadIntervalMinutes=1\r\n"
            "StartSpreadSeconds=0\r\n"
            "\r\n"
            "[Settings]\r\n"
            "ZelkUpgradePath=C:\\none\\\r\n"
            "PublicIPHost=127.0.0.1:1\r\n"
            "; the public address service of the test: none\r\n"
            "\r\n"
            "[Dashboard]\r\n"
            "Uri=" +
                Uri +
                "\r\n"
                "\r\n"
                "[Actions]\r\n"
                "Allowed=GetDataValue\r\n"
                // The service's own write, as it keeps every other byte too.
                "\r\n"
                "[Status]\r\n"
                "EnterpriseID=E-1\r\n"
                "StoreID=S-1\r\n");

  // The mirror follows each cycle: what is kept here is the install folder's.
  const auto Data = StoreData(false);
  ASSERT_EQ(Msiexec("/i"), 0) << Wine->LastOutput();
  EXPECT_EQ(StoreData(false), Data);
  EXPECT_TRUE(Wine->ServiceRunning());
  // A repair stops the service, puts every file in again and starts it.
  ASSERT_EQ(Msiexec("/i", {"REINSTALL=ALL", "REINSTALLMODE=vamus"}), 0) << Wine->LastOutput();
  EXPECT_EQ(StoreData(false), Data);
  EXPECT_TRUE(Wine->ServiceRunning());
  EXPECT_EQ(InstalledVersions().size(), 1u);

  ASSERT_EQ(Msiexec("/x"), 0) << Wine->LastOutput();
  EXPECT_FALSE(Wine->ServiceRunning());
  EXPECT_TRUE(ServiceValues().empty()) << Wine->LastOutput();
  EXPECT_FALSE(std::filesystem::exists(Install() / "VeltorSvc.exe"));
  EXPECT_EQ(StoreData(false), Data);
}

// An upgrade from an earlier version and a rebuild of the same version
// both replace what is installed, leave one product and the service
// running, and keep the store's data; a refused value fails the install
// before it changes anything, and a value that cannot be written fails it
// with the reason; an uninstall with REMOVE_DATA=1 takes the store's data
// too.
TEST_F(WineInstallerTest, UpgradesKeepEverythingAndRemoveDataRemovesIt) {
  const auto Earlier = BuildInstaller("1.39", "earlier");
  const auto Rebuilt = BuildInstaller(PROJECT_VERSION_TEXT, "rebuilt");
  const auto Current = FMsi;

  FMsi = Earlier;
  ASSERT_EQ(Msiexec("/i", {"DASHBOARD_URI=mongodb://veltor@127.0.0.1:1/harwick",
                           "DASHBOARD_PASSWORD=secret-1"}),
            0)
      << Wine->LastOutput();
  EXPECT_EQ(InstalledVersions(), std::vector<std::string>{"1.39"});
  // What the service keeps of its store beside the settings.
  std::ofstream(Install() / "Ads.ini", std::ios::binary) << "[Databases]\r\n";
  std::ofstream(Install() / "PendingAction.ini", std::ios::binary) << "[Pending]\r\n";
  std::ofstream(Install() / "Install.id", std::ios::binary) << "host/1234";
  std::filesystem::create_directories(Wine->MirrorFolder());
  std::ofstream(Wine->MirrorFolder() / "Veltor.ini", std::ios::binary) << "[Status]\r\n";
  const auto Data = StoreData();
  ASSERT_EQ(Data.size(), 6u);  // settings, Ads.ini, record, id, credential, mirror

  for (const auto& [Name, Package] :
       {std::pair{"the upgrade", Current}, std::pair{"the rebuild", Rebuilt}}) {
    SCOPED_TRACE(Name);
    FMsi = Package;
    ASSERT_EQ(Msiexec("/i"), 0) << Wine->LastOutput();
    EXPECT_EQ(InstalledVersions(), std::vector<std::string>{PROJECT_VERSION_TEXT});
    EXPECT_EQ(StoreData(), Data);
    EXPECT_TRUE(Wine->ServiceRunning());
  }

  // A typo in a fleet's command line: the install fails with the reason,
  // and nothing changed.
  EXPECT_NE(Msiexec("/i", {"ACTIONS_ALLOWED=Everything", "DASHBOARD_URI=mongodb://other/"}), 0);
  EXPECT_NE(
      Wine->LastOutput().find("VeltorSvc: ACTIONS_ALLOWED is refused: no remote action is called "
                              "Everything"),
      std::string::npos)
      << Wine->LastOutput();
  EXPECT_EQ(StoreData(), Data);
  EXPECT_TRUE(Wine->ServiceRunning());

  ASSERT_EQ(Msiexec("/x", {"REMOVE_DATA=1"}), 0) << Wine->LastOutput();
  EXPECT_TRUE(InstalledVersions().empty());
  EXPECT_FALSE(std::filesystem::exists(Install()));
  EXPECT_FALSE(std::filesystem::exists(Wine->MirrorFolder()));

  // A value that cannot be written (a folder where the settings file would
  // be) fails the install with the reason, and nothing stays installed.
  // (An upgrade failing so rolls back the earlier version's removal on
  // Windows, a repair leaves the product as it was; wine's installer
  // cannot show either.)
  std::filesystem::create_directories(Install() / "VeltorSvc.ini");
  EXPECT_NE(Msiexec("/i", {"PUBLIC_IP_HOST=ifconfig.me"}), 0);
  EXPECT_NE(Wine->LastOutput().find("VeltorSvc: Cannot read "), std::string::npos)
      << Wine->LastOutput();
  EXPECT_TRUE(InstalledVersions().empty());
  EXPECT_FALSE(Wine->ServiceRunning());
  EXPECT_FALSE(std::filesystem::exists(Install() / "VeltorSvc.exe"));
}

}  // namespace
}  // namespace veltor
