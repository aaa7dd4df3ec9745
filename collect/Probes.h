// The probes of a cycle that ask the machine rather than the store
// database: sibling programs and their versions, file versions, the
// machine's own address, and byte counts as readable text.
#pragma once

#include <string>

#include "platform/Network.h"
#include "platform/Processes.h"

namespace veltor::collect {

// True when a running process is known by exeFileName (ASCII letter case ignored).
bool ProcessExists(platform::IProcesses& AProcesses, const std::string& exeFileName);

// "#.## GB", "#.## MB", "#.## KB" or "#.## bytes": at most two decimals,
// no trailing zeros, no digit before the point when the whole part is 0
// (so 0 gives " bytes").
std::string FormatByteSize(long double bytes);

// The first IPv4 address of the machine's own host name; empty when it does not resolve.
std::string GetOSIPAddress(platform::INetwork& ANetwork);

// "a.b.c.d" of an executable's fixed file version; "0.0.0.0" for a missing
// file or one without version information.
std::string FileVersionText(const std::string& AFileName);

class TProgramProbes {
 public:
  explicit TProgramProbes(platform::IProcesses& AProcesses) : FProcesses(AProcesses) {}

  bool ProcessExists(const std::string& exeFileName) {
    return collect::ProcessExists(FProcesses, exeFileName);
  }
  // The version text of the running program's executable; empty when no
  // process of that name runs. Throws when the system query fails, finds
  // no process after all, or gives no path.
  std::string ReadProcessVersion(const std::string& AExeName);

 private:
  platform::IProcesses& FProcesses;
};

}  // namespace veltor::collect
