// What one dashboard server receives from a fleet of stores. Many simulated
// stores, each with its own install folder, identity and store database,
// run the real cycle code against one FerretDB, through a loopback relay
// that counts the wire messages and bytes each way (the connection
// handshake and authentication included).
//
//   build/release/bench/fleet_benchmark [stores] [batch] [idle seconds] [fleet] [interval minutes]
//
// Stores start a batch at a time, all of a batch at once (a burst: their
// first cycles run together, one thread each). When every batch has run,
// the stores stay idle for a while (65 s by default: longer than the
// driver's 60 s heartbeat, so a cycle pays the server check that a cycle
// 30 minutes after the last one pays) and then run one steady cycle each.
// Last, the figures are scaled to a fleet (10,000 stores) at an interval
// (30 minutes) as plain arithmetic.
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "dashboard/hwMongo.h"
#include "fakes/ManualEventLoop.h"
#include "host/VeltorService.h"
#include "platform/Processes.h"
#include "support/DashboardAdmin.h"
#include "support/FerretDb.h"
#include "support/HttpServer.h"
#include "support/StoreFiles.h"
#include "support/TempFolder.h"

using namespace veltor;
using TClock = std::chrono::steady_clock;

namespace {

struct TTraffic {
  std::uint64_t Connections = 0;
  std::uint64_t Requests = 0;  // messages from the stores
  std::uint64_t Replies = 0;   // messages from the server
  std::uint64_t BytesUp = 0;
  std::uint64_t BytesDown = 0;
  TTraffic operator-(const TTraffic& A) const {
    return {Connections - A.Connections, Requests - A.Requests, Replies - A.Replies,
            BytesUp - A.BytesUp, BytesDown - A.BytesDown};
  }
  TTraffic& operator+=(const TTraffic& A) {
    Connections += A.Connections;
    Requests += A.Requests;
    Replies += A.Replies;
    BytesUp += A.BytesUp;
    BytesDown += A.BytesDown;
    return *this;
  }
};

// A relay on loopback in front of the server. Counts connections, bytes and
// MongoDB wire messages (each begins with its int32 length) in each direction.
class TCountingRelay {
 public:
  explicit TCountingRelay(int AServerPort) : FServerPort(AServerPort) {
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Size = sizeof Address;
    if (::bind(FListener, reinterpret_cast<sockaddr*>(&Address), Size) != 0 ||
        ::listen(FListener, 4096) != 0 ||
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Size) != 0) {
      std::perror("relay");
      std::exit(1);
    }
    FPort = ntohs(Address.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TCountingRelay() {
    FStop = true;
    FThread.join();
    ::close(FListener);
    for (auto& Link : FLinks) {
      ::close(Link.Client);
      ::close(Link.Server);
    }
  }

  int Port() const { return FPort; }
  TTraffic Traffic() {
    const std::lock_guard Guard(FLock);
    return FTraffic;
  }

 private:
  // One direction of a link: bytes still to come of the current message's length field and body.
  struct TStream {
    std::uint64_t Left = 0;  // bytes of the current message still to come
    unsigned char Length[4] = {};
    int LengthRead = 0;
  };
  struct TLink {
    int Client = -1;
    int Server = -1;
    TStream Up;
    TStream Down;
  };

  // Counts the message starts in AData of one direction.
  static std::uint64_t Messages(TStream& AStream, const char* AData, std::size_t ASize) {
    std::uint64_t Started = 0;
    for (std::size_t I = 0; I < ASize;) {
      if (AStream.Left > 0) {
        const std::size_t Take = std::min<std::uint64_t>(AStream.Left, ASize - I);
        AStream.Left -= Take;
        I += Take;
        continue;
      }
      AStream.Length[AStream.LengthRead++] = static_cast<unsigned char>(AData[I++]);
      if (AStream.LengthRead == 4) {
        const std::uint32_t Length = AStream.Length[0] | AStream.Length[1] << 8 |
                                     AStream.Length[2] << 16 |
                                     static_cast<std::uint32_t>(AStream.Length[3]) << 24;
        AStream.LengthRead = 0;
        AStream.Left = Length >= 4 ? Length - 4 : 0;
        ++Started;
      }
    }
    return Started;
  }

  int ConnectToServer() const {
    const int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Address.sin_port = htons(static_cast<std::uint16_t>(FServerPort));
    if (::connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
      ::close(Socket);
      return -1;
    }
    return Socket;
  }

  // Moves what AFrom has to ATo; false when the link is done.
  bool Pass(int AFrom, int ATo, TStream& AStream, bool AUp) {
    char Buffer[64 * 1024];
    const ssize_t Read = ::recv(AFrom, Buffer, sizeof Buffer, 0);
    if (Read <= 0) return false;
    for (ssize_t Sent = 0; Sent < Read;) {
      const ssize_t Wrote =
          ::send(ATo, Buffer + Sent, static_cast<std::size_t>(Read - Sent), MSG_NOSIGNAL);
      if (Wrote <= 0) return false;
      Sent += Wrote;
    }
    const std::uint64_t Started = Messages(AStream, Buffer, static_cast<std::size_t>(Read));
    const std::lock_guard Guard(FLock);
    (AUp ? FTraffic.BytesUp : FTraffic.BytesDown) += static_cast<std::uint64_t>(Read);
    (AUp ? FTraffic.Requests : FTraffic.Replies) += Started;
    return true;
  }

  void Serve() {
    while (!FStop) {
      std::vector<pollfd> Polls{{FListener, POLLIN, 0}};
      for (const auto& Link : FLinks) {
        Polls.push_back({Link.Client, POLLIN, 0});
        Polls.push_back({Link.Server, POLLIN, 0});
      }
      if (::poll(Polls.data(), Polls.size(), 50) <= 0) continue;
      std::vector<TLink> Kept;
      for (std::size_t I = 0; I < FLinks.size(); ++I) {
        auto& Link = FLinks[I];
        bool Open = true;
        if (Polls[1 + 2 * I].revents) Open = Pass(Link.Client, Link.Server, Link.Up, true);
        if (Open && Polls[2 + 2 * I].revents)
          Open = Pass(Link.Server, Link.Client, Link.Down, false);
        if (Open) {
          Kept.push_back(Link);
        } else {
          ::close(Link.Client);
          ::close(Link.Server);
        }
      }
      FLinks = std::move(Kept);
      if (Polls[0].revents & POLLIN) {
        const int Client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        const int Server = Client >= 0 ? ConnectToServer() : -1;
        if (Server >= 0) {
          FLinks.push_back({Client, Server, {}, {}});
          const std::lock_guard Guard(FLock);
          ++FTraffic.Connections;
        } else if (Client >= 0) {
          ::close(Client);
        }
      }
    }
  }

  int FServerPort;
  int FListener = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::vector<TLink> FLinks;
  std::mutex FLock;
  TTraffic FTraffic;
  std::thread FThread;
};

// One simulated store: its install folder, store database and service.
struct TStore {
  TStore(int AIndex, const std::string& AUri, const std::string& AEchoHost)
      : Network(platform::CreateNetwork()),
        Http(platform::CreateHttpClient()),
        Processes(platform::CreateProcesses()) {
    const auto Dictionary =
        bench::LayOutDemoStore(Install, AUri, AEchoHost, testing_support::TStoreTransport::StandIn);
    testing_support::RunSql(Dictionary,
                            "UPDATE FsData SET StoreID = 'FLEET-" + std::to_string(AIndex) + "'");
    StoreClient = platform::CreateStoreClient(Install.Path());
    Service = std::make_unique<TVeltorService>(TServiceEnvironment{
        Loop, Log, Install / "VeltorSvc", *StoreClient, *Network, *Http, *Processes});
  }

