#include "ProgramEntry.h"

#include <atomic>
#include <cstdio>
#include <optional>

#include "ConfigurationCheck.h"
#include "SettingsWindow.h"
#include "VeltorService.h"
#include "collect/CollectionCycle.h"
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
#include "platform/StoreClient.h"
#include "platform/Text.h"

namespace veltor {

namespace {

constexpr const char* kInstalledText = "Service installed successfully";
constexpr const char* kUninstalledText = "Service uninstalled successfully";
constexpr const char* kUsageText =
    "Usage: VeltorSvc [switch]\n"
    "Runs the VeltorService status agent. Without a switch the program runs as the\n"
    "service, in the foreground, as systemd starts it; SIGTERM or SIGINT stop it\n"
    "after the running cycle.\n"
    "\n"
    "  /install     install the service (a systemd unit) and enable it\n"
    "  /uninstall   disable and remove the installed service\n"
    "  /silent      with /install or /uninstall: no message on success\n"
    "  /gui         the settings window; /auto starts the cycles at once\n"
    "  /checkpath   repair the database entries of Ads.ini, then exit\n"
    "  /once        run one cycle now, print the values it saved as key=value\n"
    "               lines, and exit: 0 when nothing was logged, 1 otherwise\n"
    "  /check       check the configuration and change nothing: one line per\n"
    "               check, \"ok\" or \"FAIL\" with the reason and the fix; exit 0\n"
    "               when all pass, 1 otherwise\n"
    "  /version     print the service version\n"
    "  /help        print this text\n"
    "\n"
    "Switches may start with '/', '-' or '--'; letter case is ignored. Any other\n"
    "argument prints this text and ends the program with exit code 2.\n";

constexpr std::string_view kSwitches[] = {"install",   "uninstall", "silent", "gui",     "auto",
                                          "checkpath", "once",      "check",  "version", "help"};

// An event log that counts its entries, so that a one-shot run can tell
// whether anything went wrong.
class TCountingEventLog final : public platform::IEventLog {
 public:
  explicit TCountingEventLog(std::unique_ptr<platform::IEventLog> ALog) : FLog(std::move(ALog)) {}
  void Write(platform::TEventType AType, std::uint16_t ACategory, std::uint32_t AEventId,
             std::string_view AText) override {
    ++FCount;
    FLog->Write(AType, ACategory, AEventId, AText);
  }
  int Count() const { return FCount; }

 private:
  std::unique_ptr<platform::IEventLog> FLog;
  std::atomic<int> FCount = 0;
};

// Repairs the database entries of "Ads.ini" without loading the settings:
// only the store database's settings are read from the settings file.
int RunCheckPath(TVeltorService& AService) {
  try {
    const auto Settings = platform::TIniFile::Load(AService.SettingsFilePath());
    AService.StoreDatabase.Configure(AService.ReadStoreSettings(Settings));
    AService.CheckAdsIniPath();
    return 0;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "VeltorSvc: the database path check failed: %s\n", E.what());
    return 1;
  }
}

}  // namespace

bool IsDesktopMode(const std::vector<std::string>& AArguments) {
  if (AArguments.empty()) return false;
  const std::string First = AsciiLower(AArguments.front());
  return First == "/auto" || First == "/gui" || First == "/checkpath";
}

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

std::optional<std::string> UnknownArgument(const std::vector<std::string>& AArguments) {
  for (const std::string& Argument : AArguments) {
    const auto Name = SwitchName(Argument);
    bool Known = false;
    for (const std::string_view Switch : kSwitches)
      Known = Known || (Name && SameText(*Name, Switch));
    if (!Known) return Argument;
  }
  return std::nullopt;
}

std::string InstallFailedText(std::string_view ADisplayName, std::string_view AReason) {
  return "Service " + Quoted(ADisplayName) + " failed to install with error: " + Quoted(AReason);
}

std::string UninstallFailedText(std::string_view ADisplayName, std::string_view AReason) {
  return "Service " + Quoted(ADisplayName) + " failed to uninstall with error: " + Quoted(AReason);
}

