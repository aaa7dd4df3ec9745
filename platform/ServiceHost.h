// How the operating system runs, installs and removes the service.
// Linux: a foreground process under systemd, installed as a unit file.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "EventLog.h"
#include "EventLoop.h"

namespace veltor::platform {

struct TServiceProperties {
  std::string Name;
  std::string DisplayName;
  std::filesystem::path ProgramPath;
};

// Install and uninstall throw this with the system's reason as message.
class TServiceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void InstallService(const TServiceProperties& AProperties);
void UninstallService(const TServiceProperties& AProperties);

// Tells the person who installs or removes the service how it went.
void ShowOutcome(bool AIsError, std::string_view AText);

// What store IT staff can do about a failure AFailure of a write to the
// store that the service's confinement caused (SQLite's "readonly
// database" under the systemd unit, which lets the service write only the
// folders it names): "; " and the fix, or empty.
std::string ConfinementHint(std::string_view AFailure);

// Runs the service process of the service AProperties name: AStart runs on a
// thread of its own (the control thread), while the calling thread runs
// ALoop. A stop request (SIGTERM or SIGINT on Linux, the service manager's
// stop or shutdown on Windows) ends the loop after its running handler. A
// failing start handler is logged to AServiceLog as "Service failed on
// start: <message>" and ends the process. Returns the process's exit code.
int RunService(const TServiceProperties& AProperties, IEventLoop& ALoop, IEventLog& AServiceLog,
               const std::function<void()>& AStart);

}  // namespace veltor::platform
