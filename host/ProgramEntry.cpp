#include "ProgramEntry.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "ConfigurationCheck.h"
#include "InstallValues.h"
#include "SettingsWindow.h"
#include "VeltorService.h"
#include "collect/WiredCycle.h"
#include "dashboard/hwMongo.h"
#include "platform/Credentials.h"
#include "platform/Desktop.h"
#include "platform/EventLog.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/Network.h"
#include "platform/Processes.h"
#include "platform/ServiceHost.h"
#include "platform/Stop.h"
#include "platform/StoreClient.h"
#include "platform/Text.h"

namespace veltor {

namespace {

constexpr const char* kInstalledText = "Service installed successfully";
constexpr const char* kUninstalledText = "Service uninstalled successfully";
// An event log that counts its errors and warnings, so that a one-shot run
// can tell whether anything went wrong; information entries (the record of
// a remote action that ran) are no sign of trouble.
class TCountingEventLog final : public platform::IEventLog {
 public:
  explicit TCountingEventLog(std::unique_ptr<platform::IEventLog> ALog) : FLog(std::move(ALog)) {}
  void Write(platform::TEventType AType, std::uint16_t ACategory, std::uint32_t AEventId,
             std::string_view AText) override {
    if (AType != platform::TEventType::Information) ++FCount;
    FLog->Write(AType, ACategory, AEventId, AText);
  }
  int Count() const { return FCount; }

 private:
  std::unique_ptr<platform::IEventLog> FLog;
  std::atomic<int> FCount = 0;
};

// A folder of the check's own in the temp folder, removed however the check
// ends.
class TScratchFolder {
 public:
  TScratchFolder() {
    std::random_device Random;
    for (int Try = 0;; ++Try) {
      FPath = std::filesystem::temp_directory_path() /
              ("veltor-check-" + std::to_string(Random()) + std::to_string(Random()));
      if (std::filesystem::create_directory(FPath)) break;
      if (Try == 10) throw std::runtime_error("cannot make a folder in " + FPath.string());
    }
  }
  ~TScratchFolder() {
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

// Repairs the database entries of "Ads.ini" without loading the settings:
// only the store database's settings are read from the settings file.
int RunCheckPath(TVeltorService& AService) {
  try {
    const auto Settings = platform::TIniFile::Load(AService.SettingsFilePath());
    AService.ConfigureStoreDatabase(AService.ReadStoreSettings(Settings));
    AService.CheckAdsIniPath();
    return 0;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "VeltorSvc: the database path check failed: %s\n", E.what());
    return 1;
  }
}

}  // namespace

namespace {

// The switch name of AArgument ("/Once", "-once", "--once" give "Once"); none
// for an argument that is not written as a switch.
std::optional<std::string_view> SwitchName(std::string_view AArgument) {
  if (AArgument.starts_with("--")) return AArgument.substr(2);
  if (AArgument.starts_with("/") || AArgument.starts_with("-")) return AArgument.substr(1);
  return std::nullopt;
}

}  // namespace

bool FindCmdLineSwitch(const std::vector<std::string>& AArguments, std::string_view ASwitch) {
  for (const std::string& Argument : AArguments) {
    const auto Name = SwitchName(Argument);
    if (Name && SameText(*Name, ASwitch)) return true;
  }
  return false;
}

std::string InstallFailedText(std::string_view ADisplayName, std::string_view AReason) {
  return "Service " + Quoted(ADisplayName) + " failed to install with error: " + Quoted(AReason);
}

std::string UninstallFailedText(std::string_view ADisplayName, std::string_view AReason) {
  return "Service " + Quoted(ADisplayName) + " failed to uninstall with error: " + Quoted(AReason);
}

namespace {

// The parts every mode but the simplest runs on: the platform's, the loop
// (the desktop's window loop, or one of the service's own), the event logs
// and the three modules, built in this order in every mode.
class TProgramRun {
 public:
  explicit TProgramRun(const std::vector<std::string>& AArguments) : Arguments(AArguments) {}

