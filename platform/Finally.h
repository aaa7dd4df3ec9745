// The scope guard: runs an action when the scope ends, however it ends.
#pragma once

#include <exception>
#include <utility>

namespace veltor::platform {

// Runs AAction when the scope ends. A failure of the action itself passes
// on, unless a failure is already on its way (which then goes on alone).
template <typename TAction>
class TFinally {
 public:
  explicit TFinally(TAction AAction) : FAction(std::move(AAction)) {}
  TFinally(const TFinally&) = delete;
  TFinally& operator=(const TFinally&) = delete;
  ~TFinally() noexcept(false) {
    if (std::uncaught_exceptions() == FFailures) {
      FAction();
      return;
    }
    try {
      FAction();
    } catch (...) {
    }
  }

 private:
  TAction FAction;
  int FFailures = std::uncaught_exceptions();
};

}  // namespace veltor::platform