  testing_support::TTempFolder Install;
  fakes::TManualEventLoop Loop;
  bench::TPrintingEventLog Log;
  std::unique_ptr<platform::IStoreClient> StoreClient;
  std::unique_ptr<platform::INetwork> Network;
  std::unique_ptr<platform::IHttpClient> Http;
  std::unique_ptr<platform::IProcesses> Processes;
  std::unique_ptr<TVeltorService> Service;
};

double Seconds(TClock::time_point AStart) {
  return std::chrono::duration<double>(TClock::now() - AStart).count();
}

// Runs AStep for every store at once, a thread each; the wall time.
template <typename TStep>
double AllAtOnce(std::vector<std::unique_ptr<TStore>>& AStores, std::size_t AFrom, std::size_t ATo,
                 TStep AStep) {
  const auto Start = TClock::now();
  std::vector<std::thread> Threads;
  for (std::size_t I = AFrom; I < ATo; ++I) Threads.emplace_back([&, I] { AStep(*AStores[I]); });
  for (auto& Thread : Threads) Thread.join();
  return Seconds(Start);
}

void PrintPerStore(const char* AWhat, const TTraffic& ATraffic, std::size_t AStores) {
  const double N = static_cast<double>(AStores);
  std::printf(
      "%s, per store: %.2f connections, %.2f requests, %.2f replies, %.0f bytes up, "
      "%.0f bytes down\n",
      AWhat, static_cast<double>(ATraffic.Connections) / N,
      static_cast<double>(ATraffic.Requests) / N, static_cast<double>(ATraffic.Replies) / N,
      static_cast<double>(ATraffic.BytesUp) / N, static_cast<double>(ATraffic.BytesDown) / N);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows as it comes
  const std::size_t Stores = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 500;
  const std::size_t Batch = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100;
  const int IdleSeconds = argc > 3 ? std::atoi(argv[3]) : 65;
  const double Fleet = argc > 4 ? std::atof(argv[4]) : 10000;
  const double IntervalMinutes = argc > 5 ? std::atof(argv[5]) : 30;
  if (Stores == 0 || Batch == 0) {
    std::fprintf(stderr, "usage: %s [stores] [batch] [idle seconds] [fleet] [interval minutes]\n",
                 argv[0]);
    return 2;
  }

  // A store holds a few files and sockets open: room for all of them.
  rlimit Files{};
  ::getrlimit(RLIMIT_NOFILE, &Files);
  Files.rlim_cur = Files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &Files);

