// The service module's own part of a cycle against a real dashboard server:
// the cycle waits until the store database names the store.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "host/ServiceFixture.h"
#include "support/DashboardFixture.h"
#include "support/DbfFile.h"
#include "support/Postgres.h"
#include "support/SilentServer.h"
#include "support/StoreTransport.h"

namespace veltor {
namespace {

class ServiceCycleTest : public TServiceFixture<testing_support::DashboardFixture>,
                         public testing::WithParamInterface<testing_support::TStoreTransport> {
 protected:
  ServiceCycleTest() {
    Install.Write("VeltorSvc.ini",
                  "[Dashboard]\nUri=" + Server.Uri() +
                      "\n[Settings]\nZelkUpgradePath=" + (Install / "Zelk").string() + "\n" +
                      testing_support::StoreDatabaseSection(GetParam()));
    Http.Answer = {true, "203.0.113.7"};
  }

  void Cycle() {
    Service().LoadIniSettings();
    Service().CallPushValuesToDashboard();
  }

  // A new install: no "Ads.ini" entries but what the first start derives
  // from the point-of-sale path table, whose DEFAULT folder holds the store.
  void LayOutNewInstall() {
    std::filesystem::create_directories(Install / "lanepos");
    Install.Write("lanepos/FilePath.dbf",
                  testing_support::DbfImage({{"CAT", 10}, {"TARGETPATH", 100}},
                                            {{{"DEFAULT", DatabaseFolder().string()}}}));
    Install.Write("VeltorSvc.ini", "[Settings]\nZelkUpgradePath=" + (Install / "Zelk").string() +
                                       "\nPathTableFolder=" + (Install / "lanepos").string() +
                                       "\n[Dashboard]\nUri=" + Server.Uri() + "\n" +
                                       testing_support::StoreDatabaseSection(GetParam()));
  }
};

TEST_P(ServiceCycleTest, AStoreThatCannotNameItselfWritesNothingUntilItsIdsAreFound) {
  testing_support::RunSql(
      DatabaseFolder() / "ZelkWin3DD.add",
      "UPDATE FsData SET EnterpriseID = '', StoreID = '', Address = '', Tel = ''");
  Post({{"action", "ExecSQL"}, {"action_value", "Insert Into ModuleList Values ('Twice', 1)"}});
  auto Documents = [this] {
    dashboard::TCollection Store(Collection("VeltorMain"));
    return mongoc_collection_count_documents(Store.get(), dashboard::TLocalBson().Get(), nullptr,
                                             nullptr, nullptr, nullptr);
  };
  Cycle();  // the enterprise id is the public address; the store id stays empty
  Service().CallPushValuesToDashboard();
  EXPECT_EQ(Documents(), 1);  // only the one the dashboard posted to
  EXPECT_EQ(Field("action"), "ExecSQL");
  EXPECT_EQ(Settings().find("StoreID="), std::string::npos);
  const auto Texts = LogTexts();
  ASSERT_EQ(Texts.size(), 2u) << testing::PrintToString(Texts);
  EXPECT_EQ(Texts[0],
            "Error: the store cannot be named (enterprise id \"203.0.113.7\", store id \"\"): "
            "nothing is read from or written to the dashboard until the store database gives both "
            "ids");

  testing_support::RunSql(DatabaseFolder() / "ZelkWin3DD.add",
                          "UPDATE FsData SET EnterpriseID = 'ENT-7', StoreID = 'STORE-12'");
  Service().CallPushValuesToDashboard();
  EXPECT_EQ(Documents(), 1);
  EXPECT_EQ(Field("db_ver"), "12.3");
  EXPECT_EQ(Field("action"), "");
  EXPECT_NE(Settings().find("EnterpriseID=ENT-7\nStoreID=STORE-12\n"), std::string::npos);
}

// A settings file the service cannot write, as in a read-only or full
// folder (here the save's file beside it would get a name too long, which
// stops root too): each write is logged, and every cycle still reports.
TEST_P(ServiceCycleTest, ASettingsFileThatCannotBeWrittenCostsNoCycle) {
  const std::string Target(250, 's');
  Install.Write(Target, "[Options]\nUploadIntervalMinutes=500\n[Settings]\nZelkUpgradePath=" +
                            (Install / "Zelk").string() + "\n[Dashboard]\nUri=" + Server.Uri() +
                            "\n" + testing_support::StoreDatabaseSection(GetParam()));
  std::filesystem::remove(Install / "VeltorSvc.ini");
  std::filesystem::create_symlink(Install / Target, Install / "VeltorSvc.ini");
  Cycle();
  EXPECT_EQ(Service().CollectionName(), "VeltorMain");
  EXPECT_EQ(Service().GetUploadIntervalMinutes(), 5);
  EXPECT_EQ(Field("db_ver"), "12.3");
  const auto Texts = LogTexts();
  ASSERT_EQ(Texts.size(), 2u) << testing::PrintToString(Texts);  // the repair, the ids
  for (const auto& Text : Texts) EXPECT_TRUE(Text.starts_with("Error: Cannot write ")) << Text;
  Post({{"db_ver", "stale"}});
  Service().CallPushValuesToDashboard();
  EXPECT_EQ(Field("db_ver"), "12.3");
}

// A new install in a folder where "Ads.ini" cannot be written (a read-only
// folder, a full disk; here the save's file would get a name too long,
// which stops root too): the entries derived from the path table are logged
// once and used from memory, and the first cycle reports.
TEST_P(ServiceCycleTest, AnAdsIniThatCannotBeWrittenIsUsedFromMemory) {
  const std::string Target(250, 'a');
  Install.Write(Target, "[Databases]\n");
  std::filesystem::remove(Install / "Ads.ini");
  std::filesystem::create_symlink(Install / Target, Install / "Ads.ini");
  LayOutNewInstall();
  Cycle();
  EXPECT_EQ(Service().StoreID(), "STORE-12");
  EXPECT_EQ(Field("db_ver"), "12.3");
  const auto Texts = LogTexts();
  ASSERT_EQ(Texts.size(), 1u) << testing::PrintToString(Texts);
  EXPECT_TRUE(Texts[0].starts_with("Error: Cannot write ")) << Texts[0];
  EXPECT_TRUE(
      Texts[0].ends_with("; the entries derived for it are used from memory until the "
                         "program ends"))
      << Texts[0];
  Service().CallPushValuesToDashboard();  // and every cycle after it
  EXPECT_EQ(LogTexts().size(), 1u);
  EXPECT_EQ(Install.Read(Target), "[Databases]\n");
}

// The same with the whole install folder read-only (a read-only bind mount,
// which stops root too): the first cycle still reports.
TEST_P(ServiceCycleTest, AReadOnlyInstallFolderStillReports) {
  std::filesystem::remove(Install / "Ads.ini");
  LayOutNewInstall();
  testing_support::TTempFolder DataHome;  // the mirror's folder stays writable
  platform::SetEnvironmentValue("XDG_DATA_HOME", DataHome.Path().string());
  const auto Folder = Install.Path();
  if (::mount(Folder.c_str(), Folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "a bind mount needs root: " << std::strerror(errno);
  }
  struct TUnmount {
    std::filesystem::path Folder;
    ~TUnmount() { ::umount2(Folder.c_str(), MNT_DETACH); }
  } Unmount{Folder};
  ASSERT_EQ(::mount(nullptr, Folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  Cycle();
  EXPECT_EQ(Service().StoreID(), "STORE-12");
  EXPECT_EQ(Field("db_ver"), "12.3");
  for (const auto& Text : LogTexts()) {
    EXPECT_TRUE(Text.starts_with("Error: Cannot write ")) << Text;
  }
}

// A store server whose login never answers: the settings load, the first
// cycle and each later cycle wait for it once each, not once for every
// statement that needs it.
class HangingLoginTest : public TServiceFixture<testing_support::DashboardFixture> {};

TEST_F(HangingLoginTest, ALoginThatNeverAnswersCostsOneLoginLimitPerCycle) {
  const testing_support::TSilentServer Silent;
  Install.Write("VeltorSvc.ini",
                "[Dashboard]\nUri=" + Server.Uri() + "\n[Settings]\nZelkUpgradePath=/none/\n" +
                    "[StoreDatabase]\nLoginTimeoutSeconds=1\nDictionaryConnection=Driver=" +
                    testing_support::kPostgresOdbcDriver + ";Server=127.0.0.1;Port=" +
                    std::to_string(Silent.Port()) + ";Database=x;UID={User};PWD={Password}\n");
  // The cycle cannot find the database folder: it ends there, and the
  // program's handler logs that.
  Service().LoadIniSettings();
  EXPECT_THROW(Service().CallPushValuesToDashboard(), std::runtime_error);
  EXPECT_EQ(Silent.Connections(), 1);
  EXPECT_THROW(Service().CallPushValuesToDashboard(), std::runtime_error);
  EXPECT_EQ(Silent.Connections(), 2);
}

INSTANTIATE_TEST_SUITE_P(Transports, ServiceCycleTest,
                         testing::ValuesIn(testing_support::StoreTransports()),
                         testing_support::TransportName);

}  // namespace
}  // namespace veltor
