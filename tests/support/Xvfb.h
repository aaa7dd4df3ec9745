// A virtual X display (Xvfb) for the tests of the settings window, on a
// display number that no other server uses; and xdotool to type into it.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace veltor::testing_support {

class TXvfb {
 public:
  TXvfb() {
    // Xvfb picks a free display number itself and writes it to the
    // descriptor named by -displayfd (here its standard output), which
    // keeps two tests that start together off each other's display.
    FServer =
        std::make_unique<TChildProcess>("/usr/bin/Xvfb",
                                        std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                                                                 "640x480x24", "-nolisten", "tcp"},
                                        FFolder.Path());
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < Deadline) {
      const std::string Out = FServer->Stdout();
      if (Out.find('\n') != std::string::npos) {
        FDisplay = ":" + Out.substr(0, Out.find('\n'));
        if (TakesClients(Deadline)) return;
        break;
      }
      if (FServer->Wait(std::chrono::milliseconds(0))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("Xvfb could not start: " + FServer->Stderr());
  }

  // Ended so that it removes its lock and socket: the next server may take
  // the same display number.
  ~TXvfb() {
    FServer->Signal(SIGTERM);
    FServer->Wait(std::chrono::seconds(5));
  }
  TXvfb(const TXvfb&) = delete;
  TXvfb& operator=(const TXvfb&) = delete;

  const std::string& Display() const { return FDisplay; }
  std::string Environment() const { return "DISPLAY=" + FDisplay; }

  // Runs xdotool on this display; its standard output.
  std::string Xdotool(const std::vector<std::string>& AArguments) {
    TChildProcess Tool("/usr/bin/xdotool", AArguments, FFolder.Path(), {Environment()});
    Tool.Wait(std::chrono::seconds(20));
    return Tool.Stdout();
  }

  // The id of the shown window titled ATitle, waiting for it up to ATimeout;
  // empty when none.
  std::string WaitForWindow(const std::string& ATitle, std::chrono::milliseconds ATimeout) {
    const auto Deadline = std::chrono::steady_clock::now() + ATimeout;
    while (std::chrono::steady_clock::now() < Deadline) {
      std::string Id = Xdotool({"search", "--onlyvisible", "--name", ATitle});
      if (!Id.empty()) return Id.substr(0, Id.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }

 private:
  // Whether a client gets onto the display before ADeadline.
  bool TakesClients(std::chrono::steady_clock::time_point ADeadline) {
    while (std::chrono::steady_clock::now() < ADeadline) {
      TChildProcess Probe("/usr/bin/xdotool", {"getdisplaygeometry"}, FFolder.Path(),
                          {Environment()});
      if (Probe.Wait(std::chrono::seconds(10)) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  testing_support::TTempFolder FFolder;
  std::string FDisplay;
  std::unique_ptr<TChildProcess> FServer;
};

}  // namespace veltor::testing_support
