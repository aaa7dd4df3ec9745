// A FerretDB server on a free loopback port, in a temp folder, for the
// tests of the dashboard client. Accounts are required as in production:
// the user "veltor" signs in with SCRAM against the database "harwick".
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/Credentials.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace veltor::testing_support {

class TFerretDb {
 public:
  static constexpr const char* kUser = "veltor";
  static constexpr const char* kPassword = "Tr0ub4dor&3 \"quoted\"";

  TFerretDb() { Start(); }
  ~TFerretDb() { Stop(); }
  TFerretDb(const TFerretDb&) = delete;
  TFerretDb& operator=(const TFerretDb&) = delete;

  int Port() const { return FPort; }
  // The connection string as the settings file holds it: no password.
  std::string Uri() const {
    return std::string("mongodb://") + kUser + "@127.0.0.1:" + std::to_string(FPort) + "/harwick";
  }
  const std::filesystem::path& Folder() const { return FFolder.Path(); }

  void Start() {
    if (!FPort) FPort = FreePort();
    const auto Data = FFolder / "data";
    std::filesystem::create_directories(Data);
    FProcess = std::make_unique<TChildProcess>(
        Binary(),
        std::vector<std::string>{
            "--handler=sqlite", "--sqlite-url=file:" + Data.string() + "/",
            "--state-dir=" + Data.string(), "--listen-addr=127.0.0.1:" + std::to_string(FPort),
            "--debug-addr=-", "--telemetry=disable", "--log-level=error",
            "--test-enable-new-auth=true", "--setup-database=harwick",
            std::string("--setup-username=") + kUser, std::string("--setup-password=") + kPassword},
        FFolder.Path());
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Accepts()) {
      if (FProcess->Wait(std::chrono::milliseconds(0))) {
        throw std::runtime_error("FerretDB ended at start: " + FProcess->Stderr());
      }
      if (std::chrono::steady_clock::now() > Deadline) {
        throw std::runtime_error("FerretDB did not accept connections within 30 s");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Ends the server at once: its data lives only as long as the test.
  void Stop() {
    if (!FProcess) return;
    FProcess->Signal(SIGKILL);
    FProcess->Wait(std::chrono::seconds(10));
    FProcess.reset();
  }

  // A loopback port that nobody listens on now.
  static int FreePort() {
    const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof Address;
    ::bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
    ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length);
    ::close(Socket);
    return ntohs(Address.sin_port);
  }

 private:
  static std::filesystem::path Binary() {
    if (const char* Configured = std::getenv("VELTOR_FERRETDB"); Configured && *Configured) {
      return Configured;
    }
    // The link scripts/install-ferretdb.sh leaves in the dependency cache
    // ($VELTOR_CACHE, else veltorsvc in the user's cache folder) to the
    // binary it built last.
    const auto Variable = [](const char* AName) {
      const char* Value = std::getenv(AName);
      return std::string(Value ? Value : "");
    };
    std::filesystem::path Cache = Variable("VELTOR_CACHE");
    if (Cache.empty()) {
      Cache = Variable("XDG_CACHE_HOME");
      if (Cache.empty()) Cache = std::filesystem::path(Variable("HOME")) / ".cache";
      Cache /= "veltorsvc";
    }
    const auto Path = Cache / "ferretdb";
    if (!std::filesystem::exists(Path)) {
      throw std::runtime_error("FerretDB is not installed at " + Path.string() +
                               ": run scripts/install-ferretdb.sh");
    }
    return Path;
  }

  bool Accepts() const {
    const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(static_cast<uint16_t>(FPort));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool Connected =
        ::connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0;
    ::close(Socket);
    return Connected;
  }

  testing_support::TTempFolder FFolder;
  int FPort = 0;
  std::unique_ptr<TChildProcess> FProcess;
};

// The test server's password as the credential "dashboard-password" in
// AFolder, written the way the platform writes every credential.
inline void WriteDashboardCredential(const std::filesystem::path& AFolder) {
  platform::WriteCredential(AFolder, "dashboard-password", TFerretDb::kPassword);
}

}  // namespace veltor::testing_support
