// The real program (VELTOR_BINARY) in an install folder of a test's own:
// the program, its credentials, "Ads.ini" naming the store's dictionary, a
// store that names itself, and the settings file. A test names only what
// its install has besides.
//
// Under a root folder ARoot that the test keeps: ARoot/install the install
// folder, ARoot/store the store's dictionary, ARoot/data-home the data home
// of the runs (made by the program, not here) and, when asked for,
// ARoot/zelk an upgrade folder with the point-of-sale program in it (a
// sample of VELTOR_TEST_DATA_DIR).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/FerretDb.h"
#include "support/StoreFiles.h"
#include "support/StoreTransport.h"
#include "support/TempFolder.h"

namespace veltor::testing_support {

// What the settings file "VeltorSvc.ini" of an install holds. Every member
// has an initializer: a test names only those it sets.
struct TInstallSettings {
  std::string Uri{};                         // [Dashboard] Uri
  std::string PublicIPHost = "127.0.0.1:1";  // nothing answers there
  std::string ZelkUpgradePath{};             // left out when empty
  TStoreTransport Transport = TStoreTransport::StandIn;
  std::string More{};  // sections after the others

  std::string Text() const {
    std::string Text = "[Settings]\nPublicIPHost=" + PublicIPHost + "\n";
    if (!ZelkUpgradePath.empty()) Text += "ZelkUpgradePath=" + ZelkUpgradePath + "\n";
    return Text + "[Dashboard]\nUri=" + Uri + "\n" + StoreDatabaseSection(Transport) + More;
  }
};

struct TBinaryInstallOptions {
  TInstallSettings Settings{};
  // What fills the store's new dictionary.
  std::string StoreSql = "INSERT INTO FsData (EnterpriseID, StoreID) VALUES ('ENT-7', 'STORE-12')";
  // The store sits on a database server: no dictionary here, and "Ads.ini"
  // names the store's folder (the settings name the server).
  bool StoreOnServer = false;
  // "Ads.ini" names the point-of-sale folder (ZelkWin3Path: the root) and
  // the report definitions (RepDefs: the store's dictionary) too.
  bool EveryAlias = false;
  // The point-of-sale program (a sample with a version) in ARoot/zelk,
  // which the settings name as the upgrade folder.
  bool ZelkProgram = false;
};

class TBinaryInstall {
 public:
  TBinaryInstall(const std::filesystem::path& ARoot, TBinaryInstallOptions AOptions = {})
      : FRoot(ARoot), FFolder(ARoot / "install"), FDictionary(ARoot / "store" / "ZelkWin3DD.add") {
    std::filesystem::create_directories(FFolder);
    std::filesystem::copy_file(VELTOR_BINARY, Program());
    WriteStoreCredentials(Credentials());
    WriteDashboardCredential(Credentials());
    if (AOptions.StoreOnServer) {
      Write("Ads.ini", "[Databases]\nZelkWin3DD=" + (FRoot / "store").string() + ";D\n");
    } else {
      CreateStoreDictionary(FDictionary.parent_path());
      RunSql(FDictionary, AOptions.StoreSql);
      std::string AdsIni = "[Databases]\nZelkWin3DD=" + FDictionary.string() + ";D\n";
      if (AOptions.EveryAlias) {
        AdsIni += "ZelkWin3Path=" + FRoot.string() + ";C\nRepDefs=" + FDictionary.string() + ";D\n";
      }
      Write("Ads.ini", AdsIni);
    }
    if (AOptions.ZelkProgram) {
      std::filesystem::create_directories(FRoot / "zelk");
      std::filesystem::copy_file(std::string(VELTOR_TEST_DATA_DIR) + "/pe/with-version.exe",
                                 FRoot / "zelk" / "Zelk01.exe");
      AOptions.Settings.ZelkUpgradePath = (FRoot / "zelk").string();
    }
    WriteSettings(AOptions.Settings);
  }
  TBinaryInstall(const TBinaryInstall&) = delete;
  TBinaryInstall& operator=(const TBinaryInstall&) = delete;

  const std::filesystem::path& Folder() const { return FFolder; }
  std::filesystem::path operator/(std::string_view AName) const { return FFolder / AName; }
  // The bytes of the install folder's file AName; empty when it is not there.
  std::string Read(std::string_view AName) const { return ReadFileText(FFolder / AName); }
  std::filesystem::path Program() const { return FFolder / "VeltorSvc"; }
  std::filesystem::path Credentials() const { return FFolder / "credentials"; }
  const std::filesystem::path& Dictionary() const { return FDictionary; }
  std::filesystem::path DataHome() const { return FRoot / "data-home"; }
  // What a run of the program adds to its environment.
  std::vector<std::string> Environment() const { return {"XDG_DATA_HOME=" + DataHome().string()}; }

  const TInstallSettings& Settings() const { return FSettings; }
  void WriteSettings(const TInstallSettings& ASettings) {
    FSettings = ASettings;
    Write("VeltorSvc.ini", FSettings.Text());
  }

 private:
  void Write(std::string_view AName, std::string_view ABytes) const {
    std::ofstream(FFolder / AName, std::ios::binary) << ABytes;
  }

  std::filesystem::path FRoot;
  std::filesystem::path FFolder;
  std::filesystem::path FDictionary;
  TInstallSettings FSettings;
};

}  // namespace veltor::testing_support
