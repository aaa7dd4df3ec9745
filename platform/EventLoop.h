// The one loop that runs every timer handler of the service, one at a time,
// on the thread that calls Run. Timers behave like window timers: a timer
// counts its interval from the moment it is enabled, fires every time the
// interval has passed, and stops counting when disabled.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace veltor::platform {

using TMilliseconds = std::chrono::milliseconds;

class ITimer {
 public:
  virtual ~ITimer() = default;
  // Enabling is safe from any thread; the handler still runs on the loop's thread.
  virtual void SetEnabled(bool AEnabled) = 0;
  virtual bool Enabled() const = 0;
  // A new interval takes effect at the next enabling.
  virtual void SetInterval(TMilliseconds AInterval) = 0;
  virtual TMilliseconds Interval() const = 0;
  virtual void SetOnTimer(std::function<void()> AHandler) = 0;
};

// Receives a failure that escaped a handler; the loop goes on afterwards.
using TErrorHandler = std::function<void(std::exception_ptr)>;

class IEventLoop {
 public:
  virtual ~IEventLoop() = default;
  // A new timer, disabled, with an interval of 1000 ms.
  virtual std::unique_ptr<ITimer> CreateTimer() = 0;
  virtual void SetErrorHandler(TErrorHandler AHandler) = 0;
  // Runs ATask on the loop's thread after the running handler; safe from any thread.
  virtual void Post(std::function<void()> ATask) = 0;
  // Ends Run after the running handler, if any; safe from any thread.
  virtual void Quit() = 0;
  virtual void Run() = 0;
};

}  // namespace veltor::platform

namespace veltor::platform {
// The loop of a service process on this platform, on a steady clock.
std::unique_ptr<IEventLoop> CreateEventLoop();
}  // namespace veltor::platform
