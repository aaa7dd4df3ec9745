#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/FakeNetwork.h"
#include "fakes/RecordingEventLog.h"
#include "platform/Credentials.h"
#include "platform/IniFile.h"
#include "storedb/StoreDatabase.h"
#include "support/DbfFile.h"
#include "support/StoreFiles.h"
#include "support/TempFolder.h"

namespace veltor::storedb {
namespace {

// A program folder with the store credentials, a path table folder of its
// own, drive M: mapped to \\FILES\Share and FILES resolving to 192.0.2.10.
class LocationTest : public testing::Test {
 protected:
  LocationTest() {
    ::unsetenv("CREDENTIALS_DIRECTORY");
    testing_support::WriteStoreCredentials(Program / "credentials");
    std::filesystem::create_directories(Program / "pathtable");
    Network.Hosts["files"] = {"192.0.2.10"};
    Network.Mappings["M:"] = {0, "\\\\FILES\\Share"};
  }

  // The store database as the service builds it, reading its path table
  // from the folder "pathtable" in the program folder.
  std::unique_ptr<TStoreDatabase> NewStore(bool ACheckPathRun = false) {
    auto Store = std::make_unique<TStoreDatabase>(TStoreEnvironment{
        Program.Path(), "VeltorSvc.ini", Log, *Client, Network, Http, ACheckPathRun});
    Store->Configure({platform::CredentialsFolder(Program.Path(), ""),
                      (Program / "pathtable").string() + "/",
                      kDefaultPublicIPHost,
                      {}});
    return Store;
  }

  // ATemplate with every '$' replaced by the program folder.
  std::string Expand(std::string ATemplate) const {
    const std::string Folder = Program.Path().string();
    for (auto At = ATemplate.find('$'); At != std::string::npos;
         At = ATemplate.find('$', At + Folder.size())) {
      ATemplate.replace(At, 1, Folder);
    }
    return ATemplate;
  }

  void WritePathTable(const std::vector<testing_support::TDbfRecord>& ARecords) {
    Program.Write("pathtable/FilePath.dbf",
                  testing_support::DbfImage({{"Cat", 10}, {"TargetPath", 120}}, ARecords));
  }

  std::optional<std::string> AdsEntry(const char* AKey) const {
    return platform::TIniFile::Load(Program / "Ads.ini").Find("Databases", AKey);
  }

  testing_support::TTempFolder Program;
  fakes::TRecordingEventLog Log;
  std::unique_ptr<platform::IStoreClient> Client = platform::CreateStoreClient(Program.Path());
  fakes::TFakeNetwork Network;
  fakes::TFakeHttpClient Http;
};

// Runs the process in AFolder while it lives, so that a relative path
// such as M:\Data\ZelkWin3DD.add names a file there.
class TWorkingFolder {
 public:
  explicit TWorkingFolder(const std::filesystem::path& AFolder)
      : FOld(std::filesystem::current_path()) {
    std::filesystem::current_path(AFolder);
  }
  ~TWorkingFolder() {
    std::error_code Ignored;
    std::filesystem::current_path(FOld, Ignored);
  }
  TWorkingFolder(const TWorkingFolder&) = delete;
  TWorkingFolder& operator=(const TWorkingFolder&) = delete;

