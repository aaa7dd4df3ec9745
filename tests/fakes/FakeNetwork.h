// Name lookups from a table the test sets, never the real resolver (a test
// must not depend on this machine's name or DNS), with drive mappings that
// the test sets (Linux maps no drive letters of its own).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Network.h"
#include "platform/Text.h"

namespace veltor::fakes {

class TFakeNetwork final : public platform::INetwork {
 public:
  // Drive ("M:") to its answer; IsRemoteDrive is true for every mapped drive.
  std::map<std::string, platform::TRemoteName> Mappings;
  // This machine's name.
  std::string HostName = "storepc";
  // The names that resolve, in lower case, each to its addresses in the
  // resolver's order; any other name does not resolve and is kept in Unknown.
  std::map<std::string, std::vector<std::string>> Hosts = {{"storepc", {"192.0.2.1"}},
                                                           {"localhost", {"127.0.0.1"}}};
  std::set<std::string> Unknown;
  int LookupCount = 0;

  bool StartSockets() override { return true; }
  std::string LocalHostName() override { return HostName; }
  std::vector<std::string> IPv4Addresses(std::string_view AHost) override {
    ++LookupCount;
    if (auto Known = Hosts.find(AsciiLower(AHost)); Known != Hosts.end()) return Known->second;
    if (IsIPv4Literal(AHost)) return {std::string(AHost)};  // as a resolver answers it
    Unknown.insert(std::string(AHost));
    return {};
  }
  platform::TRemoteName RemoteNameOf(std::string_view ALocalName) override {
    auto Found = Mappings.find(AsciiUpper(ALocalName));
    return Found == Mappings.end() ? platform::TRemoteName{1200, ""} : Found->second;
  }
  bool IsRemoteDrive(std::string_view ARoot) override {
    return Mappings.count(AsciiUpper(ARoot.substr(0, 2))) == 1;
  }

 private:
  // "a.b.c.d", each part 0 to 255.
  static bool IsIPv4Literal(std::string_view AText) {
    int Parts = 0;
    while (Parts < 4) {
      std::size_t Digits = 0;
      int Value = 0;
      while (Digits < AText.size() && AText[Digits] >= '0' && AText[Digits] <= '9' && Digits < 3)
        Value = Value * 10 + (AText[Digits++] - '0');
      if (Digits == 0 || Value > 255) return false;
      AText.remove_prefix(Digits);
      if (++Parts == 4) break;
      if (AText.empty() || AText.front() != '.') return false;
      AText.remove_prefix(1);
    }
    return AText.empty();
  }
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
