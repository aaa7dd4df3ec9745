// Linux has no drive letters: nothing is ever mapped and no drive is remote.
#include "../Network.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <unistd.h>

#include <mutex>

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

struct TCurlDeleter {
  void operator()(CURL* AHandle) const { curl_easy_cleanup(AHandle); }
};

struct TBodyBuffer {
  std::string Body;
  std::size_t Max = 0;
};

std::size_t AppendBody(char* AData, std::size_t ASize, std::size_t ACount, void* AUser) {
  auto* Buffer = static_cast<TBodyBuffer*>(AUser);
  const std::size_t Bytes = ASize * ACount;
  if (Buffer->Body.size() + Bytes > Buffer->Max) return 0;  // too long: abort the transfer
  Buffer->Body.append(AData, Bytes);
  return Bytes;
}

class TCurlHttpClient final : public IHttpClient {
 public:
  TCurlHttpClient() {
    static std::once_flag Once;
    std::call_once(Once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  THttpAnswer Get(const std::string& AUrl, std::chrono::milliseconds ATimeout,
                  std::size_t AMaxBody) override {
    std::unique_ptr<CURL, TCurlDeleter> Handle(curl_easy_init());
    if (!Handle) return {};
    TBodyBuffer Buffer{{}, AMaxBody};
    CURL* C = Handle.get();
    const long Milliseconds = static_cast<long>(ATimeout.count());
    curl_easy_setopt(C, CURLOPT_URL, AUrl.c_str());
    curl_easy_setopt(C, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(C, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds);
    // The answer must come within the bound once connected.
    curl_easy_setopt(C, CURLOPT_TIMEOUT_MS, 2 * Milliseconds);
    curl_easy_setopt(C, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(C, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(C, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(C, CURLOPT_WRITEDATA, &Buffer);
    if (curl_easy_perform(C) != CURLE_OK) return {};
    return {true, std::move(Buffer.Body)};
  }
};

}  // namespace

std::unique_ptr<INetwork> CreateNetwork() {
  return std::make_unique<TPosixNetwork>();
}
std::unique_ptr<IHttpClient> CreateHttpClient() {
  return std::make_unique<TCurlHttpClient>();
}

}  // namespace veltor::platform