  // The platform's parts, made at the first call.
  void OpenPlatform() {
    if (StoreClient) return;
    StoreClient = platform::CreateStoreClient(ProgramPath.parent_path());
    Network = platform::CreateNetwork();
    Http = platform::CreateHttpClient();
    Processes = platform::CreateProcesses();
  }

  // The modules on ADesktop's loop, or on a loop of their own.
  void OpenModules(std::unique_ptr<platform::IDesktop> ADesktop, bool ACheckPathRun) {
    OpenPlatform();
    Desktop = std::move(ADesktop);
    ServiceLog.emplace(platform::OpenEventLogSource(kServiceName));
    ProgramLog.emplace(platform::OpenEventLogSource(ProgramPath.filename().string()));
    if (!Desktop) ServiceLoop = platform::CreateEventLoop();
    platform::IEventLoop& Loop = Desktop ? Desktop->Loop() : *ServiceLoop;
    // Failures that escape a timer handler go to a source named after the
    // program file, or into an error box on the desktop.
    Loop.SetErrorHandler([this](std::exception_ptr AFailure) {
      if (platform::IsServiceStopping(AFailure)) return;  // the stop that cut it is no failure
      if (Desktop) {
        Desktop->ShowError(platform::DescribeFailure(AFailure));
      } else {
        platform::LogFailure(*ProgramLog, platform::TEventId::Action, "", AFailure);
      }
    });
    Service = std::make_unique<TVeltorService>(TServiceEnvironment{
        Loop, *ServiceLog, ProgramPath, *StoreClient, *Network, *Http, *Processes, ACheckPathRun});
    frmVeltor = std::make_unique<TfrmVeltor>(*Service, Desktop.get(), Arguments);
  }

  platform::IEventLoop& Loop() { return Desktop ? Desktop->Loop() : *ServiceLoop; }

