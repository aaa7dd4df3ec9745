// A relay on a free loopback port in front of a server, that passes what the
// client sends at a bounded rate (a store's slow uplink) and what the server
// answers at once.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <thread>

#include "support/LoopbackPort.h"

namespace veltor::testing_support {

class TPacedRelay {
 public:
  TPacedRelay(int AServerPort, std::size_t AUpBytesPerSecond)
      : FServerPort(AServerPort), FRate(AUpBytesPerSecond), FListener(ListenOnLoopback(FPort)) {
    FAccepting = std::thread([this] { Accept(); });
  }
  ~TPacedRelay() {
    FStop = true;
    FAccepting.join();
    for (auto& Pump : FPumps) Pump.join();
    ::close(FListener);
  }
  TPacedRelay(const TPacedRelay&) = delete;
  TPacedRelay& operator=(const TPacedRelay&) = delete;

  int Port() const { return FPort; }

 private:
  void Accept() {
    while (!FStop) {
      pollfd Poll{FListener, POLLIN, 0};
      if (::poll(&Poll, 1, 50) <= 0) continue;
      const int Client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
      if (Client < 0) continue;
      const int Server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in Address{};
      Address.sin_family = AF_INET;
      Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      Address.sin_port = htons(static_cast<std::uint16_t>(FServerPort));
      if (::connect(Server, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
        ::close(Server);
        ::close(Client);
        continue;
      }
      auto Ended = std::make_shared<std::atomic<int>>(0);
      FPumps.emplace_back([=, this] { Pump(Client, Server, FRate, *Ended); });
      FPumps.emplace_back([=, this] { Pump(Server, Client, 0, *Ended); });
    }
  }

  // Moves bytes from AFrom to ATo, at most ARate a second (0: no bound),
  // until either side closes; the second pump of a link to end closes both.
  void Pump(int AFrom, int ATo, std::size_t ARate, std::atomic<int>& AEnded) {
    const auto Start = std::chrono::steady_clock::now();
    std::size_t Moved = 0;
    char Buffer[4096];
    while (!FStop) {
      pollfd Poll{AFrom, POLLIN, 0};
      if (::poll(&Poll, 1, 50) <= 0) continue;
      const ssize_t Read = ::recv(AFrom, Buffer, sizeof Buffer, 0);
      if (Read <= 0) break;
      if (::send(ATo, Buffer, static_cast<std::size_t>(Read), MSG_NOSIGNAL) != Read) break;
      Moved += static_cast<std::size_t>(Read);
      if (ARate > 0) {
        std::this_thread::sleep_until(Start + std::chrono::microseconds(Moved * 1000000 / ARate));
      }
    }
    ::shutdown(ATo, SHUT_RDWR);
    ::shutdown(AFrom, SHUT_RDWR);
    if (AEnded.fetch_add(1) == 1) {
      ::close(AFrom);
      ::close(ATo);
    }
  }

  int FServerPort;
  std::size_t FRate;
  int FPort = 0;
  int FListener;
  std::atomic<bool> FStop = false;
  std::thread FAccepting;
  std::list<std::thread> FPumps;
};

}  // namespace veltor::testing_support
