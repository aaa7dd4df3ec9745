// Name lookups as the machine answers them, with drive mappings that the
// test sets (Linux maps no drive letters of its own).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/Network.h"
#include "platform/Text.h"

namespace veltor::fakes {

class TFakeNetwork final : public platform::INetwork {
 public:
  // Drive ("M:") to its answer; IsRemoteDrive is true for every mapped drive.
  std::map<std::string, platform::TRemoteName> Mappings;
  // Host names that resolve to a fixed address, before the real lookup.
  std::map<std::string, std::string> Hosts;
  int LookupCount = 0;

  bool StartSockets() override { return true; }
  std::string LocalHostName() override { return FReal->LocalHostName(); }
  std::vector<std::string> IPv4Addresses(std::string_view AHost) override {
    ++LookupCount;
    if (auto Known = Hosts.find(AsciiLower(AHost)); Known != Hosts.end()) return {Known->second};
    return FReal->IPv4Addresses(AHost);
  }
  platform::TRemoteName RemoteNameOf(std::string_view ALocalName) override {
    auto Found = Mappings.find(AsciiUpper(ALocalName));
    return Found == Mappings.end() ? platform::TRemoteName{1200, ""} : Found->second;
  }
  bool IsRemoteDrive(std::string_view ARoot) override {
    return Mappings.count(AsciiUpper(ARoot.substr(0, 2))) == 1;
  }

 private:
  std::unique_ptr<platform::INetwork> FReal = platform::CreateNetwork();
};

// An HTTP client that answers every GET with one fixed answer.
class TFakeHttpClient final : public platform::IHttpClient {
 public:
  platform::THttpAnswer Answer;  // a failure unless the test sets one
  std::vector<std::string> Urls;
  std::function<void()> OnGet;  // runs inside each request, in the middle of a cycle
  platform::THttpAnswer Get(const std::string& AUrl, std::chrono::milliseconds,
                            std::size_t) override {
    Urls.push_back(AUrl);
    if (OnGet) OnGet();
    return Answer;
  }
};

}  // namespace veltor::fakes
