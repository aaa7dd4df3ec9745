// The real program under the limits of its systemd unit, as far as a
// machine without systemd can set them: the unit's capability bounding set
// and no new privileges (setpriv), and its view of the file system in a
// mount namespace of its own (unshare): everything read-only but the paths
// the unit leaves writable, the paths it names read-only among them, and a
// private /tmp. Sibling programs run as another user. Only root can set
// this up; the tests skip for anyone else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "dashboard/hwMongo.h"
#include "platform/posix/SystemdUnit.h"
#include "support/BinaryInstall.h"
#include "support/ChildProcess.h"
#include "support/FerretDb.h"
#include "support/HttpServer.h"
#include "support/StoreDocument.h"
#include "support/StoreFiles.h"
#include "support/TempFolder.h"

namespace veltor {
namespace {

using namespace std::chrono_literals;
using testing_support::TChildProcess;

constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kUnshare = "/usr/bin/unshare";
constexpr const char* kNobody = "65534";

// Why the limits cannot be set here; empty when they can.
std::string WhyNotConfinable(const std::filesystem::path& AOutputFolder) {
  if (::geteuid() != 0) return "only root can set a unit's limits";
  for (const char* Tool : {kSetpriv, kUnshare}) {
    if (!std::filesystem::exists(Tool)) return std::string(Tool) + " is not installed";
  }
  TChildProcess Namespace(kUnshare, {"--mount", "true"}, AOutputFolder);
  if (Namespace.Wait() != 0) return "no mount namespace here: " + Namespace.Stderr();
  return {};
}

// What the unit gives the program, read from its text.
struct TUnitLimits {
  std::string BoundingSet = "-all";  // as setpriv takes it: "-all,+dac_override"
  std::vector<std::filesystem::path> Writable;
  std::vector<std::filesystem::path> ReadOnly;
};

TUnitLimits LimitsOf(const std::string& AUnit) {
  TUnitLimits Limits;
  std::istringstream Lines(AUnit);
  for (std::string Line; std::getline(Lines, Line);) {
    const auto Equals = Line.find('=');
    if (Equals == std::string::npos) continue;
    const std::string Key = Line.substr(0, Equals);
    std::string Value = Line.substr(Equals + 1);
    if (Key == "CapabilityBoundingSet") {
      std::istringstream Names(Value);
      for (std::string Name; Names >> Name;) {
        std::transform(Name.begin(), Name.end(), Name.begin(),
                       [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
        Limits.BoundingSet += ",+" + Name.substr(std::string_view("cap_").size());
      }
    } else if (Key == "ReadWritePaths" || Key == "ReadOnlyPaths") {
      // '-': systemd passes over a path that is not there.
      const bool Optional = Value.starts_with('-');
      if (Optional) Value.erase(0, 1);
      if (Optional && !std::filesystem::exists(Value)) continue;
      (Key == "ReadWritePaths" ? Limits.Writable : Limits.ReadOnly).emplace_back(Value);
    }
  }
  return Limits;
}

// The arguments of unshare that run AProgram with AArguments within
// ALimits, with AAlsoWritable writable too (the unit's state folder, and
// what an administrator adds).
std::vector<std::string> Confined(const TUnitLimits& ALimits,
                                  const std::vector<std::filesystem::path>& AAlsoWritable,
                                  const std::filesystem::path& AProgram,
                                  const std::vector<std::string>& AArguments) {
  const auto Quoted = [](const std::filesystem::path& APath) { return "'" + APath.string() + "'"; };
  // The mounts as they are, before the writable ones are added.
  std::string Script =
      "set -e\n"
      "mounts=$(awk '$5 !~ \"^/(proc|sys|dev)(/|$)\" { print $5 }' /proc/self/mountinfo)\n";
  for (const auto& Paths : {ALimits.Writable, AAlsoWritable}) {
    for (const auto& Path : Paths)
      Script += "mount --bind " + Quoted(Path) + " " + Quoted(Path) + "\n";
  }
  for (const auto& Path : ALimits.ReadOnly) {
    Script += "mount --bind " + Quoted(Path) + " " + Quoted(Path) + "\nmount -o remount,bind,ro " +
              Quoted(Path) + "\n";
  }
  Script +=
      "for m in $mounts; do mount -o remount,bind,ro \"$m\"; done\n"
      "mount -t tmpfs tmpfs /tmp\n"
      "exec " +
      std::string(kSetpriv) + " --bounding-set=" + ALimits.BoundingSet +
      " --inh-caps=-all --no-new-privs \"$@\"\n";
  std::vector<std::string> Arguments = {"--mount", "--propagation", "private", "/bin/sh",
                                        "-c",      Script,          "sh",      AProgram.string()};
  Arguments.insert(Arguments.end(), AArguments.begin(), AArguments.end());
  return Arguments;
}

// A process of another user whose first argument is AFirstArgument, once it
// runs under that argument.
std::unique_ptr<TChildProcess> StartAsNobody(const std::string& AFirstArgument,
                                             const std::filesystem::path& AOutputFolder,
                                             const std::vector<std::string>& AEnvironment = {}) {
  auto Child = std::make_unique<TChildProcess>(
      kSetpriv,
      std::vector<std::string>{std::string("--reuid=") + kNobody, std::string("--regid=") + kNobody,
                               "--clear-groups", "/bin/bash", "-c",
                               "exec -a '" + AFirstArgument + "' sleep 60"},
      AOutputFolder, AEnvironment);
  const auto Deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < Deadline) {
    std::ifstream CommandLine("/proc/" + std::to_string(Child->Pid()) + "/cmdline");
    std::string First;
    std::getline(CommandLine, First, '\0');
    if (First == AFirstArgument) return Child;
    std::this_thread::sleep_for(10ms);
  }
  throw std::runtime_error("the process of " + AFirstArgument + " did not start");
}

std::string ValueOf(const std::map<std::string, std::string>& ADocument, const std::string& AKey) {
  const auto Found = ADocument.find(AKey);
  return Found == ADocument.end() ? std::string() : Found->second;
}

// An install in the package's layout: the store's files belong to the
// point-of-sale account (here nobody) and only it may read them; the
// sibling programs' files sit in folders of their own.
class ConfinedServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(Temp / "out");
    if (const auto Why = WhyNotConfinable(Temp / "out"); !Why.empty()) GTEST_SKIP() << Why;
    Server = std::make_unique<testing_support::TFerretDb>();
    Echo = std::make_unique<testing_support::THttpServer>();
    Echo->Answer(200, "203.0.113.7");

    Install.emplace(
        Temp.Path(),
        testing_support::TBinaryInstallOptions{
            .Settings = {.Uri = Server->Uri(), .PublicIPHost = Echo->Host()}, .ZelkProgram = true});
    std::filesystem::create_directories(Install->DataHome());

    const std::string Samples = std::string(VELTOR_TEST_DATA_DIR) + "/pe/";
    std::filesystem::create_directories(Temp / "programs");
    std::filesystem::copy_file(Samples + "with-version.exe", Temp / "programs" / "LaneSend.exe");
    // A wine prefix of its own, as WINEPREFIX names it.
    std::filesystem::create_directories(Temp / "prefix" / "drive_c" / "Lane");
    std::filesystem::create_directories(Temp / "prefix" / "dosdevices");
    std::filesystem::create_directory_symlink("../drive_c", Temp / "prefix" / "dosdevices" / "c:");
    std::filesystem::copy_file(Samples + "with-version.exe",
                               Temp / "prefix" / "drive_c" / "Lane" / "LaneFetch.exe");
    OwnByNobody(Install->Dictionary().parent_path());
    for (const char* Folder : {"zelk", "programs", "prefix"}) OwnByNobody(Temp / Folder);
  }

