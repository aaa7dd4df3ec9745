// The Windows installer (packaging/windows/VeltorSvc.wxs, built by
// scripts/package-windows.sh) under wine: silent install, repair and
// removal by msiexec in a prefix of its own.
//
// Runs when VELTOR_WINDOWS_BUILD names the Windows build folder and the
// installer exists: VELTOR_MSI names it, else the build's default
// (dist/VeltorSvc-<version>-x64.msi); skipped otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "support/Wine.h"

namespace veltor {
namespace {

using namespace std::chrono_literals;
using testing_support::TChildProcess;

using testing_support::kWine;
using testing_support::kWineServer;
constexpr const char* kServiceKey = "HKLM\\System\\CurrentControlSet\\Services\\VeltorService";
constexpr const char* kEventSourceKey =
    "HKLM\\System\\CurrentControlSet\\Services\\EventLog\\Application\\VeltorService";
constexpr const char* kProgram = "C:\\Program Files\\Veltor\\VeltorSvc.exe";

// The values of a key as "reg query" lists them ("    Name    REG_SZ    Value");
// none when the key does not exist.
std::map<std::string, std::string> RegistryValues(const std::string& AOutput) {
  std::map<std::string, std::string> Values;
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
    Values[Line.substr(4, NameEnd - 4)] = Line.substr(TypeEnd + 4);
  }
  return Values;
}

class WineInstallerTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* Build = std::getenv("VELTOR_WINDOWS_BUILD");
    if (!Build || !*Build) GTEST_SKIP() << "VELTOR_WINDOWS_BUILD is not set";
    const char* Msi = std::getenv("VELTOR_MSI");
#ifdef VELTOR_MSI
    if (!Msi || !*Msi) Msi = VELTOR_MSI;
#endif
    if (!Msi || !*Msi || !std::filesystem::exists(Msi)) {
      GTEST_SKIP() << "no installer: build it with scripts/package-windows.sh";
    }
    FBuild = Build;
    FMsi = std::filesystem::absolute(Msi);
    // A prefix of its own, booted twice as the service test does: the
    // first boot keeps wine's service manager busy for a long while.
    Run(kWine, {"wineboot", "--init"}, 300s);
    Run(kWineServer, {"-w"}, 120s);
    // A server that stays up across the wine commands, and the services
    // started by the installer with it.
    Run(kWineServer, {"-p"});
    Run(kWine, {"wineboot"}, 300s);
    FStarted = true;
  }

  void TearDown() override {
    if (FStarted) Run(kWineServer, {"-k"});
  }

  std::filesystem::path Install() const {
    return Temp / "prefix" / "drive_c" / "Program Files" / "Veltor";
  }

  int Run(const std::string& AProgram, const std::vector<std::string>& AArguments,
          std::chrono::seconds ATimeout = 120s, const std::string& ADebug = "-all") {
    const auto Output = Temp / ("run-" + std::to_string(FRuns++));
    std::filesystem::create_directories(Output);
    TChildProcess Process(AProgram, AArguments, Output,
                          {"WINEPREFIX=" + (Temp / "prefix").string(), "WINEDEBUG=" + ADebug});
    const auto Code = Process.Wait(ATimeout);
    FLastOutput = Process.Stdout() + Process.Stderr();
    return Code.value_or(-1);
  }

  // msiexec with AArguments on the installer, silent, with a verbose log
  // that FLastOutput holds afterwards.
  int Msiexec(const std::string& AAction, const std::vector<std::string>& AArguments = {}) {
    const auto Log = Temp / ("msiexec-" + std::to_string(FRuns) + ".log");
    std::vector<std::string> Arguments{"msiexec", AAction, WindowsPath(FMsi)};
    Arguments.insert(Arguments.end(), AArguments.begin(), AArguments.end());
    Arguments.insert(Arguments.end(), {"/qn", "/l*v", WindowsPath(Log)});
    const int Code = Run(kWine, Arguments, 300s);
    FLastOutput += testing_support::ReadFileText(Log);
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
    Run(kWine, {"reg", "query", kServiceKey});
    return RegistryValues(FLastOutput);
  }
  // The event source's values; empty when it is not registered.
  std::map<std::string, std::string> EventSourceValues() {
    Run(kWine, {"reg", "query", kEventSourceKey});
    return RegistryValues(FLastOutput);
  }

  // Whether wine's service manager lists the service as running.
  bool Running() {
    Run(kWine, {"net", "start"});
    return FLastOutput.find("    VeltorService") != std::string::npos;
  }

  testing_support::TTempFolder Temp;
  std::filesystem::path FBuild;
  std::filesystem::path FMsi;
  std::string FLastOutput;
  int FRuns = 0;
  bool FStarted = false;
};

