// Runs a program with its output captured in files, and waits for it with
// a bound.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/TempFolder.h"

extern char** environ;

namespace veltor::testing_support {

class TChildProcess {
 public:
  // AEnvironment entries ("NAME=value") are added to this process's own.
  TChildProcess(const std::filesystem::path& AProgram, const std::vector<std::string>& AArguments,
                const std::filesystem::path& AOutputFolder,
                const std::vector<std::string>& AEnvironment = {})
      : FStdout(AOutputFolder / "stdout.txt"), FStderr(AOutputFolder / "stderr.txt") {
    std::vector<std::string> Args{AProgram.string()};
    Args.insert(Args.end(), AArguments.begin(), AArguments.end());
    std::vector<char*> Argv;
    for (auto& A : Args) Argv.push_back(A.data());
    Argv.push_back(nullptr);
    std::vector<std::string> Env(AEnvironment);
    // The MongoDB driver starts before main() and keeps its counters in
    // /dev/shm under the process id: a file that a killed run of the tests
    // left under a reused id makes it warn on standard error, which the
    // tests read. The service never reads the counters.
    Env.emplace_back("MONGOC_DISABLE_SHM=1");
    for (char** E = environ; *E; ++E) Env.emplace_back(*E);
    std::vector<char*> Envp;
    for (auto& E : Env) Envp.push_back(E.data());
    Envp.push_back(nullptr);

    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, FStdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&Actions, 2, FStderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const int Error = posix_spawn(&FPid, Argv[0], &Actions, nullptr, Argv.data(), Envp.data());
    posix_spawn_file_actions_destroy(&Actions);
    if (Error != 0) throw std::runtime_error("cannot start " + AProgram.string());
  }
  ~TChildProcess() {
    if (!FExitCode) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
  }
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  void Signal(int ASignal) { ::kill(FPid, ASignal); }
  pid_t Pid() const { return FPid; }

  // The exit code, or none when the program is still running after ATimeout
  // (or ended by a signal).
  std::optional<int> Wait(std::chrono::milliseconds ATimeout = std::chrono::seconds(20)) {
    const auto Deadline = std::chrono::steady_clock::now() + ATimeout;
    while (!FExitCode) {
      int Status = 0;
      const pid_t Done = ::waitpid(FPid, &Status, WNOHANG);
      if (Done == FPid) {
        FExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
        break;
      }
      if (std::chrono::steady_clock::now() > Deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return FExitCode;
  }

  std::string Stdout() const { return ReadFileText(FStdout); }
  std::string Stderr() const { return ReadFileText(FStderr); }

 private:
  pid_t FPid = 0;
  std::optional<int> FExitCode;
  std::filesystem::path FStdout;
  std::filesystem::path FStderr;
};

}  // namespace veltor::testing_support
