// The service control manager: install and uninstall through it, and the
// service process it starts. StartServiceCtrlDispatcher holds a thread of
// its own; the main thread runs the event loop with the timers.
#include "platform/ServiceHost.h"

#include <atomic>
#include <cstdio>
#include <iterator>

#include "ServiceRunner.h"
#include "WinText.h"
#include "platform/Files.h"
#include "platform/Finally.h"

namespace veltor::platform {

namespace {

class TServiceHandle {
 public:
  explicit TServiceHandle(SC_HANDLE AHandle) : FHandle(AHandle) {}
  ~TServiceHandle() {
    if (FHandle) ::CloseServiceHandle(FHandle);
  }
  TServiceHandle(const TServiceHandle&) = delete;
  TServiceHandle& operator=(const TServiceHandle&) = delete;
  SC_HANDLE Get() const { return FHandle; }

 private:
  SC_HANDLE FHandle;
};

[[noreturn]] void ThrowLastError() {
  throw TServiceError(SystemErrorText(::GetLastError()));
}

SC_HANDLE OpenManager(DWORD AAccess) {
  SC_HANDLE Manager = ::OpenSCManagerW(nullptr, nullptr, AAccess);
  if (!Manager) ThrowLastError();
  return Manager;
}

// The program path as the manager starts it: in double quotes when it
// holds a blank, no arguments.
std::wstring BinaryPathText(const std::filesystem::path& AProgram) {
  std::wstring Path = AProgram.wstring();
  return Path.find(L' ') == std::wstring::npos ? Path : L"\"" + Path + L"\"";
}

// How the service manager restarts the service after it failed (a crash,
// or a stop with an error): after a minute the first two times, after five
// minutes from then on; the count of failures starts again after a day.
constexpr DWORD kFirstRestartsAfterMs = 60 * 1000;
constexpr DWORD kLaterRestartsAfterMs = 5 * 60 * 1000;
constexpr DWORD kFailureCountResetSeconds = 24 * 60 * 60;
constexpr wchar_t kServiceDescription[] =
    L"Store status agent: reports this store's status to the dashboard and runs the dashboard's "
    L"remote actions";
// Where the Application log finds the message file of an event source.
constexpr wchar_t kEventSourcesKey[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// Sets the restarts after a failure on AService; the reason when they
// cannot be set, else empty.
std::string SetRecovery(SC_HANDLE AService) {
  SC_ACTION Actions[] = {{SC_ACTION_RESTART, kFirstRestartsAfterMs},
                         {SC_ACTION_RESTART, kFirstRestartsAfterMs},
                         {SC_ACTION_RESTART, kLaterRestartsAfterMs}};
  SERVICE_FAILURE_ACTIONSW Failure{};
  Failure.dwResetPeriod = kFailureCountResetSeconds;
  Failure.cActions = static_cast<DWORD>(std::size(Actions));
  Failure.lpsaActions = Actions;
  if (!::ChangeServiceConfig2W(AService, SERVICE_CONFIG_FAILURE_ACTIONS, &Failure)) {
    return "the restart after a crash cannot be set: " + SystemErrorText(::GetLastError());
  }
  SERVICE_FAILURE_ACTIONS_FLAG Flag{TRUE};
  if (!::ChangeServiceConfig2W(AService, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &Flag)) {
    return "a stop with an error cannot be made to count as a failure (it restarts after a "
           "crash only): " +
           SystemErrorText(::GetLastError());
  }
  return {};
}

// A part of the install that the service works without: its failure is
// logged under the service's source, and the install goes on.
void LogInstallWarning(const TServiceProperties& AProperties, const std::string& AText) {
  LogMessage(*OpenEventLogSource(AProperties.Name), "Install: " + AText, TEventType::Warning);
}

// Registers the event source under the Application log, with the program
// as its message file; the reason when it cannot, else empty.
std::string AddEventSource(const TServiceProperties& AProperties) {
  HKEY Key = nullptr;
  const std::wstring Path = kEventSourcesKey + Wide(AProperties.Name);
  LSTATUS Status = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, Path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                     nullptr, &Key, nullptr);
  if (Status != ERROR_SUCCESS) return SystemErrorText(static_cast<DWORD>(Status));
  const TFinally CloseKey([Key] { ::RegCloseKey(Key); });
  const std::wstring Program = AProperties.ProgramPath.wstring();
  const DWORD Types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  Status = ::RegSetValueExW(Key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                            reinterpret_cast<const BYTE*>(Program.c_str()),
                            static_cast<DWORD>((Program.size() + 1) * sizeof(wchar_t)));
  if (Status == ERROR_SUCCESS) {
    Status = ::RegSetValueExW(Key, L"TypesSupported", 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&Types), sizeof Types);
  }
  return Status == ERROR_SUCCESS ? std::string() : SystemErrorText(static_cast<DWORD>(Status));
}

class TManagerStatusSink final : public IServiceStatusSink {
 public:
  void Report(const SERVICE_STATUS& AStatus) override {
    SERVICE_STATUS Status = AStatus;
    if (FHandle) ::SetServiceStatus(FHandle, &Status);
  }
  SERVICE_STATUS_HANDLE FHandle = nullptr;
};

// The manager's callbacks take no context but their own; one service per process.
TServiceRunner* GRunner = nullptr;
TManagerStatusSink* GSink = nullptr;
std::wstring GServiceName;
IEventLoop* GLoop = nullptr;
std::atomic<DWORD> GHandlerError{NO_ERROR};

IEventLog* GServiceLog = nullptr;

// An install by the MSI (whose tables cannot say it) gets its restarts
// here, as does one whose settings an administrator's tool reset: each
// start sets them again. A failure is logged, once per start, and the
// service runs all the same.
void SetRecoveryAtStart() {
  const SC_HANDLE Manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  const auto CannotSet = [] {
    return "the restart after a failure cannot be set: " + SystemErrorText(::GetLastError());
  };
  std::string Failure;
  if (!Manager) {
    Failure = CannotSet();
  } else {
    TServiceHandle Close(Manager);
    TServiceHandle Service(
        ::OpenServiceW(Manager, GServiceName.c_str(), SERVICE_CHANGE_CONFIG | SERVICE_START));
    Failure = Service.Get() ? SetRecovery(Service.Get()) : CannotSet();
  }
  if (!Failure.empty()) LogMessage(*GServiceLog, "Service start: " + Failure, TEventType::Warning);
}

DWORD WINAPI ServiceController(DWORD ACode, DWORD, LPVOID, LPVOID) {
  return GRunner ? GRunner->Control(ACode) : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
  GSink->FHandle =
      ::RegisterServiceCtrlHandlerExW(GServiceName.c_str(), ServiceController, nullptr);
  if (!GSink->FHandle) {
    GHandlerError = ::GetLastError();  // the manager cannot be told anything: give up
    GLoop->Quit();
    return;
  }
  GRunner->Main();
  // Once the manager has heard that the service starts, not before.
  SetRecoveryAtStart();
}

}  // namespace

