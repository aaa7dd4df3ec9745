// The settings window of desktop mode. A service process creates it too,
// after the other modules, and never shows it.
#pragma once

#include "VeltorService.h"

namespace veltor {

class TfrmVeltor {
 public:
  // The window itself comes with desktop mode.
  explicit TfrmVeltor(TVeltorService& AService) : FService(AService) {}

 private:
  [[maybe_unused]] TVeltorService& FService;
};

}  // namespace veltor
