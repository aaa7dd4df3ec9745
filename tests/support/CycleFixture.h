// The parts of a cycle below the service module (store database, dashboard
// client, change tracker, pending actions, collection cycle) wired as the
// service wires them, over a temp install and a real FerretDB. The settings
// the service would read from its file are plain members here.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "actions/PendingActions.h"
#include "collect/WiredCycle.h"
#include "dashboard/ChangeTracker.h"
#include "storedb/StoreDatabase.h"
#include "support/DashboardFixture.h"
#include "support/StoreTransport.h"

namespace veltor::testing_support {

class CycleFixture : public DashboardFixture {
 protected:
  CycleFixture() {
    StoreSettings.CredentialsFolder = Install / "credentials";
    StoreSettings.PathTableFolder = platform::DefaultPathTableFolder();
    DashboardSettings.SettingsFile = Install / "VeltorSvc.ini";
    DashboardSettings.Uri = Server.Uri();
    DashboardSettings.CredentialsFolder = Install / "credentials";
    ZelkUpgradePath = platform::IncludeTrailingSeparator((Install / "Zelk").string());
  }

  // The store database reached through ATransport.
  void UseTransport(TStoreTransport ATransport) {
    StoreSettings.Server = ServerSettings(ATransport);
  }

  // One cycle as the service runs it once the store has named itself: the
  // values gathered and uploaded, the pending action run, both store
  // connections closed at the end.
  void Cycle() {
    Parts();
    CurrentValues.clear();
    if (EnterpriseID.empty() || StoreID.empty())
      StoreDatabase.LoadEnterpriseStoreIDs(EnterpriseID, StoreID);
    FCycle->Cycle.PushValuesToDashboard();
    StoreDatabase.CloseConnections();
    StoreDatabase.ForgetFailedConnects();
  }

  // The first column of the first row that ASql gives on the store database.
  std::string StoreText(const std::string& ASql) {
    auto& Query = StoreDatabase.Query(ASql);
    Query.Open();
    const std::string Text = Query.AsString(0);
    StoreDatabase.CloseConnections();
    return Text;
  }

  // The next cycle connects to the dashboard anew, with the settings as
  // they are then.
  void Reconnect() {
    FCycle.reset();
    FhwMongo.reset();
  }

  actions::TPendingActions& Actions() {
    Parts();
    return FCycle->Actions;
  }

  storedb::TStoreDatabase StoreDatabase{storedb::TStoreEnvironment{
      Install.Path(), "VeltorSvc.ini", Log, *StoreClient, Network, Http}};
  storedb::TStoreSettings StoreSettings;
  dashboard::TDashboardSettings DashboardSettings;
  dashboard::TValueMap CurrentValues;
  dashboard::TValueMap UploadedValues;
  std::string CollectionName = "VeltorMain";
  std::string EnterpriseID;
  std::string StoreID;
  std::string ZelkUpgradePath;
  // The time now for the pending actions and their runs; a test may set
  // its own at any time.
  actions::TActionClock Clock = std::chrono::system_clock::now;

 private:
  // Built at first use, after the test has set the settings.
  void Parts() {
    StoreDatabase.Configure(StoreSettings);
    if (FCycle) return;
    StoreDatabase.CheckAdsIniPath(ZelkUpgradePath);  // as the service's settings load does
    FhwMongo = std::make_unique<dashboard::ThwMongo>(DashboardSettings);
    FCycle = std::make_unique<collect::TWiredCycle>(collect::TCycleSetup{
        *FhwMongo, StoreDatabase, Log, Network, Processes, CurrentValues, UploadedValues,
        dashboard::TStoreAddress{CollectionName, EnterpriseID, StoreID},
        actions::TActionRecord::FileIn(Install.Path()), ZelkUpgradePath,
        [this] { return Clock(); }});
  }

  std::unique_ptr<dashboard::ThwMongo> FhwMongo;
  std::unique_ptr<collect::TWiredCycle> FCycle;
};

}  // namespace veltor::testing_support
