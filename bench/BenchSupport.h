// What the benchmarks share: an event log that prints, the demo store laid
// out in an install folder, the heading of a run.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/EventLog.h"
#include "support/FerretDb.h"
#include "support/StoreFiles.h"
#include "support/StoreTransport.h"
#include "support/TempFolder.h"

namespace veltor::bench {

// Logs what goes wrong, so that a broken setup does not pass for a fast or light one.
class TPrintingEventLog final : public platform::IEventLog {
 public:
  void Write(platform::TEventType, std::uint16_t, std::uint32_t, std::string_view AText) override {
    std::fprintf(stderr, "logged: %.*s\n", static_cast<int>(AText.size()), AText.data());
  }
};

inline void PrintTransportHeading(testing_support::TStoreTransport ATransport) {
  std::printf("== store database: %s\n", ATransport == testing_support::TStoreTransport::Odbc
                                             ? "ODBC (SQLite ODBC driver)"
                                             : "embedded stand-in");
}

// The demo store in AInstall, reached through ATransport, its settings naming
// the dashboard AUri and the public-address service AEchoHost; gives its dictionary.
inline std::filesystem::path LayOutDemoStore(const testing_support::TTempFolder& AInstall,
                                             const std::string& AUri, const std::string& AEchoHost,
                                             testing_support::TStoreTransport ATransport) {
  const auto Dictionary = testing_support::CreateStoreDictionary(AInstall / "store");
  testing_support::RunSql(Dictionary, testing_support::ReadFileText(VELTOR_DEMO_STORE));
  testing_support::WriteStoreCredentials(AInstall / "credentials");
  testing_support::WriteDashboardCredential(AInstall / "credentials");
  AInstall.Write("Ads.ini", "[Databases]\nZelkWin3DD=" + Dictionary.string() + ";D\n");
  AInstall.Write("VeltorSvc.ini", "[Settings]\nZelkUpgradePath=" + AInstall.Path().string() +
                                      "\nPublicIPHost=" + AEchoHost + "\n[Dashboard]\nUri=" + AUri +
                                      "\n" + testing_support::StoreDatabaseSection(ATransport));
  return Dictionary;
}

}  // namespace veltor::bench
