#include "PublicAddress.h"

namespace veltor::platform {

namespace {
constexpr std::size_t kLongestAddress = 20;
// Enough to see that an answer is too long, without reading a page.
constexpr std::size_t kMostRead = 4096;
}  // namespace

std::string GetPublicIP(IHttpClient& AHttp, const std::string& AHost,
                        std::chrono::milliseconds ATimeout) {
  if (AHost.empty()) return {};
  try {
    const std::string Url =
        (AHost.find("://") == std::string::npos ? "http://" + AHost : AHost) + "/ip";
    THttpAnswer Answer = AHttp.Get(Url, ATimeout, kMostRead);
    if (!Answer.Ok || Answer.Body.size() > kLongestAddress) return {};
    return Answer.Body;
  } catch (...) {
    return {};
  }
}

}  // namespace veltor::platform
