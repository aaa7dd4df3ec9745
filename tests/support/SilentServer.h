// A server on a free loopback port that takes every connection and never
// answers: a store server whose login hangs.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackPort.h"

namespace veltor::testing_support {

class TSilentServer {
 public:
  TSilentServer() : FSocket(ListenOnLoopback(FPort)) {
    FThread = std::thread([this] {
      while (!FStopping) {
        pollfd Poll{FSocket, POLLIN, 0};
        if (::poll(&Poll, 1, 50) <= 0) continue;
        const int Client = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (Client < 0) continue;
        FClients.push_back(Client);  // held open, unanswered
        ++FConnections;
      }
    });
  }
  ~TSilentServer() {
    FStopping = true;
    FThread.join();
    for (const int Client : FClients) ::close(Client);
    ::close(FSocket);
  }
  TSilentServer(const TSilentServer&) = delete;
  TSilentServer& operator=(const TSilentServer&) = delete;

  int Port() const { return FPort; }
  // The connections taken so far.
  int Connections() const { return FConnections; }

 private:
  int FPort = 0;
  int FSocket = -1;
  std::thread FThread;
  std::atomic<bool> FStopping = false;
  std::atomic<int> FConnections = 0;
  std::vector<int> FClients;
};

}  // namespace veltor::testing_support
