// Paths on mapped network drive letters turned into UNC paths that name
// the file server by its IPv4 address (M:\Data on \\FILES\Share becomes
// \\192.0.2.10\Share\Data). None of these functions fails: a drive that is
// not mapped or a name that does not resolve gives an empty or false result.
#pragma once

#include <string>

#include "platform/Network.h"

namespace veltor::storedb {

struct THostInfo {
  std::string UNC;     // the remote name: \\server\share
  std::string IPPath;  // the same with the server's address, or empty
};

// Whether the socket library is started (now or earlier).
bool SocketInit(platform::INetwork& ANetwork);
// The host part of a UNC path: \\fileserver\share\dir gives fileserver.
std::string ExtractHostFromPath(const std::string& APath);
// The dotted IPv4 address of HostName (the local machine when empty), or empty.
std::string GetIPAddress(platform::INetwork& ANetwork, const std::string& HostName);
// The remote name mapped to a local device such as "M:", or empty.
std::string LocalNameToRemote(platform::INetwork& ANetwork, const std::string& ALocalName);
THostInfo GetHostFromMapDrive(platform::INetwork& ANetwork, const std::string& ADrive);
// True, with ATranslated set, when APath lies on a mapped drive whose
// server's address is known; ATranslated is left alone otherwise.
bool TryTranslateMAPToIP(platform::INetwork& ANetwork, const std::string& APath,
                         std::string& ATranslated);

}  // namespace veltor::storedb
