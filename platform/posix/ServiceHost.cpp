// systemd runs the service as a plain foreground process; installing it
// means writing a unit file and enabling it.
#include "platform/ServiceHost.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PosixFiles.h"
#include "SystemdUnit.h"
#include "platform/Files.h"
#include "platform/Stop.h"

extern char** environ;

namespace veltor::platform {

namespace {

constexpr const char* kUnitFolder = "/etc/systemd/system";
constexpr const char* kUnitFolderVariable = "VELTOR_SYSTEMD_UNIT_DIR";
constexpr std::chrono::seconds kCommandTimeout{30};
// The credentials folder beside the program, when the settings name none.
constexpr const char* kCredentialsFolder = "credentials";

std::filesystem::path UnitFolder() {
  const char* Override = std::getenv(kUnitFolderVariable);
  return (Override && *Override) ? std::filesystem::path(Override) : kUnitFolder;
}

// Tests point the unit folder elsewhere; systemd is then left alone.
bool ManagesSystemd() {
  const char* Override = std::getenv(kUnitFolderVariable);
  return !(Override && *Override);
}

std::string UnitName(const TServiceProperties& AProperties) {
  return AProperties.Name + ".service";
}

// A path as a unit file takes it: quoted, '%' (a systemd specifier)
// doubled.
std::string UnitPathText(const std::filesystem::path& APath) {
  std::string Text;
  for (char C : APath.string()) {
    if (C == '%') Text += '%';
    if (C == '"' || C == '\\') Text += '\\';
    Text += C;
  }
  return Text.find_first_of(" \t\"\\") == std::string::npos ? Text : "\"" + Text + "\"";
}

}  // namespace

// The program gets what it needs and no more: it reads the store's files
// wherever Ads.ini and the path table name them, reads /proc for the
// programs it probes, and reaches the dashboard and the store's server.
// The whole file system is read-only to it but for its state folder (the
// mirror) and its own folder, where it saves the settings, Ads.ini, the
// action record and its lock and the install id, each through a file
// beside it renamed over it, so the folder itself must be writable. In it,
// its programs (the service, the credential tool, and the window module
// that root loads for "/gui") and the credentials, which it only reads,
// stay read-only: a file that is a mount point can be neither written,
// removed nor renamed over.
//
// Its one capability, CAP_DAC_OVERRIDE, reads the store's files and the
// point-of-sale programs' folders (a wine prefix in a home), which belong
// to the point-of-sale account, and writes the store's files for a remote
// action and the WIC refresh, where the unit lets it write. It covers
// reading, so CAP_DAC_READ_SEARCH would add only opening files by handle;
// CAP_FOWNER would add nothing the program does (it changes the mode only
// of files it has just made). No CAP_SYS_PTRACE: with it, root writes any
// process's memory through /proc/PID/mem; without it, another user's
// /proc/PID/exe and environ are closed to the probes (see Processes.cpp).
std::string SystemdUnitText(const TServiceProperties& AProperties) {
  const std::filesystem::path Folder = AProperties.ProgramPath.parent_path();
  return "[Unit]\n"
         "Description=" +
         AProperties.DisplayName +
         "\n"
         "Wants=network-online.target\n"
         "After=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "ExecStart=" +
         UnitPathText(AProperties.ProgramPath) +
         "\n"
         "SyslogIdentifier=" +
         AProperties.Name +
         "\n"
         "Restart=on-failure\n"
         "StateDirectory=veltor\n"
         "Environment=XDG_DATA_HOME=/var/lib/veltor\n"
         "ReadWritePaths=-" +
         UnitPathText(Folder) +
         "\n"
         "ReadOnlyPaths=" +
         UnitPathText(AProperties.ProgramPath) +
         "\n"
         "ReadOnlyPaths=-" +
         UnitPathText(Folder / VELTOR_CREDENTIAL_TOOL) +
         "\n"
         "ReadOnlyPaths=-" +
         UnitPathText(Folder / VELTOR_DESKTOP_MODULE) +
         "\n"
         "ReadOnlyPaths=-" +
         UnitPathText(Folder / kCredentialsFolder) +
         "\n"
         "UMask=0077\n"
         "NoNewPrivileges=yes\n"
         "ProtectSystem=strict\n"
         "ProtectHome=read-only\n"
         "PrivateTmp=yes\n"
         "PrivateDevices=yes\n"
         "ProtectKernelTunables=yes\n"
         "ProtectKernelModules=yes\n"
         "ProtectKernelLogs=yes\n"
         "ProtectControlGroups=yes\n"
         "ProtectClock=yes\n"
         "ProtectHostname=yes\n"
         "RestrictSUIDSGID=yes\n"
         "RestrictRealtime=yes\n"
         "RestrictNamespaces=yes\n"
         "LockPersonality=yes\n"
         "MemoryDenyWriteExecute=yes\n"
         "SystemCallArchitectures=native\n"
         "SystemCallFilter=@system-service\n"
         "SystemCallFilter=~@privileged @resources\n"
         "SystemCallErrorNumber=EPERM\n"
         "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
         "CapabilityBoundingSet=CAP_DAC_OVERRIDE\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

namespace {

// Runs systemctl with a bounded wait; throws with its own words on failure.
void RunSystemctl(std::vector<std::string> AArguments) {
  AArguments.insert(AArguments.begin(), "systemctl");
  std::vector<char*> Argv;
  for (auto& Argument : AArguments) Argv.push_back(Argument.data());
  Argv.push_back(nullptr);

  int Pipe[2];
  if (::pipe2(Pipe, O_CLOEXEC) != 0) throw TServiceError(std::strerror(errno));
  const TFileDescriptor Reader(Pipe[0]);
  pid_t Pid = 0;
  int SpawnError = 0;
  {
    const TFileDescriptor Writer(Pipe[1]);  // the child's copy is all that stays open
    struct TSpawnActions {
      posix_spawn_file_actions_t Actions;
      TSpawnActions() { posix_spawn_file_actions_init(&Actions); }
      ~TSpawnActions() { posix_spawn_file_actions_destroy(&Actions); }
    } Spawn;
    posix_spawn_file_actions_adddup2(&Spawn.Actions, Writer.Get(), STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&Spawn.Actions, Writer.Get(), STDOUT_FILENO);
    SpawnError = ::posix_spawnp(&Pid, "systemctl", &Spawn.Actions, nullptr, Argv.data(), environ);
  }
  if (SpawnError != 0) {
    throw TServiceError(std::string("cannot run systemctl: ") + std::strerror(SpawnError));
  }

  std::string Output;
  const auto Deadline = std::chrono::steady_clock::now() + kCommandTimeout;
  bool TimedOut = false;
  for (;;) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
        Deadline - std::chrono::steady_clock::now());
    if (Left.count() <= 0) {
      TimedOut = true;
      break;
    }
    pollfd Poll{Reader.Get(), POLLIN, 0};
    const int Ready = ::poll(&Poll, 1, static_cast<int>(Left.count()));
    if (Ready < 0 && errno == EINTR) continue;
    if (Ready <= 0) continue;
    char Buffer[512];
    const ssize_t Count = ::read(Reader.Get(), Buffer, sizeof Buffer);
    if (Count <= 0) break;
    Output.append(Buffer, static_cast<std::size_t>(Count));
  }
  // A command that closed its output may still not end: the same deadline holds.
  int Status = 0;
  while (!TimedOut) {
    const pid_t Done = ::waitpid(Pid, &Status, WNOHANG);
    if (Done == Pid || (Done < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() >= Deadline) {
      TimedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (TimedOut) {
    ::kill(Pid, SIGKILL);
    while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
    }
  }
  const std::string Command = AArguments[0] + " " + AArguments[1];
  if (TimedOut) throw TServiceError(Command + " did not answer within 30 seconds");
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
    while (!Output.empty() && (Output.back() == '\n' || Output.back() == '\r')) Output.pop_back();
    throw TServiceError(Command + " failed" + (Output.empty() ? "" : ": " + Output));
  }
}

// The unit of the Debian package, when the package is installed: the
// package, not the program, installs and removes the service then.
std::optional<std::filesystem::path> PackageUnit(const TServiceProperties& AProperties) {
  if (!ManagesSystemd()) return std::nullopt;
  for (const char* Folder : {"/lib/systemd/system", "/usr/lib/systemd/system"}) {
    const auto Path = std::filesystem::path(Folder) / UnitName(AProperties);
    if (::access(Path.c_str(), F_OK) == 0) return Path;
  }
  return std::nullopt;
}

}  // namespace

void InstallService(const TServiceProperties& AProperties) {
  if (const auto Packaged = PackageUnit(AProperties)) {
    throw TServiceError("the package veltorsvc installed the service (" + Packaged->string() +
                        "); start it with: systemctl enable --now " + UnitName(AProperties));
  }
  const auto UnitPath = UnitFolder() / UnitName(AProperties);
  const std::string Text = SystemdUnitText(AProperties);
  TFileDescriptor Fd(::open(UnitPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (Fd.Get() < 0) {
    if (errno == EEXIST) {
      throw TServiceError("The specified service already exists (" + UnitPath.string() + ")");
    }
    throw TServiceError("Cannot create " + UnitPath.string() + ": " + std::strerror(errno));
  }
  const bool Written =
      ::write(Fd.Get(), Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
  const int WriteErrno = errno;
  const bool Closed = ::close(Fd.Release()) == 0;
  try {
    if (!Written || !Closed) {
      throw TServiceError("Cannot write " + UnitPath.string() + ": " + std::strerror(WriteErrno));
    }
    if (ManagesSystemd()) {
      RunSystemctl({"daemon-reload"});
      RunSystemctl({"enable", UnitName(AProperties)});
    }
  } catch (...) {
    // A half-done install would block the next attempt.
    ::unlink(UnitPath.c_str());
    throw;
  }
}

void UninstallService(const TServiceProperties& AProperties) {
  if (const auto Packaged = PackageUnit(AProperties)) {
    throw TServiceError("the package veltorsvc installed the service (" + Packaged->string() +
                        "); stop it with: systemctl disable --now " + UnitName(AProperties) +
                        ", or remove the package: apt remove veltorsvc");
  }
  const auto UnitPath = UnitFolder() / UnitName(AProperties);
  if (::access(UnitPath.c_str(), F_OK) != 0) {
    throw TServiceError("The specified service does not exist as an installed service (" +
                        UnitPath.string() + ")");
  }
  if (ManagesSystemd()) RunSystemctl({"disable", UnitName(AProperties)});
  if (::unlink(UnitPath.c_str()) != 0) {
    throw TServiceError("Cannot remove " + UnitPath.string() + ": " + std::strerror(errno));
  }
  if (ManagesSystemd()) RunSystemctl({"daemon-reload"});
}

std::string ConfinementHint(std::string_view AFailure) {
  if (AFailure.find("readonly database") == std::string_view::npos) return {};
  const char* Invocation = std::getenv("INVOCATION_ID");  // set by systemd for its services
  if (!Invocation || !*Invocation) return {};
  return "; the service's systemd unit lets it write only the folders it names: add the store "
         "database's folder with ReadWritePaths= in a drop-in (systemctl edit VeltorService)";
}

void ShowOutcome(bool AIsError, std::string_view AText) {
  std::FILE* Stream = AIsError ? stderr : stdout;
  std::fprintf(Stream, "%.*s\n", static_cast<int>(AText.size()), AText.data());
  std::fflush(Stream);
}

int RunService(const TServiceProperties& AProperties, IEventLoop& ALoop, IEventLog& AServiceLog,
               const std::function<void()>& AStart) {
  // Stop requests arrive as signals; one thread takes them all, so no handler
  // ever interrupts a cycle. SIGUSR1 only wakes that thread at the end.
  sigset_t Signals;
  sigemptyset(&Signals);
  sigaddset(&Signals, SIGTERM);
  sigaddset(&Signals, SIGINT);
  sigaddset(&Signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &Signals, nullptr);

  std::atomic<int> ExitCode{0};
  std::atomic<bool> Ending{false};  // SIGUSR1 from anyone else is not the end
  std::thread SignalThread([&] {
    int Signal = 0;
    while (sigwait(&Signals, &Signal) == 0) {
      if (Signal == SIGUSR1 && Ending) return;
      if (Signal != SIGTERM && Signal != SIGINT) continue;
      // The running work is cut and the loop ends after it; work that does
      // not end in time (a dashboard that does not answer, a driver whose
      // cancel waits on its server) is left behind: what the program writes
      // is replaced whole, so ending now is as safe as a kill, and far
      // better than systemd's kill at its own limit. The cancels run on a
      // thread of their own, since one may block.
      const auto Deadline = std::chrono::steady_clock::now() + kStopGrace;
      ALoop.Quit();
      std::thread([] { RequestStop(); }).detach();
      sigset_t Wake;
      sigemptyset(&Wake);
      sigaddset(&Wake, SIGUSR1);
      for (;;) {
        const auto Left = std::chrono::duration_cast<std::chrono::nanoseconds>(
            Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0) break;
        const timespec Grace{static_cast<time_t>(Left.count() / 1000000000),
                             static_cast<long>(Left.count() % 1000000000)};
        const int Woken = sigtimedwait(&Wake, nullptr, &Grace);
        if (Woken == SIGUSR1 && Ending) return;
        if (Woken < 0 && errno != EINTR) break;
      }
      LogMessage(AServiceLog,
                 AProperties.Name + " stopped before its running work ended, after " +
                     std::to_string(kStopGrace.count()) +
                     " s: a remote action cut this way is answered as interrupted at the next "
                     "start",
                 TEventType::Warning, 0, TEventId::Action);
      std::_Exit(0);
    }
  });

  std::thread ControlThread([&] {
    try {
      AStart();
    } catch (const std::exception& E) {
      LogFailure(AServiceLog, TEventId::Action, "Service failed on start: ", E);
      ExitCode = 1;
      ALoop.Quit();
    }
  });

  ALoop.Run();
  ControlThread.join();
  Ending = true;
  pthread_kill(SignalThread.native_handle(), SIGUSR1);
  SignalThread.join();
  return ExitCode;
}

}  // namespace veltor::platform
