// The service module in a test's install folder, on its manual clock, built
// as the program entry builds it.
#pragma once

#include <memory>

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
    if (!FService) FService = std::make_unique<TVeltorService>(Environment());
    return *FService;
  }
  // A new service module, as a new process would make it.
  void ResetService() { FService.reset(); }

 private:
  std::unique_ptr<TVeltorService> FService;
};

using ServiceFixture = TServiceFixture<testing_support::InstallFixture>;

}  // namespace veltor
