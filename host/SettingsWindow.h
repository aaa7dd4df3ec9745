// The settings window of desktop mode: it shows and changes the upload
// interval and starts the cycles ("Start Dashboard"). A service process
// creates it too, without a window, and never shows it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "VeltorService.h"
#include "platform/Desktop.h"

namespace veltor {

inline constexpr const char* kApplicationTitle = "Harwick Veltor Service";

class TfrmVeltor {
 public:
  // Without a desktop (service mode) there is no window.
  TfrmVeltor(TVeltorService& AService, platform::IDesktop* ADesktop,
             std::vector<std::string> AArguments);

  // Shows the window and runs the loop until it is closed.
  void Run();

  // Handlers.
  void FormShow();
  void Button1Click();
  void spnUploadIntervalMinutesChange(const std::string& AText);

  platform::ISettingsWindow* Window() { return FWindow.get(); }

 private:
  bool FirstArgumentIs(const char* ASwitch) const;
  // A failure of a window event is shown in an error box; the program goes on.
  void Guarded(const std::function<void()>& AEvent);

  TVeltorService& FService;
  platform::IDesktop* FDesktop;
  std::vector<std::string> FArguments;
  std::unique_ptr<platform::ISettingsWindow> FWindow;
};

}  // namespace veltor
