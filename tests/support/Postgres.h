// A PostgreSQL server of the test's own, on a free loopback port in a temp
// folder, with one password account: a real database server with a real
// ODBC driver (psqlODBC), for what the SQLite driver cannot show (a login
// that is refused, a server that runs statements as written).
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/LoopbackPort.h"
#include "support/TempFolder.h"

namespace veltor::testing_support {

// PostgreSQL's ODBC driver (psqlODBC), as Debian installs it.
inline constexpr const char* kPostgresOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";

class TPostgres {
 public:
  static constexpr const char* kUser = "veltor";
  // Braces and a semicolon: the connection string must carry it whole.
  static constexpr const char* kPassword = "Pg;se}cret=1";
  static constexpr const char* kDriver = kPostgresOdbcDriver;

  // AFirstPort, when given, is the port tried first; a port lost before
  // the server binds it is replaced by another, a few times.
  explicit TPostgres(int AFirstPort = 0) : FPort(AFirstPort) {
    ::chmod(FFolder.Path().c_str(), 0777);  // the server's own account works here
    FFolder.Write("password", kPassword);
    ::chmod((FFolder / "password").c_str(), 0644);
    auto InitDb = Start("initdb", {"-D", (FFolder / "data").string(), "-U", kUser,
                                   "--pwfile=" + (FFolder / "password").string(), "-A",
                                   "scram-sha-256", "-E", "UTF8", "--locale=C"});
    if (InitDb->Wait(std::chrono::seconds(60)) != 0) {
      throw std::runtime_error("initdb failed: " + FFolder.Read("stderr.txt"));
    }
    for (int Try = 1;; ++Try) {
      if (!FPort) FPort = FreeLoopbackPort();
      FServer = Start("postgres", {"-D", (FFolder / "data").string(), "-p", Port(), "-k",
                                   FFolder.Path().string(), "-c", "listen_addresses=127.0.0.1",
                                   "-c", "fsync=off"});
      if (Ready()) break;
      const std::string Error = FFolder.Read("stderr.txt");
      if (Try == kPortTries || !LostItsPort(Error)) {
        throw std::runtime_error("PostgreSQL did not start on port " + Port() + ": " + Error);
      }
      FPort = 0;
    }
  }
  ~TPostgres() {
    FServer->Signal(SIGQUIT);  // immediate shutdown
    FServer->Wait(std::chrono::seconds(10));
  }
  TPostgres(const TPostgres&) = delete;
  TPostgres& operator=(const TPostgres&) = delete;

  std::string Port() const { return std::to_string(FPort); }
  // A connection-string template for the server's database "postgres".
  std::string Template() const {
    return std::string("Driver=") + kDriver + ";Server=127.0.0.1;Port=" + Port() +
           ";Database=postgres;UID={User};PWD={Password};BoolsAsChar=0";
  }

 private:
  static std::filesystem::path Program(const char* AName) {
    for (const auto& Version : std::filesystem::directory_iterator("/usr/lib/postgresql")) {
      const auto Path = Version.path() / "bin" / AName;
      if (std::filesystem::exists(Path)) return Path;
    }
    throw std::runtime_error(std::string("PostgreSQL's ") + AName +
                             " is not installed: run scripts/install-deps.sh");
  }

  // The server refuses to run as root: then it runs as its own account.
  std::unique_ptr<TChildProcess> Start(const char* AName, std::vector<std::string> AArguments) {
    if (::geteuid() != 0) {
      return std::make_unique<TChildProcess>(Program(AName), AArguments, FFolder.Path());
    }
    std::vector<std::string> Arguments = {"--reuid=postgres", "--regid=postgres", "--init-groups",
                                          Program(AName).string()};
    Arguments.insert(Arguments.end(), AArguments.begin(), AArguments.end());
    return std::make_unique<TChildProcess>("/usr/bin/setpriv", Arguments, FFolder.Path());
  }

  // Waits until the server takes connections, which it writes into its pid
  // file (true), or has ended (false).
  bool Ready() {
    for (int I = 0; I < 400; ++I) {
      if (FFolder.Read("data/postmaster.pid").find("ready") != std::string::npos) return true;
      if (FServer->Wait(std::chrono::milliseconds(0))) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("PostgreSQL did not start within 20 s: " + FFolder.Read("stderr.txt"));
  }

  testing_support::TTempFolder FFolder;
  int FPort;
  std::unique_ptr<TChildProcess> FServer;
};

}  // namespace veltor::testing_support
