// Linux has no drive letters: nothing is ever mapped and no drive is remote.
#include "platform/Network.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "PosixFiles.h"
#include "platform/HttpAnswer.h"

namespace veltor::platform {

namespace {

constexpr unsigned long kNoMapping = 1200;  // "not a valid device name"

class TPosixNetwork final : public INetwork {
 public:
  bool StartSockets() override { return true; }

  std::string LocalHostName() override {
    char Name[260] = {};
    if (::gethostname(Name, sizeof Name - 1) != 0) return {};
    return Name;
  }

  std::vector<std::string> IPv4Addresses(std::string_view AHost) override {
    addrinfo Hints{};
    Hints.ai_family = AF_INET;
    Hints.ai_socktype = SOCK_STREAM;
    addrinfo* Found = nullptr;
    const std::string Host(AHost);
    if (::getaddrinfo(Host.c_str(), nullptr, &Hints, &Found) != 0 || !Found) return {};
    std::vector<std::string> Addresses;
    for (addrinfo* Entry = Found; Entry; Entry = Entry->ai_next) {
      char Text[INET_ADDRSTRLEN] = {};
      const auto* Address = reinterpret_cast<sockaddr_in*>(Entry->ai_addr);
      if (::inet_ntop(AF_INET, &Address->sin_addr, Text, sizeof Text)) {
        bool Seen = false;
        for (const auto& Known : Addresses) Seen = Seen || Known == Text;
        if (!Seen) Addresses.emplace_back(Text);
      }
    }
    ::freeaddrinfo(Found);
    return Addresses;
  }

  TRemoteName RemoteNameOf(std::string_view) override { return {kNoMapping, {}}; }
  bool IsRemoteDrive(std::string_view) override { return false; }
};

using TClock = std::chrono::steady_clock;

// The addresses of AHost:APort, or none when the lookup fails or takes past
// ADeadline. The lookup runs on a thread of its own, left to finish by
// itself when the wait ends first: getaddrinfo has no time limit of ours.
std::vector<sockaddr_storage> LookUp(const std::string& AHost, const std::string& APort,
                                     TClock::time_point ADeadline) {
  struct TLookup {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    std::vector<sockaddr_storage> Addresses;
  };
  auto Lookup = std::make_shared<TLookup>();
  try {
    std::thread([Lookup, AHost, APort] {
      addrinfo Hints{};
      Hints.ai_family = AF_UNSPEC;
      Hints.ai_socktype = SOCK_STREAM;
      Hints.ai_flags = AI_ADDRCONFIG;
      addrinfo* Found = nullptr;
      std::vector<sockaddr_storage> Addresses;
      if (::getaddrinfo(AHost.c_str(), APort.c_str(), &Hints, &Found) == 0) {
        for (addrinfo* Entry = Found; Entry; Entry = Entry->ai_next) {
          if (Entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
          sockaddr_storage Address{};
          std::memcpy(&Address, Entry->ai_addr, Entry->ai_addrlen);
          Addresses.push_back(Address);
        }
        ::freeaddrinfo(Found);
      }
      const std::lock_guard Guard(Lookup->Lock);
      Lookup->Addresses = std::move(Addresses);
      Lookup->Finished = true;
      Lookup->Done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return {};  // no thread to be had
  }
  std::unique_lock Guard(Lookup->Lock);
  if (!Lookup->Done.wait_until(Guard, ADeadline, [&] { return Lookup->Finished; })) return {};
  return std::move(Lookup->Addresses);
}

int MillisecondsUntil(TClock::time_point ADeadline) {
  const auto Left =
      std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - TClock::now()).count();
  return Left <= 0 ? 0 : static_cast<int>(std::min<long long>(Left, 1 << 30));
}

// Waits for AEvents on ASocket until ADeadline; false on time-out or failure.
bool WaitFor(int ASocket, short AEvents, TClock::time_point ADeadline) {
  for (;;) {
    pollfd Poll{ASocket, AEvents, 0};
    const int Ready = ::poll(&Poll, 1, MillisecondsUntil(ADeadline));
    if (Ready > 0) return true;
    if (Ready == 0 || errno != EINTR) return false;
  }
}

// A connected non-blocking socket to one of AAddresses, or -1.
TFileDescriptor Connect(const std::vector<sockaddr_storage>& AAddresses,
                        TClock::time_point ADeadline) {
  for (const auto& Address : AAddresses) {
    TFileDescriptor Socket(
        ::socket(Address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (Socket.Get() < 0) continue;
    const socklen_t Size =
        Address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (::connect(Socket.Get(), reinterpret_cast<const sockaddr*>(&Address), Size) == 0)
      return Socket;
    if (errno != EINPROGRESS || !WaitFor(Socket.Get(), POLLOUT, ADeadline)) continue;
    int Error = 0;
    socklen_t ErrorSize = sizeof Error;
    if (::getsockopt(Socket.Get(), SOL_SOCKET, SO_ERROR, &Error, &ErrorSize) == 0 && Error == 0)
      return Socket;
  }
  return TFileDescriptor(-1);
}

// Plain HTTP over a socket: the public address service needs nothing more.
class TSocketHttpClient final : public IHttpClient {
 public:
  THttpAnswer Get(const std::string& AUrl, std::chrono::milliseconds ATimeout,
                  std::size_t AMaxBody) override {
    const THttpUrl Url = ParseHttpUrl(AUrl);
    if (!Url.Valid) return {};
    const auto ConnectBy = TClock::now() + ATimeout;
    const TFileDescriptor Socket = Connect(LookUp(Url.Host, Url.Port, ConnectBy), ConnectBy);
    if (Socket.Get() < 0) return {};

    // Once connected, the answer must come within the bound.
    const auto AnswerBy = TClock::now() + ATimeout;
    const std::string Request = HttpGetRequest(Url);
    for (std::size_t Sent = 0; Sent < Request.size();) {
      const ssize_t Written =
          ::send(Socket.Get(), Request.data() + Sent, Request.size() - Sent, MSG_NOSIGNAL);
      if (Written > 0) {
        Sent += static_cast<std::size_t>(Written);
      } else if (Written < 0 && errno == EINTR) {
        continue;
      } else if (Written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!WaitFor(Socket.Get(), POLLOUT, AnswerBy)) return {};
      } else {
        return {};
      }
    }

    std::string Received;
    char Buffer[4096];
    for (;;) {
      const ssize_t Read = ::recv(Socket.Get(), Buffer, sizeof Buffer, 0);
      if (Read < 0 && errno == EINTR) continue;
      if (Read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!WaitFor(Socket.Get(), POLLIN, AnswerBy)) return {};
        continue;
      }
      if (Read < 0) return {};
      Received.append(Buffer, static_cast<std::size_t>(Read));
      THttpAnswer Answer;
      switch (ReadHttpAnswer(Received, Read == 0, AMaxBody, Answer)) {
        case THttpAnswerState::Done:
          if (!Answer.Ok) return {};
          return Answer;
        case THttpAnswerState::Bad:
          return {};
        case THttpAnswerState::NeedMore:
          if (Read == 0) return {};
          break;
      }
    }
  }
};

}  // namespace

std::unique_ptr<INetwork> CreateNetwork() {
  return std::make_unique<TPosixNetwork>();
}
std::unique_ptr<IHttpClient> CreateHttpClient() {
  return std::make_unique<TSocketHttpClient>();
}

}  // namespace veltor::platform
