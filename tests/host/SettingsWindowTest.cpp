/*
 * Runs the settings form against a fake desktop and a manual clock. The argument decides what Run
 * does: show the window with the stored interval, press the start button as well, or close without
 * loading the settings. The form works on the fixture's service module, so the tests prepare the
 * install folder before Run and afterwards look at the window, the module and the stored file.
 */
#include <gtest/gtest.h>

#include "fakes/FakeDesktop.h"
#include "host/ServiceFixture.h"
#include "host/SettingsWindow.h"

namespace veltor {
namespace {

using namespace std::chrono_literals;

class SettingsWindowTest : public ServiceFixture {
 protected:
  TfrmVeltor& Form(std::vector<std::string> AArguments) {
    FForm = std::make_unique<TfrmVeltor>(Service(), &Desktop, std::move(AArguments));
    return *FForm;
  }
  fakes::TFakeSettingsWindow& Window() { return *Desktop.LastWindow; }
  std::string StoredInterval() {
    return platform::TIniFile::Load(Install / "VeltorSvc.ini")
        .ReadString("Options", "UploadIntervalMinutes", "(none)");
  }

  fakes::TFakeDesktop Desktop{Loop};

 private:
  // Declared after Desktop, so the form is destroyed before the desktop it was given.
  std::unique_ptr<TfrmVeltor> FForm;
};

TEST_F(SettingsWindowTest, TheWindowShowsTheStoredIntervalAfterTheSettingsLoad) {
  Install.Write("VeltorSvc.ini", "[Options]\nUploadIntervalMinutes=7\n");
  Form({"/GUI"}).Run();
  EXPECT_TRUE(Window().Shown);
  EXPECT_EQ(Window().Text, "7");
  EXPECT_EQ(Service().IniLoaded(), 1);
  EXPECT_NE(Settings().find("[Status]"), std::string::npos);  // the whole load ran first
  EXPECT_TRUE(Window().Enabled);
  Loop.Advance(1h);
  EXPECT_TRUE(Service().CurrentValues().empty());  // no cycle before "Start Dashboard"
}

TEST_F(SettingsWindowTest, EveryChangeOfTheFieldIsStoredAsItReads) {
  Form({"/gui"}).Run();
  // An empty field or a lone minus is stored as 1, while a typed number is stored as it stands,
  // even out of range, as 500 and -3 show.
  const std::vector<std::pair<std::string, std::string>> Keys = {
      {"", "1"}, {"5", "5"}, {"50", "50"}, {"500", "500"}, {"-", "1"}, {"-3", "-3"}};
  for (const auto& [Text, Stored] : Keys) {
    Window().Type(Text);
    EXPECT_EQ(StoredInterval(), Stored) << '"' << Text << '"';
  }
  Window().SetSpinValue(500);  // set by the program: brought into range first
  EXPECT_EQ(StoredInterval(), "120");
}

TEST_F(SettingsWindowTest, AutoPressesTheButtonAndTheFirstCycleFollowsASecondLater) {
  Form({"/auto"}).Run();
  EXPECT_FALSE(Window().Enabled);
  EXPECT_TRUE(Service().StartupTimer().Enabled());
  Loop.Advance(999ms);
  EXPECT_TRUE(Service().CurrentValues().empty());
  Loop.Advance(1ms);
  EXPECT_FALSE(Service().CurrentValues().empty());
  // The startup timer went off with the first cycle, so a press that got through would show as a
  // timer enabled again.
  Window().PressButton();  // disabled: the cycles start once per run
  EXPECT_FALSE(Service().StartupTimer().Enabled());
}

TEST_F(SettingsWindowTest, CheckPathRepairsAndEndsWithoutTheSettings) {
  std::filesystem::remove(Install / "Ads.ini");
  Form({"/checkpath"}).Run();
  EXPECT_TRUE(Window().Closed);
  EXPECT_FALSE(Window().Shown);
  // The value is -1 until a load begins, so it would be 1 here even after a load that failed.
  EXPECT_EQ(Service().IniLoaded(), -1);
  EXPECT_FALSE(std::filesystem::exists(Install / "VeltorSvc.ini"));
}

TEST_F(SettingsWindowTest, AFailingEventShowsAnErrorBoxAndTheWindowStays) {
  // The folder makes the settings load throw; the error has to reach the desktop's error list
  // instead of leaving Run.
  std::filesystem::create_directory(Install / "VeltorSvc.ini");
  Form({"/gui"}).Run();
  ASSERT_EQ(Desktop.Errors.size(), 1u);
  EXPECT_NE(Desktop.Errors[0].find("VeltorSvc.ini"), std::string::npos);
  EXPECT_TRUE(Window().Shown);
}

}  // namespace
}  // namespace veltor