 private:
  std::filesystem::path FOld;
};

TEST(LocationPortTest, AddPortToPathInsertsThePortAfterTheHostOfAUncPathOnly) {
  struct TCase {
    const char* Path;
    const char* WithPort;
  };
  const TCase Cases[] = {
      {"\\\\192.0.2.10\\Share\\Data", "\\\\192.0.2.10:6262\\Share\\Data"},
      {"\\\\FILES\\Share", "\\\\FILES:6262\\Share"},
      {"\\\\FILES\\", "\\\\FILES:6262\\"},
      {"\\\\FILES", "\\\\FILES"},  // a host alone
      {"\\\\FILES;D", "\\\\FILES;D"},
      {"\\\\FILES:6262\\Share", "\\\\FILES:6262\\Share"},
      {"\\\\FILES\\Share:6262\\Data", "\\\\FILES\\Share:6262\\Data"},  // the port anywhere
      {"\\FILES\\Share", "\\FILES\\Share"},
      {"M:\\Data\\ZelkWin3DD.add;D", "M:\\Data\\ZelkWin3DD.add;D"},
      {"/srv/store/Data/;C", "/srv/store/Data/;C"},
      {"", ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Path);
    std::string Path = Case.Path;
    AddPortToPath(Path);
    EXPECT_EQ(Path, Case.WithPort);
  }
}

TEST_F(LocationTest, CheckAdsIniPathFillsOnlyMissingEntries) {
  struct TCase {
    const char* Name;
    const char* AdsIni;       // nullptr: no file
    const char* DefaultPath;  // nullptr: no path table; "": no DEFAULT row
    const char* Expected;     // nullptr: still no file
  };
  const TCase Cases[] = {
      {"a local default path, written entry by entry in this order", nullptr, "$/Store/Data",
       "[Databases]\nZelkWin3DD=$/Store/Data/ZelkWin3DD.add;D\nZelkWin3Path=$/Store/Data/;C\n"
       "RepDefs=$/Store/RepDefs/RepEngn.add;D\n"},
      {"a UNC default path", nullptr, "\\\\192.0.2.10\\Share\\Data",
       "[Databases]\nZelkWin3DD=\\\\192.0.2.10:6262\\Share\\Data\\ZelkWin3DD.add;D\n"
       "ZelkWin3Path=\\\\192.0.2.10:6262\\Share\\Data\\;C\n"
       "RepDefs=\\\\192.0.2.10:6262\\Share\\RepDefs\\RepEngn.add;D\n"},
      {"a UNC entry without the port is kept",
       "[Databases]\nZelkWin3DD=\\\\192.0.2.10\\Share\\Data\\ZelkWin3DD.add;D\n", "$/Elsewhere",
       "[Databases]\nZelkWin3DD=\\\\192.0.2.10\\Share\\Data\\ZelkWin3DD.add;D\n"
       "ZelkWin3Path=\\\\192.0.2.10:6262\\Share\\Data\\;C\n"
       "RepDefs=\\\\192.0.2.10:6262\\Share\\RepDefs\\RepEngn.add;D\n"},
      {"a path with the port keeps it once",
       "[Databases]\nZelkWin3DD=\\\\192.0.2.10:6262\\Share\\Data\\ZelkWin3DD.add;D\n", nullptr,
       "[Databases]\nZelkWin3DD=\\\\192.0.2.10:6262\\Share\\Data\\ZelkWin3DD.add;D\n"
       "ZelkWin3Path=\\\\192.0.2.10:6262\\Share\\Data\\;C\n"
       "RepDefs=\\\\192.0.2.10:6262\\Share\\RepDefs\\RepEngn.add;D\n"},
      {"a UNC path of a host alone gets no port",
       "[Databases]\nZelkWin3DD=\\\\FILES;D\nRepDefs=\\\\FILES\\RepDefs\\RepEngn.add;D\n", nullptr,
       "[Databases]\nZelkWin3DD=\\\\FILES;D\nRepDefs=\\\\FILES\\RepDefs\\RepEngn.add;D\n"
       "ZelkWin3Path=\\\\FILES;C\n"},
      {"a local dictionary of another name", "[Databases]\nZelkWin3DD=$/Store/Data/Other.add;D\n",
       nullptr,
       "[Databases]\nZelkWin3DD=$/Store/Data/Other.add;D\nZelkWin3Path=$/Store/Data/Other.add;C\n"
       "RepDefs=$/Store/Data/RepDefs/RepEngn.add;D\n"},
      {"a UNC dictionary of another name",
       "[Databases]\nZelkWin3DD=\\\\192.0.2.10\\Share\\Data\\Other.add;D\n", nullptr,
       "[Databases]\nZelkWin3DD=\\\\192.0.2.10\\Share\\Data\\Other.add;D\n"
       "ZelkWin3Path=\\\\192.0.2.10:6262\\Share\\Data\\Other.add;C\n"
       "RepDefs=\\\\192.0.2.10:6262\\Share\\Data\\RepDefs\\RepEngn.add;D\n"},
      {"keys and the file name in other letter case",
       "[databases]\nzelkwin3dd=$/Store/Data/zelkwin3dd.ADD;d\n", "$/Elsewhere",
       "[databases]\nzelkwin3dd=$/Store/Data/zelkwin3dd.ADD;d\nZelkWin3Path=$/Store/Data/;C\n"
       "RepDefs=$/Store/RepDefs/RepEngn.add;D\n"},
      {"complete entries are never rewritten, not even the file",
       "[Databases]\nZelkWin3DD=$/A/ZelkWin3DD.add;D\nZelkWin3Path=$/B/;C\n"
       "RepDefs=\\\\FILES\\R;D\n",
       "$/Elsewhere",
       "[Databases]\nZelkWin3DD=$/A/ZelkWin3DD.add;D\nZelkWin3Path=$/B/;C\n"
       "RepDefs=\\\\FILES\\R;D\n"},
      {"a drive without a mapping is not translated",
       "[Databases]\nZelkWin3DD=C:\\Data\\ZelkWin3DD.add;D\nRepDefs=$/R;D\n", nullptr,
       "[Databases]\nZelkWin3DD=C:\\Data\\ZelkWin3DD.add;D\nRepDefs=$/R;D\n"
       "ZelkWin3Path=C:\\Data\\;C\n"},
      {"a dictionary in the root folder gets no report entry",
       "[Databases]\nZelkWin3DD=/Other.add;D\n", nullptr,
       "[Databases]\nZelkWin3DD=/Other.add;D\nZelkWin3Path=/Other.add;C\n"},
      {"no DEFAULT row", nullptr, "", nullptr},
      {"no path table", nullptr, nullptr, nullptr},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::filesystem::remove(Program / "Ads.ini");
    std::filesystem::remove(Program / "pathtable/FilePath.dbf");
    Log.Entries.clear();
    if (Case.AdsIni) Program.Write("Ads.ini", Expand(Case.AdsIni));
    if (Case.DefaultPath) {
      std::vector<testing_support::TDbfRecord> Rows = {{{"APPPATH", Expand("$/Upgrade")}}};
      if (*Case.DefaultPath) Rows.push_back({{"DEFAULT", Expand(Case.DefaultPath)}});
      WritePathTable(Rows);
    }
    std::string UpgradePath;
    NewStore()->CheckAdsIniPath(UpgradePath);
    if (Case.Expected) {
      EXPECT_EQ(Program.Read("Ads.ini"), Expand(Case.Expected));
    } else {
      EXPECT_FALSE(std::filesystem::exists(Program / "Ads.ini"));
    }
    // Only a dictionary entry that must be looked up in a missing table is logged.
    EXPECT_EQ(Log.Entries.size(), !Case.AdsIni && !Case.DefaultPath ? 1u : 0u);
    EXPECT_EQ(UpgradePath, "");
  }
}

TEST_F(LocationTest, AMappedDictionaryPathIsRepairedByTheCheckRunOrWhenUnreachable) {
  // A dictionary file that the relative path M:\Data\ZelkWin3DD.add names
  // from the program folder, so that the database can be reached there.
  std::filesystem::rename(testing_support::CreateStoreDictionary(Program / "made"),
                          Program / "M:\\Data\\ZelkWin3DD.add");
  TWorkingFolder InProgram(Program.Path());
  const std::string Mapped = "M:\\Data\\ZelkWin3DD.add;D";
  const std::string Translated = "\\\\192.0.2.10:6262\\Share\\Data\\ZelkWin3DD.add;D";
  struct TCase {
    bool CheckPathRun;
    bool Reachable;
    std::string Dictionary;
    std::string FreeTables;
  };
  const TCase Cases[] = {
      {true, false, Translated, "\\\\192.0.2.10:6262\\Share\\Data\\;C"},
      // Repaired although the database can be reached.
      {true, true, Translated, "\\\\192.0.2.10:6262\\Share\\Data\\;C"},
      // The free-table entry comes from the untranslated path.
      {false, false, Translated, "M:\\Data\\;C"},
      {false, true, Mapped, "M:\\Data\\;C"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.CheckPathRun ? "/checkpath" : "service") +
                 (Case.Reachable ? ", reachable" : ", unreachable"));
    if (!Case.Reachable) {
      std::filesystem::rename(Program / "M:\\Data\\ZelkWin3DD.add", Program / "away.add");
    }
    Program.Write("Ads.ini", "[Databases]\nZelkWin3DD=" + Mapped + "\n");
    auto Store = NewStore(Case.CheckPathRun);
    std::string UpgradePath;
    Store->CheckAdsIniPath(UpgradePath);
    EXPECT_EQ(AdsEntry("ZelkWin3DD"), Case.Dictionary);
    EXPECT_EQ(AdsEntry("ZelkWin3Path"), Case.FreeTables);
    if (Case.CheckPathRun) {
      EXPECT_EQ(AdsEntry("RepDefs"), "\\\\192.0.2.10:6262\\Share\\RepDefs\\RepEngn.add;D");
    }
    EXPECT_FALSE(Store->Connected());
    if (!Case.Reachable) {
      std::filesystem::rename(Program / "away.add", Program / "M:\\Data\\ZelkWin3DD.add");
    }
  }
}

// The store client of a machine that cannot reach drive M: (a drive mapped
// for the logged-on user only): an entry on M: fails to connect, any other
// opens the real dictionary, which the folder AReal's "Ads.ini" names.
class TRefusingDriveM final : public platform::IStoreClient {
 public:
  TRefusingDriveM(std::filesystem::path AProgram, const std::filesystem::path& AReal)
      : FProgram(std::move(AProgram)), FReal(platform::CreateStoreClient(AReal)) {}
  std::unique_ptr<platform::IStoreConnection> Connect(
      const platform::TStoreConnectionParams& AParams) override {
    if (platform::ResolveStoreAlias(FProgram, AParams.Alias).Path.starts_with("M:")) {
      throw std::runtime_error(AParams.Alias + ": drive M: cannot be reached");
    }
    return FReal->Connect(AParams);
  }