  // The unit "/install" writes for the program in this install.
  TUnitLimits UnitLimits() const {
    const std::string Unit =
        platform::SystemdUnitText({"VeltorService", "VeltorService", Install->Program()});
    EXPECT_NE(Unit.find("\nNoNewPrivileges=yes\n"), std::string::npos) << Unit;
    return LimitsOf(Unit);
  }

  void OwnByNobody(const std::filesystem::path& AFolder) {
    TChildProcess Own(
        "/bin/sh",
        {"-c",
         "chown -R " + std::string(kNobody) + ":" + kNobody + " \"$0\" && chmod -R go-rwx \"$0\"",
         AFolder.string()},
        Temp / "out");
    ASSERT_EQ(Own.Wait(), 0) << Own.Stderr();
  }

  void Post(const char* AField, const char* AValue) {
    dashboard::TDashboardSettings Settings{Server->Uri(), Install->Credentials(),
                                           Temp / "admin.ini"};
    dashboard::ThwMongo Dashboard(Settings);
    Dashboard.DoConnect("harwick", "VeltorMain");
    Dashboard.MyValueSetGet("VeltorMain", "ENT-7", "STORE-12", AField, AValue);
  }

  struct TRun {
    std::optional<int> Code;
    std::string Err;
  };
  // One cycle ("/once"), within the unit's limits or without any. The
  // store's folder is writable within them, as an administrator adds it
  // for the remote actions; the data home stands for the state folder.
  TRun Once(bool AConfined) {
    std::unique_ptr<TChildProcess> Run;
    if (AConfined) {
      Run = std::make_unique<TChildProcess>(
          kUnshare,
          Confined(UnitLimits(), {Install->DataHome(), Install->Dictionary().parent_path()},
                   Install->Program(), {"/once"}),
          Temp / "out", Install->Environment());
    } else {
      Run = std::make_unique<TChildProcess>(Install->Program(), std::vector<std::string>{"/once"},
                                            Temp / "out", Install->Environment());
    }
    const auto Code = Run->Wait(60s);
    return {Code, Run->Stderr()};
  }

  std::map<std::string, std::string> Document() const {
    return testing_support::StoreDocument(Server->Port(), "ENT-7", "STORE-12");
  }

