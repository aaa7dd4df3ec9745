// Where the tests find wine (Debian's wine64 package), and a wine prefix of
// a test's own: booted as a fresh Windows machine, with the commands run in
// it and their output kept.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace veltor::testing_support {

inline constexpr const char* kWine = "/usr/lib/wine/wine64";
inline constexpr const char* kWineServer = "/usr/lib/wine/wineserver";

// Waits until APredicate holds, up to ATimeout, asking it again every 200 ms.
template <typename TPredicate>
bool WaitUntil(TPredicate APredicate, std::chrono::milliseconds ATimeout) {
  const auto Deadline = std::chrono::steady_clock::now() + ATimeout;
  while (std::chrono::steady_clock::now() < Deadline) {
    if (APredicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return APredicate();
}

// The prefix in AFolder/prefix; each command's output in a folder of its
// own, AFolder/run-N. Once booted, its wine server is ended with it.
class TWinePrefix {
 public:
  // AEnvironment ("NAME=value") is added to every command's, such as the
  // display that wine's desktop process takes.
  explicit TWinePrefix(std::filesystem::path AFolder, std::vector<std::string> AEnvironment = {})
      : FFolder(std::move(AFolder)), FEnvironment(std::move(AEnvironment)) {}
  ~TWinePrefix() {
    if (!FBooted) return;
    try {
      Run(kWineServer, {"-k"});
    } catch (...) {
      // The prefix goes with its folder all the same.
    }
  }
  TWinePrefix(const TWinePrefix&) = delete;
  TWinePrefix& operator=(const TWinePrefix&) = delete;

  // Its first boot sets the prefix up and then keeps wine's service manager
  // busy for a long while; a second boot comes up clean. Between them a
  // server starts that stays up across the commands: without it, wine's
  // service manager ends with the last command, and the services with it.
  // wine's own services start with the second boot, under AServicesDebug;
  // the service processes they start later inherit their standard error,
  // where wine writes the event log's errors when AServicesDebug asks for them.
  void Boot(const std::string& AServicesDebug = "-all") {
    FBooted = true;
    Run(kWine, {"wineboot", "--init"}, std::chrono::seconds(300));
    Run(kWineServer, {"-w"});
    Run(kWineServer, {"-p"});
    FServicesLog = NextOutputFolder() / "stderr.txt";
    Run(kWine, {"wineboot"}, std::chrono::seconds(300), AServicesDebug);
  }

  std::filesystem::path Path() const { return FFolder / "prefix"; }
  std::filesystem::path DriveC() const { return Path() / "drive_c"; }

  // The mirror's folder: the account's data folder, which under wine is the
  // user's (on Windows the service's and the installer's actions' account
  // is LocalSystem); empty before the prefix has its user.
  std::filesystem::path MirrorFolder() const {
    const auto Users = DriveC() / "users";
    if (!std::filesystem::exists(Users)) return {};
    for (const auto& User : std::filesystem::directory_iterator(Users)) {
      const auto Roaming = User.path() / "AppData" / "Roaming";
      if (User.path().filename() != "Public" && std::filesystem::exists(Roaming)) {
        return Roaming / "Veltor";
      }
    }
    return {};
  }
  std::filesystem::path MirrorFile() const {
    const auto Folder = MirrorFolder();
    return Folder.empty() ? Folder : Folder / "Veltor.ini";
  }

  // What wine's event log received so far: the services' standard error.
  std::string ServicesLog() const { return ReadFileText(FServicesLog); }

  // Runs AProgram with AArguments in the prefix; its exit code (-1 when it
  // still runs after ATimeout), with its output in LastOutput.
  int Run(const std::string& AProgram, const std::vector<std::string>& AArguments,
          std::chrono::milliseconds ATimeout = std::chrono::seconds(120),
          const std::string& ADebug = "-all") {
    auto Process = Start(AProgram, AArguments, ADebug);
    const auto Code = Process->Wait(ATimeout);
    FLastOutput = Process->Stdout() + Process->Stderr();
    return Code.value_or(-1);
  }

  std::unique_ptr<TChildProcess> Start(const std::string& AProgram,
                                       const std::vector<std::string>& AArguments,
                                       const std::string& ADebug = "-all") {
    const auto Output = NextOutputFolder();
    ++FRuns;
    std::filesystem::create_directories(Output);
    std::vector<std::string> Environment{"WINEPREFIX=" + Path().string(), "WINEDEBUG=" + ADebug};
    Environment.insert(Environment.end(), FEnvironment.begin(), FEnvironment.end());
    return std::make_unique<TChildProcess>(AProgram, AArguments, Output, Environment);
  }

  // The standard output and error of the last command that Run ran; a
  // test may add to it what else the command left (a log file).
  std::string& LastOutput() { return FLastOutput; }
  // How many commands have been started: a name for the next one's files.
  int Runs() const { return FRuns; }

  // Whether wine's service manager lists AService as running.
  bool ServiceRunning(const std::string& AService = "VeltorService") {
    Run(kWine, {"net", "start"});
    return FLastOutput.find("    " + AService) != std::string::npos;
  }

 private:
  std::filesystem::path NextOutputFolder() const {
    return FFolder / ("run-" + std::to_string(FRuns));
  }

  std::filesystem::path FFolder;
  std::vector<std::string> FEnvironment;
  std::filesystem::path FServicesLog;
  std::string FLastOutput;
  int FRuns = 0;
  bool FBooted = false;
};

}  // namespace veltor::testing_support
