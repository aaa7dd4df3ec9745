// Two installs of one store (a server being replaced while the old one still
// runs, a cloned server): two install folders of the real program over one
// store database and one dashboard (FerretDB). Each try posts one remote
// action (an insert that takes about 0.3 to 2 s), starts "/once" in the first
// folder and, a moment later, in the second, then one more "/once" in each
// (as the services' next cycles would), and counts how often the action ran.
//
//   build/release/bench/two_installs_benchmark [tries] [delay ms]
//
// Prints one line per try and the count of tries that ran the action once,
// twice or more, or never.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "dashboard/hwMongo.h"
#include "support/ChildProcess.h"
#include "support/FerretDb.h"
#include "support/StoreDocument.h"
#include "support/StoreFiles.h"
#include "support/TempFolder.h"

using namespace veltor;

int main(int argc, char** argv) {
  const int Tries = argc > 1 ? std::atoi(argv[1]) : 20;
  const auto Delay = std::chrono::milliseconds(argc > 2 ? std::atoi(argv[2]) : 400);
  testing_support::TTempFolder Temp;
  testing_support::TFerretDb Server;
  const auto Dictionary = testing_support::CreateStoreDictionary(Temp / "store");
  testing_support::RunSql(
      Dictionary, "INSERT INTO FsData (EnterpriseID, StoreID) VALUES ('ENT-7', 'STORE-12')");
  for (const char* Name : {"a", "b"}) {
    const auto Install = Temp / Name;
    std::filesystem::create_directories(Install);
    std::filesystem::copy_file(VELTOR_BINARY, Install / "VeltorSvc");
    testing_support::WriteStoreCredentials(Install / "credentials");
    testing_support::WriteDashboardCredential(Install / "credentials");
    Temp.Write(std::string(Name) + "/Ads.ini",
               "[Databases]\nZelkWin3DD=" + Dictionary.string() + ";D\n");
    Temp.Write(std::string(Name) + "/VeltorSvc.ini",
               "[Settings]\nPublicIPHost=127.0.0.1:1\nZelkUpgradePath=" + Temp.Path().string() +
                   "\n[Dashboard]\nUri=" + Server.Uri() + "\n");
  }
  dashboard::TDashboardSettings Settings{Server.Uri(), Temp / "a" / "credentials", Temp / "x.ini"};
  dashboard::ThwMongo Dashboard(Settings);
  Dashboard.DoConnect("harwick", "VeltorMain");
  const std::vector<std::string> Environment = {"XDG_DATA_HOME=" + (Temp / "data").string()};
  const auto Once = [&](const char* AName) {
    return std::make_unique<testing_support::TChildProcess>(
        Temp / AName / "VeltorSvc", std::vector<std::string>{"/once"}, Temp / AName, Environment);
  };

  int RanOnce = 0, RanMore = 0, Never = 0;
  for (int Try = 0; Try < Tries; ++Try) {
    const std::string List = "T" + std::to_string(Try);
    const long Steps = 500000L + 1500000L * (Try % 7);
    Dashboard.MyValueSetGet("VeltorMain", "ENT-7", "STORE-12", "action", "ExecSQL");
    Dashboard.MyValueSetGet(
        "VeltorMain", "ENT-7", "STORE-12", "action_value",
        "Insert Into ModuleList Select '" + List +
            "', Count(*) From (With Recursive r(x) As (Select 1 Union All Select x+1 From r "
            "Where x < " +
            std::to_string(Steps) + ") Select x From r)");
    const auto Start = std::chrono::steady_clock::now();
    auto First = Once("a");
    std::this_thread::sleep_for(Delay);
    auto Second = Once("b");
    First->Wait(std::chrono::seconds(120));
    Second->Wait(std::chrono::seconds(120));
    const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
    for (const char* Name : {"a", "b"}) Once(Name)->Wait(std::chrono::seconds(120));
    const int Ran = testing_support::CountRows(
        Dictionary, "SELECT count(*) FROM ModuleList WHERE List = '" + List + "'");
    const auto Document = testing_support::StoreDocument(Server.Port(), "ENT-7", "STORE-12");
    (Ran == 1 ? RanOnce : Ran > 1 ? RanMore : Never)++;
    std::printf("try %2d: ran %d time(s); both runs %.1f s; request now \"%s\"\n", Try + 1, Ran,
                Took.count(), Document.count("action") ? Document.at("action").c_str() : "");
  }
  std::printf("%d of %d tries ran the action once, %d twice or more, %d never\n", RanOnce, Tries,
              RanMore, Never);
  return RanMore == 0 && Never == 0 ? 0 : 1;
}