 private:
  std::filesystem::path FProgram;
  std::unique_ptr<platform::IStoreClient> FReal;
};

// The repair of the load's own start mends the connect: the identity lookup
// that follows connects through the repaired entry, and logs nothing.
TEST_F(LocationTest, TheIdentityIsFoundInTheLoadThatRepairedTheDictionaryEntry) {
  const auto Dictionary = testing_support::CreateStoreDictionary(Program / "real");
  testing_support::RunSql(
      Dictionary, "INSERT INTO FsData (EnterpriseID, StoreID) VALUES ('ENT-7', 'STORE-12')");
  Program.Write("real/Ads.ini", "[Databases]\nZelkWin3DD=" + Dictionary.string() + ";D\n");
  Program.Write("Ads.ini", "[Databases]\nZelkWin3DD=M:\\Data\\ZelkWin3DD.add;D\n");
  Client = std::make_unique<TRefusingDriveM>(Program.Path(), Program / "real");
  auto Store = NewStore();
  std::string UpgradePath;
  Store->CheckAdsIniPath(UpgradePath);
  EXPECT_EQ(AdsEntry("ZelkWin3DD"), "\\\\192.0.2.10:6262\\Share\\Data\\ZelkWin3DD.add;D");
  std::string EnterpriseID;
  std::string StoreID;
  Store->LoadEnterpriseStoreIDs(EnterpriseID, StoreID);
  EXPECT_EQ(EnterpriseID, "ENT-7");
  EXPECT_EQ(StoreID, "STORE-12");
  EXPECT_TRUE(Log.Entries.empty()) << Log.Entries.front().Text;
}

TEST_F(LocationTest, TheCheckRunRepairsAMappedUpgradeFolderWithoutThePort) {
  const std::string Ads = Expand(
      "[Databases]\nZelkWin3DD=$/A/ZelkWin3DD.add;D\nZelkWin3Path=$/A/;C\nRepDefs=$/R;D\n\n");
  const std::string Settings = "[Options]\nUploadIntervalMinutes=7\n\n";
  struct TCase {
    bool CheckPathRun;
    const char* Upgrade;
    const char* Repaired;  // nullptr: unchanged, and the settings file too
  };
  const TCase Cases[] = {
      {true, "M:\\Upgrade\\", "\\\\192.0.2.10\\Share\\Upgrade\\"},
      {false, "M:\\Upgrade\\", nullptr},
      {true, "C:\\Upgrade\\", nullptr},  // a local drive
      {true, "", nullptr},               // the settings are not loaded yet
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.CheckPathRun ? "/checkpath " : "service ") + Case.Upgrade);
    Program.Write("Ads.ini", Ads);
    Program.Write("VeltorSvc.ini", Settings);
    std::string UpgradePath = Case.Upgrade;
    NewStore(Case.CheckPathRun)->CheckAdsIniPath(UpgradePath);
    if (Case.Repaired) {
      EXPECT_EQ(UpgradePath, Case.Repaired);
      EXPECT_EQ(Program.Read("VeltorSvc.ini"),
                Settings + "[Settings]\nZelkUpgradePath=" + Case.Repaired + "\n");
    } else {
      EXPECT_EQ(UpgradePath, Case.Upgrade);
      EXPECT_EQ(Program.Read("VeltorSvc.ini"), Settings);
    }
    EXPECT_EQ(Program.Read("Ads.ini"), Ads);
  }
}