  // Outside /tmp, which the unit's view replaces with a private one.
  testing_support::TTempFolder Temp{"/var/tmp"};
  std::unique_ptr<testing_support::TFerretDb> Server;
  std::unique_ptr<testing_support::THttpServer> Echo;
  std::optional<testing_support::TBinaryInstall> Install;
};

// Every value, the remote action on the store's files, and every file the
// cycle saves, within the unit's limits.
TEST_F(ConfinedServiceTest, AWholeCycleRunsWithinTheUnitsLimits) {
  Post("action", "ExecSQL");
  Post("action_value", "Insert Into ModuleList Values ('Confined', 1)");
  const auto LaneSend =
      StartAsNobody((Temp / "programs" / "LaneSend.exe").string(), Temp / "programs");
  const auto Backup = StartAsNobody("HWBACKUP.EXE", Temp / "programs");

  const auto Run = Once(true);
  ASSERT_EQ(Run.Code, 0) << Run.Err;
  EXPECT_NE(Run.Err.find("Remote action ExecSQL ended after "), std::string::npos) << Run.Err;
  EXPECT_EQ(Run.Err.find("<3>"), std::string::npos) << Run.Err;  // no error entry

  const auto Document = this->Document();
  for (const auto& [Key, Text] : std::map<std::string, std::string>{
           {"HwBackup_Running", "True"},
           {"LaneSendVer", "1.40.65535.7"},
           {"Zelk01_ver", "1.40.65535.7"},
           {"public_ip", "203.0.113.7"},
           {"last_action", "ExecSQL"},
           {"action", ""},
       }) {
    EXPECT_EQ(ValueOf(Document, Key), Text) << Key;
  }
  EXPECT_EQ(Document.count("error"), 0u) << ValueOf(Document, "error");
  EXPECT_EQ(testing_support::CountRows(Install->Dictionary(),
                                       "SELECT count(*) FROM ModuleList WHERE List = 'Confined'"),
            1);
  EXPECT_NE(Install->Read("VeltorSvc.ini").find("EnterpriseID=ENT-7"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(*Install / "Install.id"));
  EXPECT_NE(testing_support::ReadFileText(Install->DataHome() / "Veltor" / "Veltor.ini")
                .find("LaneSendVer=1.40.65535.7"),
            std::string::npos);
}

// Another user's environment is closed to the unit: a program under wine in
// a prefix of its own has no path there. Its version keeps the value read
// last (here by a run without the unit's limits), and "error" names it.
TEST_F(ConfinedServiceTest, AVersionTheUnitCannotLocateKeepsTheValueReadLast) {
  const auto LaneFetch = StartAsNobody("C:\\Lane\\LaneFetch.exe", Temp / "programs",
                                       {"WINEPREFIX=" + (Temp / "prefix").string()});
  const std::string Error =
      "Error: LaneFetchVer: The system gives no executable path for LaneFetch.exe";
  struct TCase {
    bool Confined;
    int Code;
    const char* Version;
  };
  for (const TCase& Case :
       {TCase{true, 1, ""}, TCase{false, 0, "1.40.65535.7"}, TCase{true, 1, "1.40.65535.7"}}) {
    SCOPED_TRACE(Case.Confined ? "confined" : "unconfined");
    const auto Run = Once(Case.Confined);
    EXPECT_EQ(Run.Code, Case.Code) << Run.Err;
    const auto Document = this->Document();
    EXPECT_EQ(ValueOf(Document, "LaneFetchVer"), Case.Version);
    if (Case.Confined) {
      EXPECT_NE(ValueOf(Document, "error").find(Error), std::string::npos)
          << ValueOf(Document, "error");
      EXPECT_NE(Run.Err.find(Error.substr(std::string_view("Error: LaneFetchVer: ").size())),
                std::string::npos)
          << Run.Err;
    }
  }
}

// With CAP_SYS_PTRACE, root opens another user's memory for writing; with
// the unit's bounding set it cannot.
TEST(ConfinedProcessTest, AnotherUsersMemoryCannotBeOpenedForWriting) {
  const testing_support::TTempFolder Temp;
  if (const auto Why = WhyNotConfinable(Temp.Path()); !Why.empty()) GTEST_SKIP() << Why;
  const std::string Unit = platform::SystemdUnitText(
      {"VeltorService", "VeltorService", std::filesystem::path("/opt/veltor/VeltorSvc")});
  const auto Limits = LimitsOf(Unit);
  const auto Other = StartAsNobody("other-users-program", Temp.Path());
  const auto OpensMemory = [&](const std::string& ABoundingSet) {
    TChildProcess Open(kSetpriv,
                       {"--bounding-set=" + ABoundingSet, "--inh-caps=-all", "--no-new-privs",
                        "/bin/sh", "-c", "exec 3<>\"/proc/$0/mem\"", std::to_string(Other->Pid())},
                       Temp.Path());
    return Open.Wait() == 0;
  };
  if (!OpensMemory(Limits.BoundingSet + ",+sys_ptrace")) {
    GTEST_SKIP() << "this kernel refuses it even with CAP_SYS_PTRACE";
  }
  EXPECT_FALSE(OpensMemory(Limits.BoundingSet)) << Limits.BoundingSet;
}

}  // namespace
}  // namespace veltor
