// The mapped-drive translation: a path and the remote name the system
// gives for its drive, both from the input; none of it throws.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Network.h"
#include "storedb/MappedDrives.h"

using namespace veltor;

namespace {
// Every name resolves, and no lookup leaves the process.
class TNetwork final : public platform::INetwork {
 public:
  std::map<std::string, platform::TRemoteName> Mappings;
  bool StartSockets() override { return true; }
  std::string LocalHostName() override { return "store-server"; }
  std::vector<std::string> IPv4Addresses(std::string_view AHost) override {
    if (AHost.empty()) return {};
    return {"192.0.2.10"};
  }
  platform::TRemoteName RemoteNameOf(std::string_view ALocalName) override {
    auto Found = Mappings.find(std::string(ALocalName));
    return Found == Mappings.end() ? platform::TRemoteName{1200, ""} : Found->second;
  }
  bool IsRemoteDrive(std::string_view) override { return true; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  const std::string_view Input(reinterpret_cast<const char*>(AData), ASize);
  const auto Split = Input.find('\x01');
  const std::string Path(Input.substr(0, Split));
  const std::string Remote(Split == std::string_view::npos ? "" : Input.substr(Split + 1));
  TNetwork Network;
  Network.Mappings[Path.substr(0, 2)] = {0, Remote};
  Network.Mappings[Path.substr(0, Path.find('\\', 2))] = {0, Remote};
  std::string Translated;
  (void)storedb::TryTranslateMAPToIP(Network, Path, Translated);
  (void)storedb::ExtractHostFromPath(Remote);
  (void)storedb::GetHostFromMapDrive(Network, Path.substr(0, 2));
  return 0;
}
