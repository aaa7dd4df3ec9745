// The Windows implementations of the platform seams, against the real API.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/Credentials.h"
#include "platform/EventLog.h"
#include "platform/Files.h"
#include "platform/Network.h"
#include "platform/Processes.h"
#include "platform/Text.h"
#include "support/TempFolder.h"

namespace veltor::platform {
namespace {

TEST(WindowsCredentialsTest, ASecretIsStoredProtectedAndReadBack) {
  testing_support::TTempFolder Folder;
  WriteCredential(Folder / "credentials", "dashboard-password", "s3cret \"quoted\"");
  const auto Stored = ReadFileBytes(Folder / "credentials" / "dashboard-password");
  ASSERT_TRUE(Stored);
  EXPECT_EQ(Stored->find("s3cret"), std::string::npos);  // not in the clear
  EXPECT_EQ(ReadCredential(Folder / "credentials", "dashboard-password"), "s3cret \"quoted\"");
}

TEST(WindowsCredentialsTest, APlainOpenOrMissingFileIsRefusedWithItsPath) {
  testing_support::TTempFolder Folder;
  Folder.Write("store-password", "0123456789X");
  // Protected, but in a file that takes the folder's access list.
  WriteCredential(Folder / "protected", "dashboard-password", "0123456789X");
  WriteFileAtomically(Folder / "dashboard-password",
                      *ReadFileBytes(Folder / "protected" / "dashboard-password"));
  for (const char* Name : {"store-password", "reports-password", "dashboard-password"}) {
    try {
      ReadCredential(Folder.Path(), Name);
      ADD_FAILURE() << Name;
    } catch (const std::runtime_error& E) {
      EXPECT_NE(std::string(E.what()).find(Name), std::string::npos) << E.what();
      EXPECT_EQ(std::string(E.what()).find("0123456789X"), std::string::npos);
    }
  }
}

TEST(WindowsFilesTest, PathsUseBackslashesAndTheTableFolderIsOnDriveC) {
  EXPECT_EQ(PathSeparator(), '\\');
  EXPECT_EQ(DefaultPathTableFolder(), "C:\\LanePOS\\");
  EXPECT_EQ(JoinPathText("C:\\Data", "Ads.ini"), "C:\\Data\\Ads.ini");
  EXPECT_EQ(IncludeTrailingSeparator("\\\\SERVER\\Share"), "\\\\SERVER\\Share\\");
  EXPECT_EQ(AsciiLower(ProgramPath().extension().string()), ".exe");
  EXPECT_FALSE(ApplicationDataFolder().empty());
}

TEST(WindowsFilesTest, AnAtomicWriteReplacesTheFileAndLeavesNothingBeside) {
  testing_support::TTempFolder Folder;
  Folder.Write("VeltorSvc.ini", "[Options]\r\nUploadIntervalMinutes=30\r\n");
  WriteFileAtomically(Folder / "VeltorSvc.ini", "[Options]\r\nUploadIntervalMinutes=5\r\n");
  EXPECT_EQ(Folder.Read("VeltorSvc.ini"), "[Options]\r\nUploadIntervalMinutes=5\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder.Path()), {}), 1);
  EXPECT_EQ(ReadFileBytes(Folder / "missing.ini"), std::nullopt);
}

TEST(WindowsFilesTest, AWriteRemovesOnlyTheStaleTempFilesOfItsOwn) {
  testing_support::TTempFolder Folder;
  const auto Old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(20);
  for (const char* Name : {"VeltorSvc.ini.tmp-12-345", "VeltorSvc.ini.tmp-67-890",
                           "VeltorSvc.ini.tmp-notours", "Other.ini.tmp-12-345"}) {
    Folder.Write(Name, "left");
    if (std::string_view(Name) != "VeltorSvc.ini.tmp-67-890") {
      std::filesystem::last_write_time(Folder / Name, Old);
    }
  }
  WriteFileAtomically(Folder / "VeltorSvc.ini", "[Options]\r\n");
  EXPECT_FALSE(std::filesystem::exists(Folder / "VeltorSvc.ini.tmp-12-345"));
  for (const char* Kept :
       {"VeltorSvc.ini.tmp-67-890", "VeltorSvc.ini.tmp-notours", "Other.ini.tmp-12-345"}) {
    EXPECT_TRUE(std::filesystem::exists(Folder / Kept)) << Kept;
  }
}

TEST(WindowsNetworkTest, NamesResolveAndAnUnmappedDriveSaysSo) {
  auto Network = CreateNetwork();
  ASSERT_TRUE(Network->StartSockets());
  EXPECT_FALSE(Network->LocalHostName().empty());
  const auto Loopback = Network->IPv4Addresses("localhost");
  EXPECT_NE(std::find(Loopback.begin(), Loopback.end(), "127.0.0.1"), Loopback.end());
  EXPECT_TRUE(Network->IPv4Addresses("no-such-host.invalid").empty());
  EXPECT_NE(Network->RemoteNameOf("Q:").Result, 0u);
  EXPECT_FALSE(Network->IsRemoteDrive("C:\\"));
}

TEST(WindowsProcessesTest, TheSnapshotAndTheQueryFindThisProgram) {
  auto Processes = CreateProcesses();
  const std::string Self = ProgramPath().filename().string();
  bool Listed = false;
  for (const auto& Process : Processes->Snapshot()) {
    for (const auto& Name : Process.Names) Listed = Listed || SameText(Name.Name, Self);
  }
  EXPECT_TRUE(Listed);
  const auto Found = Processes->ExecutablePath(Self);
  EXPECT_EQ(Found.Kind, TQueryResult::TKind::Object);
  if (Found.Value) {
    EXPECT_TRUE(SameText(*Found.Value, ProgramPath().string())) << *Found.Value;
  }
  EXPECT_EQ(Processes->ExecutablePath("none.exe").Kind, TQueryResult::TKind::EmptySet);
}

TEST(WindowsEventLogTest, EntriesOfEveryKindAreWritten) {
  auto Log = OpenEventLogSource("VeltorSvcTest");
  Log->Write(TEventType::Error, 0, 1, "an error entry");
  Log->Write(TEventType::Warning, 2, 0, "a warning entry");
  Log->Write(TEventType::Information, 0, 0, "an information entry");
}

}  // namespace
}  // namespace veltor::platform