int RunProgram(const std::vector<std::string>& AArguments) {
  // A mistyped switch must not start the service by surprise.
  if (const auto Unknown = UnknownArgument(AArguments)) {
    std::fprintf(stderr, "VeltorSvc: unknown argument %s\n\n%s", Quoted(*Unknown).c_str(),
                 kUsageText);
    return 2;
  }
  if (FindCmdLineSwitch(AArguments, "help")) {
    std::fputs(kUsageText, stdout);
    return 0;
  }
  if (FindCmdLineSwitch(AArguments, "version")) {
    std::printf("VeltorSvc %s\n", kServiceVersion);
    return 0;
  }
  const auto ProgramPath = platform::ProgramPath();
  auto StoreClient = platform::CreateStoreClient(ProgramPath.parent_path());
  auto Network = platform::CreateNetwork();
  auto Http = platform::CreateHttpClient();
  auto Processes = platform::CreateProcesses();
  if (FindCmdLineSwitch(AArguments, "check")) {
    // A module of its own, whose log entries the check reports: nothing
    // reaches the journal or the event log.
    auto CheckLoop = platform::CreateEventLoop();
    TCheckEventLog CheckLog;
    TVeltorService Checked(
        {*CheckLoop, CheckLog, ProgramPath, *StoreClient, *Network, *Http, *Processes});
    return RunConfigurationCheck(Checked, CheckLog, *Http, stdout);
  }
  // "/checkpath" needs no window, and works without a display.
  const bool CheckPathRun = !AArguments.empty() && AsciiLower(AArguments.front()) == "/checkpath";
  std::unique_ptr<platform::IDesktop> Desktop;
  if (IsDesktopMode(AArguments) && !CheckPathRun) {
    std::string WhyNot;
    Desktop = platform::OpenDesktop(kApplicationTitle, WhyNot);
    if (!Desktop) {
      std::fprintf(stderr, "VeltorSvc: the settings window cannot open: %s\n", WhyNot.c_str());
      return 1;
    }
  }

  // The desktop runs the timers on its window loop; a service on a loop of its own.
  std::unique_ptr<platform::IEventLoop> ServiceLoop;
  if (!Desktop) ServiceLoop = platform::CreateEventLoop();
  platform::IEventLoop& Loop = Desktop ? Desktop->Loop() : *ServiceLoop;
  TCountingEventLog ServiceLog(platform::OpenEventLogSource(kServiceName));
  // Failures that escape a timer handler go to a source named after the
  // program file, or into an error box on the desktop.
  TCountingEventLog ProgramLog(platform::OpenEventLogSource(ProgramPath.filename().string()));
  Loop.SetErrorHandler([&ProgramLog, &Desktop](std::exception_ptr AFailure) {
    if (Desktop) {
      Desktop->ShowError(platform::DescribeFailure(AFailure));
    } else {
      platform::LogFailure(ProgramLog, platform::TEventId::Action, "", AFailure);
    }
  });

  // The three modules, in this order, in every mode.
  TVeltorService VeltorService(
      {Loop, ServiceLog, ProgramPath, *StoreClient, *Network, *Http, *Processes, CheckPathRun});
  dashboard::ThwMongo hwMongo(VeltorService.DashboardSettings());
  TfrmVeltor frmVeltor(VeltorService, Desktop.get(), AArguments);
  VeltorService.UseDashboard(hwMongo);

  if (CheckPathRun) return RunCheckPath(VeltorService);
  if (Desktop) {
    frmVeltor.Run();  // until the window is closed, after a running cycle
    return 0;
  }

  const platform::TServiceProperties Properties{kServiceName, kServiceDisplayName, ProgramPath};
  const bool Silent = FindCmdLineSwitch(AArguments, "silent");
  // Installing or removing: the outcome in a message, none on success with "SILENT".
  const auto ChangeService = [&](void (*AChange)(const platform::TServiceProperties&),
                                 std::string (*AFailedText)(std::string_view, std::string_view),
                                 const char* ADoneText) {
    try {
      AChange(Properties);
    } catch (const std::exception& E) {
      platform::ShowOutcome(true, AFailedText(kServiceDisplayName, E.what()));
      return 1;
    }
    if (!Silent) platform::ShowOutcome(false, ADoneText);
    return 0;
  };
  if (FindCmdLineSwitch(AArguments, "install")) {
    return ChangeService(platform::InstallService, InstallFailedText, kInstalledText);
  }
  if (FindCmdLineSwitch(AArguments, "uninstall")) {
    return ChangeService(platform::UninstallService, UninstallFailedText, kUninstalledText);
  }
  if (FindCmdLineSwitch(AArguments, "once")) {
    try {
      VeltorService.RunOneCycle();
    } catch (...) {
      platform::LogFailure(ProgramLog, platform::TEventId::Action, "", std::current_exception());
    }
    for (const auto& [Key, Value] : VeltorService.CurrentValues) {
      std::printf("%s=%s\n", OneLine(Key).c_str(), OneLine(Value).c_str());
    }
    return ServiceLog.Count() + ProgramLog.Count() == 0 ? 0 : 1;
  }
  return platform::RunService(Properties, Loop, ServiceLog, [&VeltorService] {
    bool Started = false;
    VeltorService.ServiceStart(Started);
  });
}

}  // namespace veltor