TEST_F(LocationTest, SavePathToIniAddsThePortToAdsIniEntriesOnly) {
  struct TCase {
    const char* File;
    const char* Path;
    const char* Stored;
  };
  const TCase Cases[] = {
      {"Ads.ini", "\\\\FILES\\Share\\Data\\;C", "\\\\FILES:6262\\Share\\Data\\;C"},
      {"ads.INI", "\\\\FILES\\Share\\Data\\;C", "\\\\FILES:6262\\Share\\Data\\;C"},
      {"VeltorSvc.ini", "\\\\FILES\\Share\\Upgrade\\", "\\\\FILES\\Share\\Upgrade\\"},
      {"Ads.ini", "/srv/Data/;C", "/srv/Data/;C"},
  };
  auto Store = NewStore();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.File) + " " + Case.Path);
    const std::string Path = Case.Path;
    Store->SavePathToIni(Path, Case.File, "Databases", "ZelkWin3Path");
    EXPECT_EQ(Path, Case.Path);
    EXPECT_EQ(platform::TIniFile::Load(Program / Case.File).Find("Databases", "ZelkWin3Path"),
              Case.Stored);
  }
}

TEST_F(LocationTest, SavePathToIniChangesOneEntryAndKeepsTheRest) {
  Program.Write("Ads.ini",
                "[Databases]\nZelkWin3DD=old;D\nRepDefs=r;D\n[Other]\nZelkWin3DD=keep\n");
  NewStore()->SavePathToIni("/srv/Data/ZelkWin3DD.add;D", "Ads.ini", "databases", "zelkwin3dd");
  EXPECT_EQ(Program.Read("Ads.ini"),
            "[Databases]\nZelkWin3DD=/srv/Data/ZelkWin3DD.add;D\nRepDefs=r;D\n"
            "[Other]\nZelkWin3DD=keep\n");
}

