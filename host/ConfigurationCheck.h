// "/check": the configuration check that store IT staff run before a start.
// It reads the settings and tries, in order, everything the service needs,
// printing one line for each: "ok", or "FAIL" with the reason and the fix.
// What "Ads.ini" lacks it derives in a scratch copy, as the first start
// would. It changes nothing: it writes no file (not the settings, "Ads.ini", the
// mirror or the action state), uploads nothing, leaves a posted remote
// action alone, writes no event-log entry, opens the store database
// read-only and reads the store's document with a plain find.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "VeltorService.h"

namespace veltor {

// The event log of the service module that the check runs: it keeps what it
// is given, and the check reports it instead of logging it.
class TCheckEventLog final : public platform::IEventLog {
 public:
  void Write(platform::TEventType, std::uint16_t, std::uint32_t, std::string_view AText) override {
    Entries.emplace_back(AText);
  }
  std::vector<std::string> Entries;
};

// AService is a fresh service module writing to ALog; its settings have not
// been loaded, and its store database keeps "Ads.ini" in AAdsIniFolder, a
// scratch copy of the program's, where the check derives what the first
// start would. Prints to AOut; 0 when every check passes, 1 otherwise.
int RunConfigurationCheck(TVeltorService& AService, TCheckEventLog& ALog,
                          platform::IHttpClient& AHttp, const std::filesystem::path& AAdsIniFolder,
                          std::FILE* AOut);

}  // namespace veltor
