// The Windows implementations of the platform seams, against the real API.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Credentials.h"
#include "platform/EventLog.h"
#include "platform/Files.h"
#include "platform/Network.h"
#include "platform/Processes.h"
#include "platform/Text.h"
#include "platform/windows/WinFiles.h"
#include "platform/windows/WinText.h"
#include "support/TempFolder.h"

namespace veltor::platform {
namespace {

// An access list as the system reads it back.
struct TAccessList {
  bool Protected = false;  // nothing inherited from the folder
  // Each entry that allows: the account's SID and the rights; an entry of
  // another kind, or one inherited, as "other".
  std::vector<std::pair<std::string, ACCESS_MASK>> Allowed;
};

TAccessList Describe(PSECURITY_DESCRIPTOR ADescriptor) {
  TAccessList List;
  SECURITY_DESCRIPTOR_CONTROL Control = 0;
  DWORD Revision = 0;
  if (::GetSecurityDescriptorControl(ADescriptor, &Control, &Revision)) {
    List.Protected = (Control & SE_DACL_PROTECTED) != 0;
  }
  BOOL Present = FALSE;
  BOOL Defaulted = FALSE;
  PACL Dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(ADescriptor, &Present, &Dacl, &Defaulted) || !Present) {
    Dacl = nullptr;
  }
  for (DWORD Index = 0; Dacl && Index < Dacl->AceCount; ++Index) {
    void* Entry = nullptr;
    if (!::GetAce(Dacl, Index, &Entry)) continue;
    auto* Allowed = static_cast<ACCESS_ALLOWED_ACE*>(Entry);
    wchar_t* Sid = nullptr;
    if (Allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
        (Allowed->Header.AceFlags & INHERITED_ACE) != 0 ||
        !::ConvertSidToStringSidW(&Allowed->SidStart, &Sid)) {
      List.Allowed.emplace_back("other", Allowed->Mask);
      continue;
    }
    List.Allowed.emplace_back(Narrow(Sid), Allowed->Mask);
    ::LocalFree(Sid);
  }
  return List;
}

TAccessList AccessListOf(const std::filesystem::path& APath) {
  PSECURITY_DESCRIPTOR Descriptor = nullptr;
  const DWORD Status =
      ::GetNamedSecurityInfoW(APath.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &Descriptor);
  if (Status != ERROR_SUCCESS) {
    ADD_FAILURE() << APath << ": " << SystemErrorText(Status);
    return {};
  }
  TAccessList List = Describe(Descriptor);
  ::LocalFree(Descriptor);
  return List;
}

// Wine keeps no access list of a file: it reads one back made from the
// Unix mode, and takes a new one (SetNamedSecurityInfo, or CreateFile's)
// without keeping it.
bool RunsUnderWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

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

// A credential is judged by the handle that was opened: a second name of
// a file elsewhere or a link is refused, and the file handed to a library
// cannot be replaced while it is held.
TEST(WindowsCredentialsTest, ALinkOrASecondNameIsRefusedAndAHeldFileStaysTheCheckedOne) {
  testing_support::TTempFolder Folder;
  WriteCredential(Folder / "elsewhere", "dashboard-password", "s3cret");
  WriteCredential(Folder / "credentials", "client.pem", "checked");
  const auto Credentials = Folder / "credentials";
  ASSERT_TRUE(::CreateHardLinkW((Credentials / "hardlink").c_str(),
                                (Folder / "elsewhere" / "dashboard-password").c_str(), nullptr));
  std::vector<const char*> Refused = {"hardlink"};
  if (::CreateSymbolicLinkW((Credentials / "symlink").c_str(),
                            (Folder / "elsewhere" / "dashboard-password").c_str(), 0)) {
    Refused.push_back("symlink");
  }
  for (const char* Name : Refused) {
    SCOPED_TRACE(Name);
    EXPECT_THROW(ReadCredential(Credentials, Name), std::runtime_error);
    EXPECT_THROW(CheckedCredentialFile(Credentials, Name), std::runtime_error);
  }
  const TCheckedCredentialFile File = CheckedCredentialFile(Credentials, "client.pem");
  EXPECT_EQ(File.Path, Credentials / "client.pem");
  WriteCredential(Folder / "other", "client.pem", "swapped");
  EXPECT_FALSE(::MoveFileExW((Folder / "other" / "client.pem").c_str(), File.Path.c_str(),
                             MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(::DeleteFileW(File.Path.c_str()));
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

// The remote actions' record and its lock: full control for LocalSystem
// and the administrators, nothing for anyone else, and nothing inherited
// from the folder, whether the file is new or was there with the folder's
// list. On Windows, run as an administrator, as the service would be.
TEST(WindowsFilesTest, APrivateFileAndALockFileHaveAnAccessListOfTheirOwn) {
  const std::vector<std::pair<std::string, ACCESS_MASK>> SystemAndAdministrators = {
      {"S-1-5-18", FILE_ALL_ACCESS}, {"S-1-5-32-544", FILE_ALL_ACCESS}};
  const auto Given = Describe(TSecurityDescriptor(kPrivateAccess).Get());
  EXPECT_TRUE(Given.Protected);
  EXPECT_EQ(Given.Allowed, SystemAndAdministrators);

  testing_support::TTempFolder Folder;
  Folder.Write("Replaced.ini", "[Action]\r\n");
  Folder.Write("Replaced.ini.lock", "");
  const char* const Records[] = {"PendingAction.ini", "Replaced.ini"};
  const char* const Locks[] = {"PendingAction.ini.lock", "Replaced.ini.lock"};
  for (const char* Name : Records) {
    WriteFileAtomically(Folder / Name, "[Action]\r\nState=started\r\n", TFileAccess::Private);
    EXPECT_EQ(ReadFileBytes(Folder / Name), "[Action]\r\nState=started\r\n") << Name;
  }
  std::vector<std::unique_ptr<TFileLock>> Held;
  for (const char* Name : Locks) {
    Held.push_back(TryLockFile(Folder / Name));
    EXPECT_TRUE(Held.back()) << Name;
    EXPECT_EQ(TryLockFile(Folder / Name), nullptr) << Name;  // the lock holds all the same
  }
  WriteFileAtomically(Folder / "VeltorSvc.ini", "[Options]\r\n");

  if (RunsUnderWine()) {
    GTEST_SKIP() << "wine keeps no access list of a file: the files' lists are checked on Windows";
  }
  for (const auto* Names : {&Records, &Locks}) {
    for (const char* Name : *Names) {
      const auto List = AccessListOf(Folder / Name);
      EXPECT_TRUE(List.Protected) << Name;
      EXPECT_EQ(List.Allowed, SystemAndAdministrators) << Name;
    }
  }
  EXPECT_FALSE(AccessListOf(Folder / "VeltorSvc.ini").Protected);  // as before: the folder's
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
