// A temp install folder with a store that can name itself, the machine
// faked (network, HTTP, processes), an event log that keeps its entries and
// a manual clock: what the service and its parts run in during a test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/FakeNetwork.h"
#include "fakes/FakeProcesses.h"
#include "fakes/ManualEventLoop.h"
#include "fakes/RecordingEventLog.h"
#include "platform/Files.h"
#include "platform/StoreClient.h"
#include "support/StoreFiles.h"
#include "support/TempFolder.h"

namespace veltor::testing_support {

class InstallFixture : public testing::Test {
 protected:
  InstallFixture() {
    Loop.SetErrorHandler([this](std::exception_ptr AFailure) {
      EscapedFailures.push_back(platform::DescribeFailure(AFailure));
    });
    platform::SetEnvironmentValue("CREDENTIALS_DIRECTORY", "");
    // The mirror's folder: XDG_DATA_HOME on Linux, APPDATA on Windows.
    platform::SetEnvironmentValue("XDG_DATA_HOME", (Install / "data-home").string());
    platform::SetEnvironmentValue("APPDATA", (Install / "data-home").string());
    CreateStoreDictionary(DatabaseFolder());
    // A store that can name itself.
    RunSql(DatabaseFolder() / "ZelkWin3DD.add",
           "INSERT INTO FsData (EnterpriseID, StoreID, Tel) VALUES ('ENT-7', "
           "'STORE-12', '217-555-0100')");
    WriteStoreCredentials(Install / "credentials");
    Install.Write("Ads.ini", "[Databases]\nZelkWin3DD=" +
                                 (DatabaseFolder() / "ZelkWin3DD.add;D").string() + "\n");
  }

  std::filesystem::path DatabaseFolder() const { return Install / "data"; }
  // The settings file with "\n" line ends, whichever the platform writes
  // into a new file (the INI tests check the line ends themselves).
  std::string Settings() const {
    std::string Text = Install.Read("VeltorSvc.ini");
    for (auto At = Text.find("\r\n"); At != std::string::npos; At = Text.find("\r\n", At))
      Text.erase(At, 1);
    return Text;
  }

  std::vector<std::string> LogTexts() const {
    std::vector<std::string> Texts;
    for (const auto& Entry : Log.Entries) Texts.push_back(Entry.Text);
    return Texts;
  }

  TTempFolder Install;
  fakes::TManualEventLoop Loop;
  fakes::TRecordingEventLog Log;
  std::unique_ptr<platform::IStoreClient> StoreClient = platform::CreateStoreClient(Install.Path());
  fakes::TFakeNetwork Network;
  fakes::TFakeHttpClient Http;
  fakes::TFakeProcesses Processes;
  std::vector<std::string> EscapedFailures;
};

}  // namespace veltor::testing_support
