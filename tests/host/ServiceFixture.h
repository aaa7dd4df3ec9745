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
#include "fakes/TempFolder.h"
#include "host/VeltorService.h"
#include "support/StoreFiles.h"

namespace veltor {

class ServiceFixture : public testing::Test {
 protected:
  ServiceFixture() {
    Loop.SetErrorHandler([this](std::exception_ptr AFailure) {
      EscapedFailures.push_back(platform::DescribeFailure(AFailure));
    });
    ::unsetenv("CREDENTIALS_DIRECTORY");
    ::setenv("XDG_DATA_HOME", (Install / "data-home").c_str(), 1);
    testing_support::CreateStoreDictionary(DatabaseFolder());
    testing_support::WriteStoreCredentials(Install / "credentials");
    Install.Write("Ads.ini", "[Databases]\nZelkWin3DD=" +
                                 (DatabaseFolder() / "ZelkWin3DD.add;D").string() + "\n");
  }

  TServiceEnvironment Environment() {
    return {Loop, Log, Install / "VeltorSvc", *StoreClient, Network, Http, Processes};
  }

  std::filesystem::path DatabaseFolder() const { return Install / "data"; }
  std::string Settings() const { return Install.Read("VeltorSvc.ini"); }

  // The module with its dashboard client, as the program entry wires them.
  TVeltorService& Service() {
    if (!FService) {
      FService = std::make_unique<TVeltorService>(Environment());
      FhwMongo = std::make_unique<dashboard::ThwMongo>(FService->DashboardSettings());
      FService->UseDashboard(*FhwMongo);
    }
    return *FService;
  }

  fakes::TTempFolder Install;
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
