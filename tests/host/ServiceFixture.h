// The service module in a test's install folder, on its manual clock, with
// its dashboard client, as the program entry wires them.
#pragma once

#include <memory>

#include "dashboard/hwMongo.h"
#include "host/VeltorService.h"
#include "support/InstallFixture.h"

namespace veltor {

template <class TInstall>
class TServiceFixture : public TInstall {
 protected:
  TServiceEnvironment Environment() {
    return {this->Loop,         this->Log,     this->Install / "VeltorSvc",
            *this->StoreClient, this->Network, this->Http,
            this->Processes};
  }

  TVeltorService& Service() {
    if (!FService) {
      FService = std::make_unique<TVeltorService>(Environment());
      FhwMongo = std::make_unique<dashboard::ThwMongo>(FService->DashboardSettings());
      FService->UseDashboard(*FhwMongo);
    }
    return *FService;
  }

 private:
  // Declared in the order the program entry declares them.
  std::unique_ptr<TVeltorService> FService;
  std::unique_ptr<dashboard::ThwMongo> FhwMongo;
};

using ServiceFixture = TServiceFixture<testing_support::InstallFixture>;

}  // namespace veltor