  const std::vector<std::string>& Arguments;
  const std::filesystem::path ProgramPath = platform::ProgramPath();
  std::unique_ptr<platform::IStoreClient> StoreClient;
  std::unique_ptr<platform::INetwork> Network;
  std::unique_ptr<platform::IHttpClient> Http;
  std::unique_ptr<platform::IProcesses> Processes;
  std::unique_ptr<platform::IDesktop> Desktop;
  std::unique_ptr<platform::IEventLoop> ServiceLoop;
  std::optional<TCountingEventLog> ServiceLog;
  std::optional<TCountingEventLog> ProgramLog;
  std::unique_ptr<TVeltorService> Service;
  std::unique_ptr<TfrmVeltor> frmVeltor;
};

int RunHelp(TProgramRun&);

int RunVersion(TProgramRun&) {
  std::printf("VeltorSvc %s\n", kServiceVersion);
  return 0;
}

// A module of its own, whose log entries the check reports: nothing
// reaches the journal or the event log.
//
// The first start derives what "Ads.ini" lacks (from the point-of-sale path
// table) and repairs a mapped drive in it; the check does the same in a
// scratch copy, and reaches the store through that copy, so that it passes
// when the first start would work and fails on what it would fail on.
int RunCheck(TProgramRun& ARun) {
  ARun.OpenPlatform();
  const TScratchFolder Scratch;
  std::error_code Missing;
  std::filesystem::copy_file(ARun.ProgramPath.parent_path() / storedb::kAdsIniFile,
                             Scratch.Path() / storedb::kAdsIniFile, Missing);
  auto ScratchStore = platform::CreateStoreClient(Scratch.Path());
  auto CheckLoop = platform::CreateEventLoop();
  TCheckEventLog CheckLog;
  TServiceEnvironment Environment{*CheckLoop,    CheckLog,   ARun.ProgramPath, *ScratchStore,
                                  *ARun.Network, *ARun.Http, *ARun.Processes};
  Environment.AdsIniFolder = Scratch.Path();
  TVeltorService Checked(Environment);
  return RunConfigurationCheck(Checked, CheckLog, *ARun.Http, Scratch.Path(), stdout);
}

// Needs no window, and works without a display.
int RunCheckPathMode(TProgramRun& ARun) {
  ARun.OpenModules(nullptr, true);
  return RunCheckPath(*ARun.Service);
}

// The settings window, until it is closed (after a running cycle).
int RunDesktop(TProgramRun& ARun) {
  std::string WhyNot;
  auto Desktop = platform::OpenDesktop(kApplicationTitle, WhyNot);
  if (!Desktop) {
    std::fprintf(stderr, "VeltorSvc: the settings window cannot open: %s\n", WhyNot.c_str());
    return 1;
  }
  ARun.OpenModules(std::move(Desktop), false);
  ARun.frmVeltor->Run();
  return 0;
}

// Installing or removing: the outcome in a message, none on success with
// "/silent".
int ChangeService(TProgramRun& ARun, void (*AChange)(const platform::TServiceProperties&),
                  std::string (*AFailedText)(std::string_view, std::string_view),
                  const char* ADoneText) {
  ARun.OpenModules(nullptr, false);
  try {
    AChange({kServiceName, kServiceDisplayName, ARun.ProgramPath});
  } catch (const std::exception& E) {
    platform::ShowOutcome(true, AFailedText(kServiceDisplayName, E.what()));
    return 1;
  }
  if (!FindCmdLineSwitch(ARun.Arguments, "silent")) platform::ShowOutcome(false, ADoneText);
  return 0;
}

int RunInstall(TProgramRun& ARun) {
  return ChangeService(ARun, platform::InstallService, InstallFailedText, kInstalledText);
}

int RunUninstall(TProgramRun& ARun) {
  return ChangeService(ARun, platform::UninstallService, UninstallFailedText, kUninstalledText);
}

// One cycle now; the values it saved as key=value lines.
int RunOnce(TProgramRun& ARun) {
  ARun.OpenModules(nullptr, false);
  try {
    ARun.Service->RunOneCycle();
  } catch (...) {
    platform::LogFailure(*ARun.ProgramLog, platform::TEventId::Action, "",
                         std::current_exception());
  }
  for (const auto& [Key, Value] : ARun.Service->CurrentValues()) {
    std::printf("%s=%s\n", OneLine(Key).c_str(), OneLine(Value).c_str());
  }
  return ARun.ServiceLog->Count() + ARun.ProgramLog->Count() == 0 ? 0 : 1;
}

// Without a switch: the service, as the service manager or systemd runs it.
int RunAsService(TProgramRun& ARun) {
  ARun.OpenModules(nullptr, false);
  TVeltorService& Service = *ARun.Service;
  return platform::RunService({kServiceName, kServiceDisplayName, ARun.ProgramPath}, ARun.Loop(),
                              *ARun.ServiceLog, [&Service] {
                                bool Started = false;
                                Service.ServiceStart(Started);
                              });
}

// The install values given in the environment (VELTOR_DASHBOARD_URI and the
// rest), written as an installer writes them: the Debian package runs this
// on install.
int RunConfigure(TProgramRun& ARun) {
  try {
    const auto Given = install::ValuesFromEnvironment(
        [](const char* AName) -> const char* { return std::getenv(AName); });
    for (const auto& Line : install::ApplyInstallValues(ARun.ProgramPath.parent_path(), Given)) {
      std::printf("%s\n", Line.c_str());
    }
  } catch (const std::exception& E) {
    std::fprintf(stderr, "VeltorSvc: %s\n", E.what());
    return 1;
  }
  return 0;
}

// The switches, in the order they take precedence: the first one given
// runs. A switch without a mode of its own changes another's run.
struct TSwitch {
  std::string_view Name;
  // Counts only as the first argument, written "/name" (the desktop modes).
  bool FirstOnly;
  // Its lines of the usage text; empty when another's lines name it.
  const char* Help;
  int (*Run)(TProgramRun&);
};

constexpr TSwitch kSwitches[] = {
    {"help", false, "  /help        print this text\n", RunHelp},
    {"version", false, "  /version     print the service version\n", RunVersion},
    {"check", false,
     "  /check       check the configuration and change nothing: one line per\n"
     "               check, \"ok\", \"note\", \"WARN\" or \"FAIL\" with the reason and\n"
     "               the fix; exit 0 when none fails, 1 otherwise\n",
     RunCheck},
    {"checkpath", true, "  /checkpath   repair the database entries of Ads.ini, then exit\n",
     RunCheckPathMode},
    {"gui", true, "  /gui         the settings window; /auto starts the cycles at once\n",
     RunDesktop},
    {"auto", true, "", RunDesktop},
    {"install", false, "  /install     install the service and enable it\n", RunInstall},
    {"configure", false,
     "  /configure   write the install values given in the environment, each an\n"
     "               installer property with VELTOR_ before it (VELTOR_DASHBOARD_URI,\n"
     "               VELTOR_DASHBOARD_PASSWORD, ...: see the README); one not set\n"
     "               leaves its key or credential as it is\n",
     RunConfigure},
    {"uninstall", false, "  /uninstall   disable and remove the installed service\n", RunUninstall},
    {"silent", false, "  /silent      with /install or /uninstall: no message on success\n",
     nullptr},
    {"once", false,
     "  /once        run one cycle now, print the values it saved as key=value\n"
     "               lines, and exit: 0 when no error or warning was logged,\n"
     "               1 otherwise\n",
     RunOnce},
};

std::string UsageText() {
  std::string Text =
      "Usage: VeltorSvc [switch]\n"
      "Runs the VeltorService status agent. Without a switch the program runs as the\n"
      "service, as the service manager (or systemd) starts it; a stop request (or\n"
      "SIGTERM, SIGINT) cuts the running cycle and ends it within 10 seconds.\n"
      "\n";
  for (const TSwitch& Switch : kSwitches) Text += Switch.Help;
  return Text +
         "\n"
         "Switches may start with '/', '-' or '--'; letter case is ignored (the\n"
         "desktop modes /gui, /auto and /checkpath count as the first argument only).\n"
         "Any other argument prints this text and ends the program with exit code 2.\n";
}

int RunHelp(TProgramRun&) {
  std::fputs(UsageText().c_str(), stdout);
  return 0;
}

bool Given(const TSwitch& ASwitch, const std::vector<std::string>& AArguments) {
  if (!ASwitch.FirstOnly) return FindCmdLineSwitch(AArguments, ASwitch.Name);
  return !AArguments.empty() && AsciiLower(AArguments.front()) == "/" + std::string(ASwitch.Name);
}

}  // namespace

bool IsDesktopMode(const std::vector<std::string>& AArguments) {
  for (const TSwitch& Switch : kSwitches) {
    if (Switch.FirstOnly && Given(Switch, AArguments)) return true;
  }
  return false;
}

std::optional<std::string> UnknownArgument(const std::vector<std::string>& AArguments) {
  for (const std::string& Argument : AArguments) {
    const auto Name = SwitchName(Argument);
    bool Known = false;
    for (const TSwitch& Switch : kSwitches) Known = Known || (Name && SameText(*Name, Switch.Name));
    if (!Known) return Argument;
  }
  return std::nullopt;
}

int RunProgram(const std::vector<std::string>& AArguments) {
  // A mistyped switch must not start the service by surprise.
  if (const auto Unknown = UnknownArgument(AArguments)) {
    std::fprintf(stderr, "VeltorSvc: unknown argument %s\n\n%s", Quoted(*Unknown).c_str(),
                 UsageText().c_str());
    return 2;
  }
  TProgramRun Run(AArguments);
  for (const TSwitch& Switch : kSwitches) {
    if (Switch.Run && Given(Switch, AArguments)) return Switch.Run(Run);
  }
  return RunAsService(Run);
}

}  // namespace veltor
