// Loopback ports for the test servers. A port that is free when chosen can
// be taken by another program before the server binds it; a server started
// on it then ends at once, or, worse, the test talks to whoever took it.
// So a server counts as started only when its own process listens on the
// port, and one that lost its port starts again on another, a few times.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace veltor::testing_support {

// How often a server that lost its port between the choice and the bind is
// started again on another one.
inline constexpr int kPortTries = 5;

// True when the process APid itself holds a socket listening on
// 127.0.0.1:APort (Linux: /proc/net/tcp names the socket, /proc/PID/fd its
// holder).
inline bool ListensOn(pid_t APid, int APort) {
  std::ifstream Table("/proc/net/tcp");
  std::string Line;
  std::getline(Table, Line);  // the heading
  std::ostringstream Wanted;
  Wanted << "0100007F:" << std::uppercase << std::hex;
  Wanted.width(4);
  Wanted.fill('0');
  Wanted << APort;
  std::string Inode;
  while (std::getline(Table, Line)) {
    std::istringstream Fields(Line);
    std::string Slot, Local, Remote, State, Queues, Timer, Retransmits, Uid, Timeout;
    Fields >> Slot >> Local >> Remote >> State >> Queues >> Timer >> Retransmits >> Uid >>
        Timeout >> Inode;
    if (Local == Wanted.str() && State == "0A") break;  // 0A: LISTEN
    Inode.clear();
  }
  if (Inode.empty()) return false;
  const std::string Socket = "socket:[" + Inode + "]";
  std::error_code Error;
  const std::filesystem::path Descriptors = "/proc/" + std::to_string(APid) + "/fd";
  for (const auto& Entry : std::filesystem::directory_iterator(Descriptors, Error)) {
    std::error_code LinkError;
    if (std::filesystem::read_symlink(Entry.path(), LinkError).string() == Socket) return true;
  }
  return false;
}

// A socket listening on a free loopback port, which it names in APort. It
// is not handed on to the programs a test starts.
inline int ListenOnLoopback(int& APort) {
  const int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Length = sizeof Address;
  ::bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
  ::listen(Socket, 16);
  ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length);
  APort = ntohs(Address.sin_port);
  return Socket;
}

// A loopback port that nobody listens on now.
inline int FreeLoopbackPort() {
  int Port = 0;
  ::close(ListenOnLoopback(Port));
  return Port;
}

// A loopback port that another program listens on, for as long as this
// object lives.
class TTakenPort {
 public:
  TTakenPort() : FSocket(ListenOnLoopback(FPort)) {}
  ~TTakenPort() { ::close(FSocket); }
  TTakenPort(const TTakenPort&) = delete;
  TTakenPort& operator=(const TTakenPort&) = delete;

  int Port() const { return FPort; }

 private:
  int FPort = 0;
  int FSocket = -1;
};

// True when a server's error output says it could not bind its port.
inline bool LostItsPort(std::string AErrorOutput) {
  std::transform(AErrorOutput.begin(), AErrorOutput.end(), AErrorOutput.begin(),
                 [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  return AErrorOutput.find("address already in use") != std::string::npos;
}

}  // namespace veltor::testing_support