TEST_F(LocationTest, DatabasePathIsTheDictionaryFolderWithoutThePort) {
  struct TCase {
    const char* Folder;
    const char* Expected;
  };
  const TCase Cases[] = {
      {"$/Store/Data", "$/Store/Data"},
      // A folder spelled with the server port, as a UNC connection path is.
      {"$/Store:6262/Data", "$/Store/Data"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Folder);
    const std::string Folder = Expand(Case.Folder);
    testing_support::CreateStoreDictionary(Folder);
    Program.Write("Ads.ini", "[Databases]\nZelkWin3DD=" + Folder + "/ZelkWin3DD.add;D\n");
    auto Store = NewStore();
    EXPECT_EQ(Store->DatabasePath(), Expand(Case.Expected));
    EXPECT_TRUE(Store->Connected(storedb::TStoreTables::Dictionary));
  }
}

TEST_F(LocationTest, DatabasePathThrowsWhenTheDatabaseCannotBeReached) {
  Program.Write("Ads.ini",
                "[Databases]\nZelkWin3DD=\\\\192.0.2.10:6262\\Share\\Data\\ZelkWin3DD.add;D\n");
  EXPECT_THROW(NewStore()->DatabasePath(), std::runtime_error);
}

TEST_F(LocationTest, FetchFilePathValueReadsTheFirstLiveMatchingRow) {
  WritePathTable({{{"DEFAULT", "/srv/Old/Data"}, true},
                  {{"APPPATH", "/srv/Upgrade/"}},
                  {{"DEFAULT", "/srv/Store/Data"}},
                  {{"DEFAULT", "/srv/Later/Data"}},
                  {{"UNCPATH", "\\\\192.0.2.10\\Share\\Data"}},
                  {{"BLANK", ""}},
                  {{"Mixed  ", "/srv/Mixed/"}}});
  struct TCase {
    const char* Category;
    const char* Folder;
  };
  const TCase Cases[] = {
      {"DEFAULT", "/srv/Store/Data/"},
      {"APPPATH", "/srv/Upgrade/"},
      {"uncpath", "\\\\192.0.2.10\\Share\\Data\\"},
      {"BLANK", ""},
      {"NOSUCH", ""},
      {"MIXED", "/srv/Mixed/"},  // case, padding
  };
  auto Store = NewStore();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Category);
    EXPECT_EQ(Store->FetchFilePathValue(Case.Category), Case.Folder);
  }
  EXPECT_TRUE(Log.Entries.empty());
}

