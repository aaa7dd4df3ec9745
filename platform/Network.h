// Networking as the service needs it: host names and their IPv4
// addresses, the remote names of mapped drives, and one plain HTTP GET.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltor::platform {

// The network provider's answer for a local device name (a drive letter
// with its colon): result 0 for a connected mapping, 1201 for a remembered
// one that is not connected now (its name is still given), anything else
// for no mapping at all.
struct TRemoteName {
  unsigned long Result = 0;
  std::string Name;
};
inline constexpr unsigned long kRemoteNameNotConnected = 1201;

class INetwork {
 public:
  virtual ~INetwork() = default;
  // Starts the socket library (version 1.1 where there is one to start).
  virtual bool StartSockets() = 0;
  virtual std::string LocalHostName() = 0;
  // The IPv4 addresses of AHost in dotted form, the first one first; empty
  // when the name does not resolve.
  virtual std::vector<std::string> IPv4Addresses(std::string_view AHost) = 0;
  virtual TRemoteName RemoteNameOf(std::string_view ALocalName) = 0;
  // Whether the drive of ARoot ("M:\") is a remote network drive.
  virtual bool IsRemoteDrive(std::string_view ARoot) = 0;
};

std::unique_ptr<INetwork> CreateNetwork();

struct THttpAnswer {
  bool Ok = false;  // connected, and answered with a success status
  std::string Body;
};

class IHttpClient {
 public:
  virtual ~IHttpClient() = default;
  // One plain GET of AUrl. ATimeout bounds the connect and, again, the
  // wait for the answer; a body longer than AMaxBody is not read and
  // counts as a failure.
  virtual THttpAnswer Get(const std::string& AUrl, std::chrono::milliseconds ATimeout,
                          std::size_t AMaxBody) = 0;
};

std::unique_ptr<IHttpClient> CreateHttpClient();

}  // namespace veltor::platform