  testing_support::TTempFolder Home;
  ::setenv("XDG_DATA_HOME", (Home / "data-home").c_str(), 1);
  ::unsetenv("CREDENTIALS_DIRECTORY");
  testing_support::TFerretDb Server;
  TCountingRelay Relay(Server.Port());
  testing_support::THttpServer Echo;
  Echo.Answer(200, "203.0.113.7");
  const std::string Uri = std::string("mongodb://") + testing_support::TFerretDb::kUser +
                          "@127.0.0.1:" + std::to_string(Relay.Port()) + "/harwick";

  // The index a dashboard serving a fleet gives the store documents: each
  // cycle finds its store's document by these two fields.
  {
    const dashboard::TClient Client = testing_support::DashboardAdmin(Server.Port());
    bson_error_t Error;
    const dashboard::TBson Command(BCON_NEW("createIndexes", BCON_UTF8("VeltorMain"), "indexes",
                                            "[", "{", "key", "{", "enterprise_name", BCON_INT32(1),
                                            "store_name", BCON_INT32(1), "}", "name",
                                            BCON_UTF8("store"), "}", "]"));
    const bool Made = mongoc_client_command_simple(Client.get(), "harwick", Command.get(), nullptr,
                                                   nullptr, &Error);
    std::printf("index {enterprise_name, store_name} on VeltorMain: %s\n",
                Made ? "created" : Error.message);
  }

