// A small HTTP server on a free loopback port that answers every request
// with the answer the test set, or holds it until the test releases it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "support/LoopbackPort.h"

namespace veltor::testing_support {

// Answers HTTP requests on one background thread, one connection at a time, so a held request also
// keeps later ones waiting. The thread polls the listening socket, records what it received, wakes
// waiting tests, and builds the response once it is not held. FMutex guards the answer and the
// last request, and FChanged signals both arrivals and releases.
class THttpServer {
 public:
  THttpServer() : FSocket(ListenOnLoopback(FPort)) {
    FThread = std::thread([this] { Serve(); });
  }
  ~THttpServer() {
    // Set before Release, so a Serve woken from a held request finds the loop ended; the socket
    // closes only after the join, when Serve no longer uses it.
    FStopping = true;
    Release();
    FThread.join();
    ::close(FSocket);
  }
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  // "127.0.0.1:PORT", as the settings name a host.
  std::string Host() const { return "127.0.0.1:" + std::to_string(FPort); }

  void Answer(int AStatus, std::string ABody) {
    std::lock_guard Lock(FMutex);
    FStatus = AStatus;
    FBody = std::move(ABody);
  }
  // Requests wait, unanswered, until Release.
  void Hold() { FHeld = true; }
  void Release() {
    {
      std::lock_guard Lock(FMutex);
      FHeld = false;
    }
    FChanged.notify_all();
  }
  // Waits (bounded) until a request has arrived; true when one did.
  bool WaitForRequest(std::chrono::milliseconds ATimeout) {
    // The count is never reset, so once one request has arrived, later calls return true at once.
    std::unique_lock Lock(FMutex);
    return FChanged.wait_for(Lock, ATimeout, [this] { return FRequests > 0; });
  }
  int Requests() const { return FRequests; }
  std::string LastRequest() {
    std::lock_guard Lock(FMutex);
    return FLastRequest;
  }

 private:
  void Serve() {
    while (!FStopping) {
      pollfd Poll{FSocket, POLLIN, 0};
      // The 50 ms limit lets an idle loop notice FStopping.
      if (::poll(&Poll, 1, 50) <= 0) continue;
      const int Client = ::accept(FSocket, nullptr, nullptr);
      if (Client < 0) continue;
      char Buffer[4096];
      const ssize_t Read = ::recv(Client, Buffer, sizeof Buffer, 0);
      std::unique_lock Lock(FMutex);
      // A connection that closes or fails before sending still counts as a request, with empty
      // text.
      FLastRequest.assign(Buffer, Read > 0 ? static_cast<std::size_t>(Read) : 0);
      ++FRequests;
      FChanged.notify_all();
      FChanged.wait(Lock, [this] { return !FHeld || FStopping; });
      // Built after the wait, so an Answer given during a hold applies to the held request.
      const std::string Response = "HTTP/1.1 " + std::to_string(FStatus) +
                                   " X\r\nContent-Length: " + std::to_string(FBody.size()) +
                                   "\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" +
                                   FBody;
      Lock.unlock();
      ::send(Client, Response.data(), Response.size(), MSG_NOSIGNAL);
      ::close(Client);
    }
  }

  // Declared before FSocket, whose initializer writes the chosen port here; in the reverse order,
  // the 0 would overwrite it.
  int FPort = 0;
  int FSocket = -1;
  std::thread FThread;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::atomic<bool> FStopping = false;
  bool FHeld = false;
  std::atomic<int> FRequests = 0;
  int FStatus = 200;
  std::string FBody = "192.0.2.44";
  std::string FLastRequest;
};

}  // namespace veltor::testing_support
