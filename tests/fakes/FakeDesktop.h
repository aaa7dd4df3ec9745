// A desktop without a display: the settings window's state and events
// are plain fields and calls; the loop is the test's manual one.
#pragma once

#include <string>
#include <vector>

#include "fakes/ManualEventLoop.h"
#include "platform/Desktop.h"

namespace veltor::fakes {

class TFakeSettingsWindow final : public platform::ISettingsWindow {
 public:
  explicit TFakeSettingsWindow(platform::TSettingsWindowEvents AEvents)
      : Events(std::move(AEvents)) {}

  void SetSpinValue(int AValue) override {
    Text = std::to_string(std::max(1, std::min(120, AValue)));
    Events.OnSpinChange(Text);
  }
  std::string SpinText() const override { return Text; }
  void SetButtonEnabled(bool AEnabled) override { Enabled = AEnabled; }
  bool ButtonEnabled() const override { return Enabled; }
  void PressButton() override {
    if (Enabled) Events.OnButtonClick();
  }
  void Run() override {
    Events.OnShow();
    Shown = !Closed;
  }
  void Close() override { Closed = true; }

  // What the person at the keyboard does: the field's text as each key leaves it.
  void Type(const std::string& AText) {
    Text = AText;
    Events.OnSpinChange(Text);
  }

  platform::TSettingsWindowEvents Events;
  std::string Text = "1";
  bool Enabled = true;
  bool Shown = false;
  bool Closed = false;
};

class TFakeDesktop final : public platform::IDesktop {
 public:
  explicit TFakeDesktop(TManualEventLoop& ALoop) : FLoop(ALoop) {}
  platform::IEventLoop& Loop() override { return FLoop; }
  std::unique_ptr<platform::ISettingsWindow> CreateSettingsWindow(
      platform::TSettingsWindowEvents AEvents) override {
    auto Window = std::make_unique<TFakeSettingsWindow>(std::move(AEvents));
    LastWindow = Window.get();
    return Window;
  }
  void ShowError(const std::string& AText) override { Errors.push_back(AText); }

  TFakeSettingsWindow* LastWindow = nullptr;
  std::vector<std::string> Errors;

 private:
  TManualEventLoop& FLoop;
};

}  // namespace veltor::fakes
