// The service control manager: install and uninstall through it, and the
// service process it starts. StartServiceCtrlDispatcher holds a thread of
// its own; the main thread runs the event loop with the timers.
#include "platform/ServiceHost.h"

#include <atomic>
#include <cstdio>

#include "ServiceRunner.h"
#include "WinText.h"
#include "platform/Files.h"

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
}

void UninstallService(const TServiceProperties& AProperties) {
  TServiceHandle Manager(OpenManager(SC_MANAGER_CONNECT));
  TServiceHandle Service(::OpenServiceW(Manager.Get(), Wide(AProperties.Name).c_str(), DELETE));
  if (!Service.Get()) ThrowLastError();
  if (!::DeleteService(Service.Get())) ThrowLastError();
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
  if (DispatchError == NO_ERROR) Runner.Finish();  // the dispatcher returns once stopped
  Dispatcher.join();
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
