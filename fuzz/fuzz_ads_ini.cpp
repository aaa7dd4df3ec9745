// "Ads.ini" as the service meets it: the file's bytes go through the check
// that fills and repairs its entries (the connects on the stand-in fail or
// open whatever the entries name, read-only), then through alias
// resolution. Failures are errors, never more.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "fakes/RecordingEventLog.h"
#include "platform/Network.h"
#include "platform/StoreClient.h"
#include "storedb/StoreDatabase.h"

namespace fs = std::filesystem;
using namespace veltor;

namespace {
// Every name resolves and every drive is a remote one; nothing leaves the process.
class TNetwork final : public platform::INetwork {
 public:
  bool StartSockets() override { return true; }
  std::string LocalHostName() override { return "store-server"; }
  std::vector<std::string> IPv4Addresses(std::string_view AHost) override {
    if (AHost.empty()) return {};
    return {"192.0.2.10"};
  }
  platform::TRemoteName RemoteNameOf(std::string_view) override { return {0, "\\\\FILES\\Share"}; }
  bool IsRemoteDrive(std::string_view) override { return true; }
};

class THttp final : public platform::IHttpClient {
 public:
  platform::THttpAnswer Get(const std::string&, std::chrono::milliseconds, std::size_t) override {
    return {};
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  static const fs::path Folder = [] {
    auto Path = fs::temp_directory_path() / ("veltor-fuzz-ads-" + std::to_string(::getpid()));
    fs::create_directories(Path);
    return Path;
  }();
  std::ofstream(Folder / "Ads.ini", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(AData), static_cast<std::streamsize>(ASize));
  fakes::TRecordingEventLog Log;
  TNetwork Network;
  THttp Http;
  auto Client = platform::CreateStoreClient(Folder);
  storedb::TStoreDatabase Store(
      storedb::TStoreEnvironment{Folder, "VeltorSvc.ini", Log, *Client, Network, Http, true});
  Store.Configure(
      {Folder / "credentials", (Folder / "no-path-table").string() + "/", "127.0.0.1:1", {}});
  std::string UpgradePath = "M:\\Upgrade\\";
  try {
    Store.CheckAdsIniPath(UpgradePath);
  } catch (const std::exception&) {
  }
  for (const char* Alias : {"ZelkWin3DD", "ZelkWin3Path", "RepDefs"}) {
    try {
      (void)platform::ResolveStoreAlias(Folder, Alias);
    } catch (const std::runtime_error&) {
    }
  }
  return 0;
}
