// Runs 1,000 steady-state collection cycles of the demo store against a
// dashboard server (FerretDB) and prints what one cycle costs: wall and CPU
// time of the service, commands sent to the dashboard, and how much the
// process's own memory grew over them. Then starts the real program as the
// service manager does (no arguments) in an install folder of its own and
// prints its resident memory after its first cycle: VmRSS, and RssAnon, the
// part that is its own rather than pages of the program and its libraries.
//
//   build/release/bench/cycle_benchmark [cycles]
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "dashboard/hwMongo.h"
#include "fakes/ManualEventLoop.h"
#include "host/VeltorService.h"
#include "platform/Processes.h"
#include "support/ChildProcess.h"
#include "support/FerretDb.h"
#include "support/HttpServer.h"
#include "support/StoreFiles.h"
#include "support/StoreTransport.h"
#include "support/TempFolder.h"

using namespace veltor;

namespace {

double CpuSeconds() {
  timespec Time{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Time);
  return static_cast<double>(Time.tv_sec) + static_cast<double>(Time.tv_nsec) / 1e9;
}

// A field of /proc/PID/status in KiB ("VmRSS", "RssAnon"), or -1.
long StatusKiB(const std::string& AProcess, const std::string& AField) {
  std::ifstream Status("/proc/" + AProcess + "/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind(AField + ":", 0) == 0) return std::atol(Line.c_str() + AField.size() + 1);
  return -1;
}

double MiB(long AKiB) {
  return static_cast<double>(AKiB) / 1024;
}

struct TFigures {
  double WallPerCycle = 0;
  double CpuPerCycle = 0;
};

// The real program started as the service manager starts it; prints its
// resident memory once its first cycle has mirrored the store's document.
void MeasureTheService(testing_support::TStoreTransport ATransport) {
  testing_support::TTempFolder Install;
  testing_support::TFerretDb Server;
  testing_support::THttpServer Echo;
  Echo.Answer(200, "203.0.113.7");
  bench::LayOutDemoStore(Install, Server.Uri(), Echo.Host(), ATransport);
  std::filesystem::copy_file(VELTOR_BINARY, Install / "VeltorSvc");
  const auto Mirror = Install / "data-home" / "Veltor" / "Veltor.ini";
  testing_support::TChildProcess Service(Install / "VeltorSvc", {}, Install.Path(),
                                         {"XDG_DATA_HOME=" + (Install / "data-home").string()});
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(Mirror) && std::chrono::steady_clock::now() < Deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!std::filesystem::exists(Mirror)) {
    std::printf("the service did not finish a cycle within 60 s: %s\n", Service.Stderr().c_str());
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the cycle's last writes
  const std::string Pid = std::to_string(Service.Pid());
  std::printf(
      "the service (VeltorSvc, no arguments) after its first cycle: VmRSS %.1f MiB, "
      "RssAnon %.1f MiB\n",
      MiB(StatusKiB(Pid, "VmRSS")), MiB(StatusKiB(Pid, "RssAnon")));
  Service.Signal(SIGTERM);
  Service.Wait();
}

// One run of ACycles steady cycles with the store database reached through ATransport.
TFigures Run(int Cycles, testing_support::TStoreTransport ATransport) {
  bench::PrintTransportHeading(ATransport);
  testing_support::TTempFolder Install;
  ::setenv("XDG_DATA_HOME", (Install / "data-home").c_str(), 1);
  ::unsetenv("CREDENTIALS_DIRECTORY");
  MeasureTheService(ATransport);

  testing_support::TFerretDb Server;
  testing_support::THttpServer Echo;
  Echo.Answer(200, "203.0.113.7");
  bench::LayOutDemoStore(Install, Server.Uri(), Echo.Host(), ATransport);

  fakes::TManualEventLoop Loop;
  bench::TPrintingEventLog Log;
  auto StoreClient = platform::CreateStoreClient(Install.Path());
  auto Network = platform::CreateNetwork();
  auto Http = platform::CreateHttpClient();
  auto Processes = platform::CreateProcesses();
  TVeltorService Service(
      {Loop, Log, Install / "VeltorSvc", *StoreClient, *Network, *Http, *Processes});

  Service.LoadIniSettings();
  Service.CallPushValuesToDashboard();  // the first cycle uploads everything
  const auto FirstCommands = Service.DashboardCommandsSent();

  // One steady cycle first, so that the growth counts the cycles and not the first fills.
  Service.CallPushValuesToDashboard();
  const long OwnBefore = StatusKiB("self", "RssAnon");
  const auto Commands = Service.DashboardCommandsSent();
  const double Cpu = CpuSeconds();
  const auto Start = std::chrono::steady_clock::now();
  // The dashboard's own client: it moves the heartbeat back, so that every
  // cycle has its heartbeat to write, as cycles minutes apart have.
  dashboard::ThwMongo Dashboard(Service.DashboardSettings());
  Dashboard.DoConnect("harwick", "VeltorMain");
  for (int I = 0; I < Cycles; ++I) {
    Dashboard.MyValueSetGet("VeltorMain", Service.EnterpriseID(), Service.StoreID(), "Checked", "");
    Service.CallPushValuesToDashboard();
  }
  const double Wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  const double CpuUsed = CpuSeconds() - Cpu;
  const long OwnAfter = StatusKiB("self", "RssAnon");

  std::printf("first cycle: %llu commands to the dashboard\n",
              static_cast<unsigned long long>(FirstCommands));
  std::printf("steady cycles: %d\n", Cycles);
  std::printf("wall time per cycle: %.2f ms\n", Wall * 1000 / Cycles);
  std::printf("CPU time per cycle (service only): %.2f ms\n", CpuUsed * 1000 / Cycles);
  std::printf("commands per cycle: %.2f\n",
              static_cast<double>(Service.DashboardCommandsSent() - Commands) / Cycles);
  std::printf(
      "the process's own memory (RssAnon) over the %d cycles: %.2f -> %.2f MiB "
      "(growth %.2f MiB)\n",
      Cycles, MiB(OwnBefore), MiB(OwnAfter), MiB(OwnAfter - OwnBefore));
  return {Wall / Cycles, CpuUsed / Cycles};
}

}  // namespace

// Both transports in one run, the stand-in first; peak memory is the process's.
int main(int argc, char** argv) {
  const int Cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
  const TFigures StandIn = Run(Cycles, testing_support::TStoreTransport::StandIn);
  const TFigures Odbc = Run(Cycles, testing_support::TStoreTransport::Odbc);
  std::printf("== ODBC against the stand-in: wall time %.2f times, CPU time %.2f times\n",
              Odbc.WallPerCycle / StandIn.WallPerCycle, Odbc.CpuPerCycle / StandIn.CpuPerCycle);
  return 0;
}
