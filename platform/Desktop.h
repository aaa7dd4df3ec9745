// The desktop program's side of the platform: whether there is a display,
// the settings window with its four controls, error boxes, and the event
// loop of the window toolkit, on which the service's timers run too.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "EventLoop.h"

namespace veltor::platform {

// What the settings window reports; every event runs on the loop's thread.
struct TSettingsWindowEvents {
  std::function<void()> OnShow;         // before the window appears
  std::function<void()> OnButtonClick;  // "Start Dashboard", by click, Enter or the program
  // The spin field's text after every change: typing, stepping, or a value
  // set by the program.
  std::function<void(const std::string& AText)> OnSpinChange;
};

// The settings window: a push button, a group box with a label and an
// integer spin field (1 to 120, digits and signs only from the keyboard,
// brought into range when stepped, set, or left).
class ISettingsWindow {
 public:
  virtual ~ISettingsWindow() = default;
  virtual void SetSpinValue(int AValue) = 0;
  virtual std::string SpinText() const = 0;
  virtual void SetButtonEnabled(bool AEnabled) = 0;
  virtual bool ButtonEnabled() const = 0;
  // Presses the button from the program, with the effect of a click.
  virtual void PressButton() = 0;
  // Shows the window (the show event runs first) and runs the loop until it is closed.
  virtual void Run() = 0;
  virtual void Close() = 0;
};

class IDesktop {
 public:
  virtual ~IDesktop() = default;
  virtual IEventLoop& Loop() = 0;
  virtual std::unique_ptr<ISettingsWindow> CreateSettingsWindow(TSettingsWindowEvents AEvents) = 0;
  // An error box captioned with the application title.
  virtual void ShowError(const std::string& AText) = 0;
};

// The desktop of this platform, with the application title; none (and a
// reason in AWhyNot) when there is no display to show a window on.
std::unique_ptr<IDesktop> OpenDesktop(const std::string& ATitle, std::string& AWhyNot);

}  // namespace veltor::platform