void InstallService(const TServiceProperties& AProperties) {
  TServiceHandle Manager(OpenManager(SC_MANAGER_CREATE_SERVICE));
  const std::wstring Name = Wide(AProperties.Name);
  const std::wstring Display = Wide(AProperties.DisplayName);
  const std::wstring Path = BinaryPathText(AProperties.ProgramPath);
  TServiceHandle Service(::CreateServiceW(Manager.Get(), Name.c_str(), Display.c_str(),
                                          SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                          SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, Path.c_str(),
                                          nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!Service.Get()) ThrowLastError();
  SERVICE_DESCRIPTIONW Description{const_cast<wchar_t*>(kServiceDescription)};
  if (!::ChangeServiceConfig2W(Service.Get(), SERVICE_CONFIG_DESCRIPTION, &Description)) {
    LogInstallWarning(AProperties, "the service's description cannot be set: " +
                                       SystemErrorText(::GetLastError()));
  }
  if (const auto Failure = AddEventSource(AProperties); !Failure.empty()) {
    LogInstallWarning(AProperties, "the event source cannot be registered: " + Failure);
  }
  if (const auto Failure = SetRecovery(Service.Get()); !Failure.empty()) {
    LogInstallWarning(AProperties, Failure);
  }
}

void UninstallService(const TServiceProperties& AProperties) {
  TServiceHandle Manager(OpenManager(SC_MANAGER_CONNECT));
  TServiceHandle Service(::OpenServiceW(Manager.Get(), Wide(AProperties.Name).c_str(), DELETE));
  if (!Service.Get()) ThrowLastError();
  if (!::DeleteService(Service.Get())) ThrowLastError();
  // The event source goes with the service (it may never have been there).
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kEventSourcesKey + Wide(AProperties.Name)).c_str());
}

