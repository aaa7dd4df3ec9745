// A service module in a temp install folder, on a manual clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/ManualEventLoop.h"
#include "fakes/RecordingEventLog.h"
#include "fakes/TempFolder.h"
#include "dashboard/hwMongo.h"
#include "host/VeltorService.h"

namespace veltor {

class ServiceFixture : public testing::Test {
 protected:
  ServiceFixture() {
    Loop.SetErrorHandler([this](std::exception_ptr AFailure) {
      EscapedFailures.push_back(platform::DescribeFailure(AFailure));
    });
    std::filesystem::create_directories(DatabaseFolder());
    Install.Write("Ads.ini", "[Databases]\nZelkWin3DD=" +
                                 (DatabaseFolder() / "ZelkWin3DD.add;D").string() + "\n");
  }

  std::filesystem::path DatabaseFolder() const { return Install / "data"; }
  std::string Settings() const { return Install.Read("VeltorSvc.ini"); }

  // The module with its dashboard client, as the program entry wires them.
  TVeltorService& Service() {
    if (!FService) {
      FService =
          std::make_unique<TVeltorService>(TServiceEnvironment{Loop, Log, Install / "VeltorSvc"});
      FhwMongo = std::make_unique<dashboard::ThwMongo>(FService->DashboardSettings());
      FService->UseDashboard(*FhwMongo);
    }
    return *FService;
  }

  fakes::TTempFolder Install;
  fakes::TManualEventLoop Loop;
  fakes::TRecordingEventLog Log;
  std::vector<std::string> EscapedFailures;

 private:
  std::unique_ptr<TVeltorService> FService;
  std::unique_ptr<dashboard::ThwMongo> FhwMongo;
};

}  // namespace veltor
