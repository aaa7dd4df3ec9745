// A service module in a temp install folder, on a manual clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dashboard/hwMongo.h"
#include "fakes/FakeNetwork.h"
#include "fakes/FakeProcesses.h"
#include "fakes/ManualEventLoop.h"
#include "fakes/RecordingEventLog.h"
#include "host/VeltorService.h"
#include "platform/Files.h"
#include "support/StoreFiles.h"
#include "support/TempFolder.h"

namespace veltor {

class ServiceFixture : public testing::Test {
 protected:
  ServiceFixture() {
    Loop.SetErrorHandler([this](std::exception_ptr AFailure) {
      EscapedFailures.push_back(platform::DescribeFailure(AFailure));
    });
    platform::SetEnvironmentValue("CREDENTIALS_DIRECTORY", "");
    // The mirror's folder: XDG_DATA_HOME on Linux, APPDATA on Windows.
    platform::SetEnvironmentValue("XDG_DATA_HOME", (Install / "data-home").string());
    platform::SetEnvironmentValue("APPDATA", (Install / "data-home").string());
    testing_support::CreateStoreDictionary(DatabaseFolder());
    // A store that can name itself.
    testing_support::RunSql(DatabaseFolder() / "ZelkWin3DD.add",
                            "INSERT INTO FsData (EnterpriseID, StoreID, Tel) VALUES ('ENT-7', "
                            "'STORE-12', '217-555-0100')");
    testing_support::WriteStoreCredentials(Install / "credentials");
    Install.Write("Ads.ini", "[Databases]\nZelkWin3DD=" +
                                 (DatabaseFolder() / "ZelkWin3DD.add;D").string() + "\n");
  }

  TServiceEnvironment Environment() {
    return {Loop, Log, Install / "VeltorSvc", *StoreClient, Network, Http, Processes};
  }

  std::filesystem::path DatabaseFolder() const { return Install / "data"; }
  // The settings file with "\n" line ends, whichever the platform writes
  // into a new file (the INI tests check the line ends themselves).
  std::string Settings() const {
    std::string Text = Install.Read("VeltorSvc.ini");
    for (auto At = Text.find("\r\n"); At != std::string::npos; At = Text.find("\r\n", At))
      Text.erase(At, 1);
    return Text;
  }

  // The module with its dashboard client, as the program entry wires them.
  TVeltorService& Service() {
    if (!FService) {
      FService = std::make_unique<TVeltorService>(Environment());
      FhwMongo = std::make_unique<dashboard::ThwMongo>(FService->DashboardSettings());
      FService->UseDashboard(*FhwMongo);
    }
    return *FService;
  }

  testing_support::TTempFolder Install;
  fakes::TManualEventLoop Loop;
  fakes::TRecordingEventLog Log;
  std::unique_ptr<platform::IStoreClient> StoreClient = platform::CreateStoreClient(Install.Path());
  fakes::TFakeNetwork Network;
  fakes::TFakeHttpClient Http;
  fakes::TFakeProcesses Processes;
  std::vector<std::string> EscapedFailures;

 private:
  std::unique_ptr<TVeltorService> FService;
  std::unique_ptr<dashboard::ThwMongo> FhwMongo;
};

}  // namespace veltor
