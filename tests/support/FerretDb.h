// A FerretDB server on a free loopback port, in a temp folder, for the
// tests of the dashboard client. Accounts are required as in production:
// the user "veltor" signs in with SCRAM against the database "harwick".
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/Credentials.h"
#include "support/ChildProcess.h"
#include "support/LoopbackPort.h"
#include "support/TempFolder.h"

namespace veltor::testing_support {

class TFerretDb {
 public:
  static constexpr const char* kUser = "veltor";
  static constexpr const char* kPassword = "Tr0ub4dor&3 \"quoted\"";

  // AFirstPort, when given, is the port tried first.
  explicit TFerretDb(int AFirstPort = 0) : FPort(AFirstPort) { Start(); }
  ~TFerretDb() { Stop(); }
  TFerretDb(const TFerretDb&) = delete;
  TFerretDb& operator=(const TFerretDb&) = delete;

  // The files of a TLS listener: the server's certificate and key, and the
  // CA whose client certificates it requires (none: it asks for none).
  struct TTls {
    std::filesystem::path Certificate;
    std::filesystem::path Key;
    std::filesystem::path ClientCa;
  };

  int Port() const { return FPort; }
  // The TLS listener's port, once UseTls started one.
  int TlsPort() const { return FTlsPort; }
  // The connection string as the settings file holds it: no password.
  std::string Uri() const {
    return std::string("mongodb://") + kUser + "@127.0.0.1:" + std::to_string(FPort) + "/harwick";
  }
  const std::filesystem::path& Folder() const { return FFolder.Path(); }

  // The first start takes a free port, and another when that one is lost
  // before the server binds it; a restart keeps the port its clients know.
  void Start() {
    for (int Try = 1;; ++Try) {
      if (!FPort) FPort = FreeLoopbackPort();
      Launch();
      if (Listening()) break;
      const std::string Error = FProcess->Stderr();
      FProcess.reset();
      if (FStarted || Try == kPortTries || !LostItsPort(Error)) {
        throw std::runtime_error("FerretDB ended at start on port " + std::to_string(FPort) + ": " +
                                 Error);
      }
      FPort = 0;
    }
    FStarted = true;
  }

  // Starts the server again with a TLS listener beside the plain one
  // (which the test's own client keeps using); both keep their ports.
  void UseTls(TTls ATls) {
    Stop();
    FTls = std::move(ATls);
    if (!FTlsPort) FTlsPort = FreeLoopbackPort();
    Start();
  }

  // The connection string of the TLS listener, with AOptions after the
  // TLS switch ("&tlsCAFile=...").
  std::string TlsUri(const std::string& AOptions = "") const {
    return std::string("mongodb://") + kUser + "@127.0.0.1:" + std::to_string(FTlsPort) +
           "/harwick?tls=true" + AOptions;
  }

  // Holds the server still (SIGSTOP), then lets it go on: a dashboard
  // that goes silent with its connections open.
  void Pause() { FProcess->Signal(SIGSTOP); }
  void Resume() { FProcess->Signal(SIGCONT); }

  // Ends the server at once: its data lives only as long as the test.
  void Stop() {
    if (!FProcess) return;
    FProcess->Signal(SIGKILL);
    FProcess->Wait(std::chrono::seconds(10));
    FProcess.reset();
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

  void Launch() {
    const auto Data = FFolder / "data";
    std::filesystem::create_directories(Data);
    std::vector<std::string> Arguments{"--handler=sqlite",
                                       "--sqlite-url=file:" + Data.string() + "/",
                                       "--state-dir=" + Data.string(),
                                       "--listen-addr=127.0.0.1:" + std::to_string(FPort),
                                       "--debug-addr=-",
                                       "--telemetry=disable",
                                       "--log-level=error",
                                       "--test-enable-new-auth=true",
                                       "--setup-database=harwick",
                                       std::string("--setup-username=") + kUser,
                                       std::string("--setup-password=") + kPassword};
    if (FTlsPort) {
      Arguments.push_back("--listen-tls=127.0.0.1:" + std::to_string(FTlsPort));
      Arguments.push_back("--listen-tls-cert-file=" + FTls.Certificate.string());
      Arguments.push_back("--listen-tls-key-file=" + FTls.Key.string());
      if (!FTls.ClientCa.empty())
        Arguments.push_back("--listen-tls-ca-file=" + FTls.ClientCa.string());
    }
    FProcess = std::make_unique<TChildProcess>(Binary(), Arguments, FFolder.Path());
  }

  // Waits until the server itself listens on its port (true), or has ended
  // (false).
  bool Listening() const {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ListensOn(FProcess->Pid(), FPort) ||
           (FTlsPort && !ListensOn(FProcess->Pid(), FTlsPort))) {
      if (FProcess->Wait(std::chrono::milliseconds(0))) return false;
      if (std::chrono::steady_clock::now() > Deadline) {
        throw std::runtime_error("FerretDB did not listen on port " + std::to_string(FPort) +
                                 " within 30 s");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  testing_support::TTempFolder FFolder;
  int FPort = 0;
  int FTlsPort = 0;
  TTls FTls;
  bool FStarted = false;
  std::unique_ptr<TChildProcess> FProcess;
};

// The test server's password as the credential "dashboard-password" in
// AFolder, written the way the platform writes every credential.
inline void WriteDashboardCredential(const std::filesystem::path& AFolder) {
  platform::WriteCredential(AFolder, "dashboard-password", TFerretDb::kPassword);
}

}  // namespace veltor::testing_support
