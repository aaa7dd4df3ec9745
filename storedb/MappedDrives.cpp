/*
 * Resolves a drive letter to the share behind it and swaps the server's name for its first IPv4
 * address. TryTranslateMAPToIP cuts the drive or share off the front of a path,
 * GetHostFromMapDrive looks up its remote name and address, and the result is put back into the
 * path. An empty string from one step ends the chain.
 */
#include "MappedDrives.h"

namespace veltor::storedb {

namespace {
bool gSocked = false;  // the socket library was started; it is never shut down here
}  // namespace

bool SocketInit(platform::INetwork& ANetwork) {
  // A failed start leaves the flag false, so the next call tries again.
  if (gSocked) return true;
  gSocked = ANetwork.StartSockets();
  return gSocked;
}

std::string ExtractHostFromPath(const std::string& APath) {
  // An empty path, or one of backslashes only, yields an empty host; the separator added next lets
  // a bare name such as FILES come back whole.
  std::string Path = APath.substr(std::min(APath.find_first_not_of('\\'), APath.size()));
  Path += '\\';
  const auto First = Path.find('\\');
  return Path.substr(0, First);
}

std::string GetIPAddress(platform::INetwork& ANetwork, const std::string& HostName) {
  if (!SocketInit(ANetwork)) return {};
  const std::string Name = HostName.empty() ? ANetwork.LocalHostName() : HostName;
  if (Name.empty()) return {};
  const auto Addresses = ANetwork.IPv4Addresses(Name);
  return Addresses.empty() ? std::string() : Addresses.front();
}

std::string LocalNameToRemote(platform::INetwork& ANetwork, const std::string& ALocalName) {
  const platform::TRemoteName Remote = ANetwork.RemoteNameOf(ALocalName);
  // The not-connected result is accepted along with success, so its name is used as well.
  if (Remote.Result != 0 && Remote.Result != platform::kRemoteNameNotConnected) return {};
  return Remote.Name.substr(0, Remote.Name.find('\0'));
}

THostInfo GetHostFromMapDrive(platform::INetwork& ANetwork, const std::string& ADrive) {
  THostInfo Info;
  Info.UNC = LocalNameToRemote(ANetwork, ADrive);
  if (Info.UNC.empty()) return Info;
  const std::string Host = ExtractHostFromPath(Info.UNC);
  if (Host.empty()) return Info;  // no server in the remote name: nothing to translate
  Info.IPPath = GetIPAddress(ANetwork, Host);
  if (!Info.IPPath.empty()) {
    // Only the host part changes, also when the share's name contains it.
    const auto HostStart = Info.UNC.find_first_not_of('\\');
    const auto HostEnd = Info.UNC.find('\\', HostStart);
    std::string Path = Info.UNC;
    Path.replace(HostStart, (HostEnd == std::string::npos ? Path.size() : HostEnd) - HostStart,
                 Info.IPPath);
    Info.IPPath = Path;
  }
  return Info;
}

bool TryTranslateMAPToIP(platform::INetwork& ANetwork, const std::string& APath,
                         std::string& ATranslated) {
  std::string LHost;
  if (APath.size() >= 2 && APath[1] == ':') {
    LHost = APath.substr(0, 2);
  } else if (APath.starts_with("\\\\")) {
    // The server and share part: \\server\share
    const auto Share = APath.find('\\', 2);
    const auto End = Share == std::string::npos ? std::string::npos : APath.find('\\', Share + 1);
    LHost = APath.substr(0, End);
  }
  if (LHost.empty()) return false;
  const std::string LTrans = GetHostFromMapDrive(ANetwork, LHost).IPPath;
  if (LTrans.empty()) return false;
  std::string Result = APath;
  // The search resumes behind the inserted text; started again from the front, it would never end
  // if the replacement contained LHost.
  for (auto At = Result.find(LHost); At != std::string::npos;
       At = Result.find(LHost, At + LTrans.size())) {
    Result.replace(At, LHost.size(), LTrans);
  }
  ATranslated = Result;
  return true;
}

}  // namespace veltor::storedb