  std::printf("== %zu stores, in batches of %zu started at once, against one FerretDB\n", Stores,
              Batch);
  std::vector<std::unique_ptr<TStore>> All;
  TTraffic FirstCycles;
  double FirstBurstPace = 0;      // seconds a store, in the first batch (few documents yet)
  double LastBurstPace = 0;       // the same in the last batch
  std::size_t LastBurstFrom = 0;  // the store documents there were before the last batch
  for (std::size_t From = 0; From < Stores; From += Batch) {
    for (std::size_t I = From; I < std::min(Stores, From + Batch); ++I)
      All.push_back(std::make_unique<TStore>(static_cast<int>(I), Uri, Echo.Host()));
    const TTraffic Before = Relay.Traffic();
    const double Wall = AllAtOnce(All, From, All.size(), [](TStore& AStore) {
      AStore.Service->LoadIniSettings();
      AStore.Service->CallPushValuesToDashboard();
    });
    const TTraffic Burst = Relay.Traffic() - Before;
    FirstCycles += Burst;
    const double Size = static_cast<double>(All.size() - From);
    std::printf(
        "burst of %zu stores: first cycles done in %.2f s (%.0f requests/s at the server)\n",
        All.size() - From, Wall, static_cast<double>(Burst.Requests) / Wall);
    if (From == 0) FirstBurstPace = Wall / Size;
    LastBurstPace = Wall / Size;
    LastBurstFrom = From;
  }
  PrintPerStore("first cycle after a start (connect, authenticate, upload everything)", FirstCycles,
                All.size());

  std::printf("== idle for %d s, then one steady cycle per store\n", IdleSeconds);
  std::this_thread::sleep_for(std::chrono::seconds(IdleSeconds));
  // The dashboard's own client moves the heartbeat back, so that each steady
  // cycle has its heartbeat to write, as cycles minutes apart have; it talks
  // to the server directly and is not counted.
  {
    TStore& First = *All.front();
    dashboard::ThwMongo Dashboard(First.Service->DashboardSettings());
    Dashboard.DoConnect("harwick", "VeltorMain");
    for (auto& Store : All)
      Dashboard.MyValueSetGet("VeltorMain", Store->Service->EnterpriseID(),
                              Store->Service->StoreID(), "Checked", "");
  }
  const TTraffic Before = Relay.Traffic();
  for (std::size_t From = 0; From < All.size(); From += Batch) {
    AllAtOnce(All, From, std::min(All.size(), From + Batch),
              [](TStore& AStore) { AStore.Service->CallPushValuesToDashboard(); });
  }
  const TTraffic Steady = Relay.Traffic() - Before;
  PrintPerStore("steady cycle after the idle time", Steady, All.size());

  // The fleet, as arithmetic on the figures above.
  const double N = static_cast<double>(All.size());
  const double CyclesPerSecond = Fleet / (IntervalMinutes * 60);
  const double RequestsPerCycle = static_cast<double>(Steady.Requests) / N;
  const double UpPerCycle = static_cast<double>(Steady.BytesUp) / N;
  const double DownPerCycle = static_cast<double>(Steady.BytesDown) / N;
  std::printf("== %.0f stores, one cycle each every %.0f minutes\n", Fleet, IntervalMinutes);
  std::printf(
      "steady: %.1f cycles/s, %.1f requests/s, %.1f KiB/s up, %.1f KiB/s down; "
      "a day: %.0f MiB up, %.0f MiB down\n",
      CyclesPerSecond, CyclesPerSecond * RequestsPerCycle, CyclesPerSecond * UpPerCycle / 1024,
      CyclesPerSecond * DownPerCycle / 1024, CyclesPerSecond * UpPerCycle * 86400 / 1048576,
      CyclesPerSecond * DownPerCycle * 86400 / 1048576);
  const double FirstRequests = static_cast<double>(FirstCycles.Requests) / N;
  std::printf(
      "all at once (every store restarted together): %.0f connections, %.0f requests, "
      "%.1f MiB up, %.1f MiB down\n",
      Fleet, Fleet * FirstRequests, Fleet * static_cast<double>(FirstCycles.BytesUp) / N / 1048576,
      Fleet * static_cast<double>(FirstCycles.BytesDown) / N / 1048576);
  std::printf(
      "this server took %.1f ms a store in the first burst and %.1f ms in the last "
      "(%zu store documents by then): %.0f s for the fleet at the first pace\n",
      FirstBurstPace * 1000, LastBurstPace * 1000, LastBurstFrom, Fleet * FirstBurstPace);
  return 0;
}