// No confinement of its own here: the store's files are the account's.
std::string ConfinementHint(std::string_view) {
  return {};
}

void ShowOutcome(bool AIsError, std::string_view AText) {
  // Also on the console, when there is one: a script that installs sees it.
  std::FILE* Stream = AIsError ? stderr : stdout;
  std::fprintf(Stream, "%.*s\n", static_cast<int>(AText.size()), AText.data());
  std::fflush(Stream);
  ::MessageBoxW(nullptr, Wide(AText).c_str(), ProgramPath().filename().wstring().c_str(),
                MB_OK | (AIsError ? MB_ICONERROR : MB_ICONINFORMATION));
}

int RunService(const TServiceProperties& AProperties, IEventLoop& ALoop, IEventLog& AServiceLog,
               const std::function<void()>& AStart) {
  TManagerStatusSink Sink;
  TServiceRunner Runner(ALoop, AServiceLog, AStart, Sink);
  GSink = &Sink;
  GRunner = &Runner;
  GServiceLog = &AServiceLog;
  GServiceName = Wide(AProperties.Name);

  GLoop = &ALoop;
  GHandlerError = NO_ERROR;
  std::atomic<DWORD> DispatchError{NO_ERROR};
  std::thread Dispatcher([&] {
    SERVICE_TABLE_ENTRYW Table[] = {{GServiceName.data(), ServiceMain}, {nullptr, nullptr}};
    if (!::StartServiceCtrlDispatcherW(Table)) {
      DispatchError = ::GetLastError();
      ALoop.Quit();
    }
  });
  try {
    ALoop.Run();
  } catch (...) {
    // The loop's own failure: the service still reports its stop.
  }
  if (GHandlerError != NO_ERROR) {
    // No way to report a stop, so the dispatcher would wait for ever.
    LogMessage(AServiceLog, "Service failed on start: " + SystemErrorText(GHandlerError));
    Dispatcher.detach();
    return 1;
  }
  if (DispatchError == NO_ERROR) {
    Runner.Finish();  // the dispatcher returns once stopped
    Dispatcher.join();
    // Stopped, with the work done: the process ends now. An installer that
    // stopped the service goes on to replace or remove the program file,
    // which a process still tearing down its libraries would hold (the
    // file would then wait for a reboot).
    ::TerminateProcess(::GetCurrentProcess(), Runner.ExitCode() == NO_ERROR ? 0 : 1);
  }
  Dispatcher.join();  // started by hand: the dispatcher has returned already
  GRunner = nullptr;
  GSink = nullptr;
  GLoop = nullptr;
  if (DispatchError != NO_ERROR) {
    // Started by hand, not by the manager: say so under the program's own name.
    LogMessage(*OpenEventLogSource(ProgramPath().filename().string()),
               SystemErrorText(DispatchError));
    return 1;
  }
  return Runner.ExitCode() == NO_ERROR ? 0 : 1;
}

}  // namespace veltor::platform
