/*
 * Keeps one process-wide stop flag and the list of callbacks to run when it is raised. A
 * TStopCancel is listed from its constructor to its destructor, while ThrowIfStopping turns the
 * flag into an exception.
 */
#include "Stop.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace veltor::platform {

namespace {

std::atomic<bool> gStopRequested{false};

// The registered cancels; a cancel runs under the lock, so it never runs
// after its registration has ended.
std::mutex& CancelsMutex() {
  static std::mutex Mutex;
  return Mutex;
}
std::vector<TStopCancel*>& Cancels() {
  static std::vector<TStopCancel*> Registered;
  return Registered;
}

}  // namespace

bool IsServiceStopping(std::exception_ptr AFailure) {
  try {
    if (AFailure) std::rethrow_exception(AFailure);
  } catch (const TServiceStopping&) {
    return true;
  } catch (...) {
  }
  return false;
}

void RequestStop() {
  std::lock_guard Lock(CancelsMutex());
  // Set under the lock that guards the list, so a registration is either listed in time for the
  // loop or sees the flag in its constructor. The mutex is not recursive: a cancel must not create
  // or destroy a TStopCancel.
  gStopRequested = true;
  for (TStopCancel* Cancel : Cancels()) Cancel->FCancel();
}

bool StopRequested() {
  return gStopRequested;
}

void ThrowIfStopping() {
  if (gStopRequested) throw TServiceStopping();
}

void ForgetStopRequest() {
  gStopRequested = false;
}

TStopCancel::TStopCancel(std::function<void()> ACancel) : FCancel(std::move(ACancel)) {
  std::lock_guard Lock(CancelsMutex());
  Cancels().push_back(this);
  if (gStopRequested) FCancel();
}

TStopCancel::~TStopCancel() {
  std::lock_guard Lock(CancelsMutex());
  auto& Registered = Cancels();
  Registered.erase(std::remove(Registered.begin(), Registered.end(), this), Registered.end());
}

}  // namespace veltor::platform
