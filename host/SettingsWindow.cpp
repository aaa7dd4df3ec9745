#include "SettingsWindow.h"

#include <cstdlib>

#include "platform/Text.h"

namespace veltor {

namespace {

constexpr int kSpinMinimum = 1;

// The spin field's text as a number: a decimal integer, else the minimum.
int SpinValue(const std::string& AText) {
  char* End = nullptr;
  const long Value = std::strtol(AText.c_str(), &End, 10);
  if (AText.empty() || End != AText.c_str() + AText.size()) return kSpinMinimum;
  if (Value > 1000000) return 1000000;
  if (Value < -1000000) return -1000000;
  return static_cast<int>(Value);
}

}  // namespace

TfrmVeltor::TfrmVeltor(TVeltorService& AService, platform::IDesktop* ADesktop,
                       std::vector<std::string> AArguments)
    : FService(AService), FDesktop(ADesktop), FArguments(std::move(AArguments)) {
  if (!FDesktop) return;
  FWindow = FDesktop->CreateSettingsWindow(
      {[this] { Guarded([this] { FormShow(); }); }, [this] { Guarded([this] { Button1Click(); }); },
       [this](const std::string& AText) {
         Guarded([this, AText] { spnUploadIntervalMinutesChange(AText); });
       }});
}

void TfrmVeltor::Run() {
  if (FWindow) FWindow->Run();
}

bool TfrmVeltor::FirstArgumentIs(const char* ASwitch) const {
  return !FArguments.empty() && AsciiLower(FArguments.front()) == ASwitch;
}

void TfrmVeltor::Guarded(const std::function<void()>& AEvent) {
  try {
    AEvent();
  } catch (const std::exception& E) {
    FDesktop->ShowError(E.what());
  }
}

void TfrmVeltor::FormShow() {
  if (FirstArgumentIs("/checkpath")) {
    FService.CheckAdsIniPath();
    FWindow->Close();
    return;
  }
  // The first read of the interval loads the settings, before the window appears.
  FWindow->SetSpinValue(FService.GetUploadIntervalMinutes());
  if (FirstArgumentIs("/auto")) FWindow->PressButton();
}

void TfrmVeltor::Button1Click() {
  FWindow->SetButtonEnabled(false);  // the cycles start at most once per run
  FService.StartVeltor();
}

void TfrmVeltor::spnUploadIntervalMinutesChange(const std::string& AText) {
  FService.SetUploadIntervalMinutes(SpinValue(AText));
}

}  // namespace veltor
