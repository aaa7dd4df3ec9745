/*
 * Checks how the service module loads its settings file, brings the upload interval into range and
 * writes the store's ids back. A module loads once, at the first accessor or LoadIniSettings call,
 * so a test prepares VeltorSvc.ini before it touches the module. Where a second load is needed,
 * the test builds another TVeltorService on the same environment, as a new process would.
 */
#include <gtest/gtest.h>

#include "host/ServiceFixture.h"
#include "platform/IniFile.h"

namespace veltor {
namespace {

class SettingsLoadTest : public ServiceFixture {};

TEST_F(SettingsLoadTest, TheIntervalIsReadDefaultedAndRepaired) {
  struct TCase {
    const char* Stored;  // nullptr: no entry
    int Expected;
    const char* StoredAfter;  // nullptr: still no entry
  };
  // Numbers outside 1 to 120 become 5, in the file as well as in memory. Text that is no number,
  // and an empty entry, give the default of 30 and stay in the file as written.
  const TCase Cases[] = {{nullptr, 30, nullptr}, {"0", 5, "5"},      {"-1", 5, "5"},
                         {"121", 5, "5"},        {"1", 1, "1"},      {"120", 120, "120"},
                         {"0x1E", 30, "0x1E"},   {"abc", 30, "abc"}, {"", 30, ""}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Stored ? Case.Stored : "(none)");
    std::filesystem::remove(Install / "VeltorSvc.ini");
    if (Case.Stored) {
      Install.Write("VeltorSvc.ini",
                    std::string("[Options]\nUploadIntervalMinutes=") + Case.Stored + "\n");
    }
    // Each case needs its own module, because the one behind Service() would keep the interval of
    // its first load.
    TVeltorService Fresh(Environment());
    EXPECT_EQ(Fresh.GetUploadIntervalMinutes(), Case.Expected);
    const auto Stored =
        platform::TIniFile::Load(Fresh.SettingsFilePath()).Find("Options", "UploadIntervalMinutes");
    if (Case.StoredAfter) {
      EXPECT_EQ(Stored, Case.StoredAfter);
    } else {
      EXPECT_FALSE(Stored.has_value());
    }
  }
}

TEST_F(SettingsLoadTest, WithoutAFileOnlyTheStatusSectionIsWritten) {
  Service().LoadIniSettings();
  // The default interval is used but not stored, so no [Options] section appears.
  EXPECT_EQ(Settings(), "[Status]\nEnterpriseID=ENT-7\nStoreID=STORE-12\n");
  EXPECT_EQ(Service().ZelkUpgradePath(), "");
  EXPECT_EQ(Service().CollectionName(), "VeltorMain");
}

TEST_F(SettingsLoadTest, TheUpgradeFolderGetsItsSeparatorInMemoryOnly) {
  const std::string Folder = std::string("zelk") + platform::PathSeparator();
  for (const std::string& Stored : {std::string("zelk"), Folder}) {
    SCOPED_TRACE(Stored);
    Install.Write("VeltorSvc.ini", "[Settings]\nZelkUpgradePath=" + Stored + "\n");
    TVeltorService Fresh(Environment());
    Fresh.LoadIniSettings();
    EXPECT_EQ(Fresh.ZelkUpgradePath(), Folder);
    EXPECT_NE(Settings().find("ZelkUpgradePath=" + Stored + "\n"), std::string::npos);
  }
}

TEST_F(SettingsLoadTest, OtherLetterCaseIsFoundAndUnknownEntriesSurvive) {
  Install.Write("VeltorSvc.ini",
                "; kept by hand\n[OPTIONS]\nuploadintervalminutes=7\nColour=blue\n"
                "[Custom]\nX=1\n[status]\nstoreid=old\n");
  EXPECT_EQ(Service().GetUploadIntervalMinutes(), 7);
  // The save keeps comments, unknown entries and the spelling of existing names. The stored
  // "storeid" is replaced in place, and the missing EnterpriseID is added at the end of the same
  // section.
  EXPECT_EQ(Settings(),
            "; kept by hand\n[OPTIONS]\nuploadintervalminutes=7\nColour=blue\n[Custom]\nX=1\n"
            "[status]\nstoreid=STORE-12\nEnterpriseID=ENT-7\n");
}

TEST_F(SettingsLoadTest, RunsOncePerProcessAndTheFirstAccessorCallLoads) {
  Service().SetUploadIntervalMinutes(30);  // loads first; 30 is then held: no write
  EXPECT_EQ(Service().IniLoaded(), 1);
  EXPECT_EQ(Settings(), "[Status]\nEnterpriseID=ENT-7\nStoreID=STORE-12\n");

  // A second load would write the [Status] section and so bring the file back.
  std::filesystem::remove(Install / "VeltorSvc.ini");
  Service().LoadIniSettings();  // already loaded: nothing happens
  EXPECT_FALSE(std::filesystem::exists(Install / "VeltorSvc.ini"));
}

TEST_F(SettingsLoadTest, ANewIntervalIsStoredUncheckedAndRepairedAtTheNextStart) {
  // The range is applied at load, not in the setter: 500 is held and written as given, and the
  // next module finds it above 120 and puts 5 in its place.
  Service().SetUploadIntervalMinutes(500);
  EXPECT_EQ(Service().GetUploadIntervalMinutes(), 500);
  EXPECT_NE(Settings().find("[Options]\nUploadIntervalMinutes=500\n"), std::string::npos);

  TVeltorService NextStart(Environment());
  EXPECT_EQ(NextStart.GetUploadIntervalMinutes(), 5);
  EXPECT_NE(Settings().find("UploadIntervalMinutes=5\n"), std::string::npos);
}

TEST_F(SettingsLoadTest, AnUnreadableFileEndsTheLoadAndItIsNotRetried) {
  // A folder under the file's name makes the read fail, whatever rights the test runs with.
  std::filesystem::create_directory(Install / "VeltorSvc.ini");
  EXPECT_THROW(Service().LoadIniSettings(), std::runtime_error);
  // The load counts as done even though it threw, so the call below returns without another try.
  // The collection name is still empty because the failure came before it was set.
  EXPECT_EQ(Service().IniLoaded(), 1);
  EXPECT_EQ(Service().CollectionName(), "");
  EXPECT_NO_THROW(Service().LoadIniSettings());
}

}  // namespace
}  // namespace veltor