// Into a prefix without settings: both programs, the service registered
// as "VeltorSvc /install" registers it but not started, and no settings
// file; removal takes all of it away again.
TEST_F(WineInstallerTest, InstallsTheProgramsAndTheServiceAsInstallDoesAndRemovesThem) {
  ASSERT_EQ(Msiexec("/i"), 0) << FLastOutput;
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
  EXPECT_FALSE(Running());

  ASSERT_EQ(Msiexec("/x"), 0) << FLastOutput;
  EXPECT_TRUE(ServiceValues().empty()) << FLastOutput;
  EXPECT_TRUE(EventSourceValues().empty()) << FLastOutput;
  EXPECT_FALSE(std::filesystem::exists(Install()));

  // The same program at the same place, registered by itself.
  std::filesystem::create_directories(Install());
  std::filesystem::copy_file(FBuild / "host" / "VeltorSvc.exe", Install() / "VeltorSvc.exe");
  // Its restarts after a failure are set: wine 8 takes the actions and
  // refuses the flag that counts a stop with an error as a failure, which
  // is logged as a warning, and the install completes all the same.
  ASSERT_EQ(Run(kWine, {kProgram, "/install", "/silent"}, 120s, "-all,warn+eventlog"), 0)
      << FLastOutput;
  EXPECT_NE(FLastOutput.find("Install: a stop with an error cannot be made to count as a failure"),
            std::string::npos)
      << FLastOutput;
  EXPECT_EQ(FLastOutput.find("the restart after a crash cannot be set"), std::string::npos)
      << FLastOutput;
  auto Registered = ServiceValues();
  EXPECT_EQ(EventSourceValues(), EventSource);
  ASSERT_EQ(Run(kWine, {kProgram, "/uninstall", "/silent"}), 0) << FLastOutput;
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

// Over the settings a store already has: started on install and on repair
// exactly when they name a dashboard server, as the program reads them;
// the settings and the credentials stay as they are through install,
// repair and removal.
TEST_F(WineInstallerTest, KeepsTheSettingsAndStartsTheServiceOnlyWhenTheyNameADashboard) {
  const auto Utf16 = [](std::string_view AText) {
    std::string Bytes = "\xFF\xFE";
    for (char C : AText) Bytes += {C, '\0'};
    return Bytes;
  };
  const struct {
    const char* Name;
    std::string Settings;
    bool Started;
  } Cases[] = {
      {"a dashboard",
       "[Options]\r\nUploadIntervalMinutes=1\r\n[Dashboard]\r\nUri=mongodb://127.0.0.1:1/\r\n",
       true},
      {"names case-blind, blanks around", "[ dashboard ]\n  URI = mongodb://127.0.0.1:1/\n", true},
      {"UTF-16", Utf16("[Dashboard]\r\nUri=mongodb://127.0.0.1:1/\r\n"), true},
      {"UTF-8 with its mark", "\xEF\xBB\xBF[Dashboard]\r\nUri=mongodb://127.0.0.1:1/\r\n", true},
      {"an empty Uri", "[Dashboard]\r\nUri=  \r\n", false},
      {"a Uri commented out", "[Dashboard]\r\n;Uri=mongodb://127.0.0.1:1/\r\n", false},
      {"a Uri in another section", "[Options]\r\nUri=mongodb://127.0.0.1:1/\r\n", false},
      {"a Uri in a second Dashboard section, which the program does not read",
       "[Dashboard]\r\nUser=u\r\n[Dashboard]\r\nUri=mongodb://127.0.0.1:1/\r\n", false},
  };
  const std::string Credential = "protected bytes";
  std::filesystem::create_directories(Install() / "credentials");
  std::ofstream(Install() / "credentials" / "dashboard-password", std::ios::binary) << Credential;
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::ofstream(Install() / "VeltorSvc.ini", std::ios::binary) << Case.Settings;

    ASSERT_EQ(Msiexec("/i"), 0) << FLastOutput;
    EXPECT_EQ(testing_support::ReadFileText(Install() / "VeltorSvc.ini"), Case.Settings);
    EXPECT_EQ(Running(), Case.Started) << FLastOutput;

    // A repair puts every file in again, and stops and starts the service.
    ASSERT_EQ(Msiexec("/i", {"REINSTALL=ALL", "REINSTALLMODE=vamus"}), 0) << FLastOutput;
    EXPECT_EQ(testing_support::ReadFileText(Install() / "VeltorSvc.ini"), Case.Settings);
    EXPECT_EQ(Running(), Case.Started) << FLastOutput;

    ASSERT_EQ(Msiexec("/x"), 0) << FLastOutput;
    EXPECT_FALSE(Running());
    EXPECT_TRUE(ServiceValues().empty()) << FLastOutput;
    EXPECT_FALSE(std::filesystem::exists(Install() / "VeltorSvc.exe"));
    EXPECT_FALSE(std::filesystem::exists(Install() / "VeltorCredential.exe"));
    EXPECT_EQ(testing_support::ReadFileText(Install() / "VeltorSvc.ini"), Case.Settings);
  }
  EXPECT_EQ(testing_support::ReadFileText(Install() / "credentials" / "dashboard-password"),
            Credential);
}

}  // namespace
}  // namespace veltor