TEST_F(LocationTest, FetchFilePathValueLogsAFailedLookupOnceAndGivesNothing) {
  struct TCase {
    const char* Name;
    std::optional<std::string> Table;  // none: no file
  };
  const TCase Cases[] = {
      {"no path table", std::nullopt},
      {"a damaged path table", "not a table"},
      {"a table without the path columns",
       testing_support::DbfImage({{"Cat", 10}, {"Folder", 120}}, {{{"DEFAULT", "/srv/Data"}}})},
  };
  auto Store = NewStore();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Log.Entries.clear();
    std::filesystem::remove(Program / "pathtable/FilePath.dbf");
    if (Case.Table) Program.Write("pathtable/FilePath.dbf", *Case.Table);
    EXPECT_EQ(Store->FetchFilePathValue("DEFAULT"), "");
    ASSERT_EQ(Log.Entries.size(), 1u);
    EXPECT_EQ(Log.Entries[0].Type, platform::TEventType::Error);
    EXPECT_EQ(Log.Entries[0].Category, 0);
    EXPECT_EQ(Log.Entries[0].EventId, 1u);
    EXPECT_TRUE(Log.Entries[0].Text.starts_with("FetchFilePathValue Error: "))
        << Log.Entries[0].Text;
    EXPECT_GT(Log.Entries[0].Text.size(), std::string("FetchFilePathValue Error: ").size());
  }
}

}  // namespace
}  // namespace veltor::storedb
