// Files on Linux: permissions kept by a save, and files that are not
// regular files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Credentials.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/PeVersion.h"
#include "support/TempFolder.h"

namespace veltor::platform {
namespace {

TEST(PosixFilesTest, ASaveKeepsTheFilesPermissions) {
  testing_support::TTempFolder Folder;
  const auto Path = Folder / "VeltorSvc.ini";
  Folder.Write("VeltorSvc.ini", "[Options]\nUploadIntervalMinutes=30\n");
  ::chmod(Path.c_str(), 0600);
  auto Ini = TIniFile::Load(Path);
  Ini.WriteInteger("Options", "UploadIntervalMinutes", 5);
  Ini.Save();
  struct stat After {};
  ::stat(Path.c_str(), &After);
  EXPECT_EQ(After.st_mode & 0777, 0600u);
}

// A credential file is judged by what is opened: a pipe, a folder, a file
// others may read or write, or one too large to be a password is refused
// at once, with the file named.
TEST(PosixFilesTest, ACredentialFileThatOthersMayTouchOrThatIsNoFileIsRefused) {
  testing_support::TTempFolder Folder;
  WriteCredential(Folder.Path(), "good", "s3cret\n");
  EXPECT_EQ(ReadCredential(Folder.Path(), "good"), "s3cret");
  ASSERT_EQ(::mkfifo((Folder / "pipe").c_str(), 0600), 0);
  std::filesystem::create_directories(Folder / "folder");
  const std::pair<const char*, ::mode_t> Modes[] = {
      {"group-read", 0640}, {"other-read", 0604}, {"group-write", 0620}, {"other-write", 0602}};
  for (const auto& [Name, Mode] : Modes) {
    WriteCredential(Folder.Path(), Name, "s3cret");
    ::chmod((Folder / Name).c_str(), Mode);
  }
  WriteCredential(Folder.Path(), "large", std::string(5000, 'x'));
  // A link out of the folder to a file that passes every check itself,
  // and a second name of such a file.
  testing_support::TTempFolder Elsewhere;
  WriteCredential(Elsewhere.Path(), "outside", "s3cret");
  std::filesystem::create_symlink(Elsewhere / "outside", Folder / "symlink");
  std::filesystem::create_hard_link(Elsewhere / "outside", Folder / "hardlink");
  std::vector<const char*> Refused = {"pipe",        "folder",      "group-read", "other-read",
                                      "group-write", "other-write", "large",      "missing",
                                      "symlink",     "hardlink"};
  WriteCredential(Folder.Path(), "foreign", "s3cret");
  if (::geteuid() == 0 && ::chown((Folder / "foreign").c_str(), 65534, 65534) == 0) {
    Refused.push_back("foreign");  // another user's file
  }
  for (const char* Name : Refused) {
    SCOPED_TRACE(Name);
    try {
      ReadCredential(Folder.Path(), Name);
      FAIL() << "accepted";
    } catch (const std::runtime_error& E) {
      EXPECT_NE(std::string(E.what()).find((Folder / Name).string()), std::string::npos)
          << E.what();
      EXPECT_EQ(std::string(E.what()).find("s3cret"), std::string::npos);
    }
  }
}

// The folder is judged too: one that others may write lets them put a
// link or a file of their own there, whatever the file's own checks say.
TEST(PosixFilesTest, ACredentialsFolderThatOthersMayWriteIsRefused) {
  testing_support::TTempFolder Folder;
  WriteCredential(Folder / "creds", "good", "s3cret");
  for (const ::mode_t Mode : {0770, 0703, 0777}) {
    SCOPED_TRACE(Mode);
    ::chmod((Folder / "creds").c_str(), Mode);
    try {
      ReadCredential(Folder / "creds", "good");
      FAIL() << "accepted";
    } catch (const std::runtime_error& E) {
      EXPECT_NE(std::string(E.what()).find("may be written by others"), std::string::npos)
          << E.what();
    }
    EXPECT_THROW(CheckedCredentialFile(Folder / "creds", "good"), std::runtime_error);
  }
  ::chmod((Folder / "creds").c_str(), 0755);
  EXPECT_EQ(ReadCredential(Folder / "creds", "good"), "s3cret");
  if (::geteuid() == 0 && ::chown((Folder / "creds").c_str(), 65534, 65534) == 0) {
    EXPECT_THROW(ReadCredential(Folder / "creds", "good"), std::runtime_error);
    ::chown((Folder / "creds").c_str(), 0, 0);
  }
  EXPECT_EQ(ReadOptionalCredential(Folder / "none", "good"), std::nullopt);
  EXPECT_EQ(ReadOptionalCredential(Folder / "creds", "none"), std::nullopt);
  for (const char* Name : {"../creds/good", "", ".."}) {
    EXPECT_THROW(ReadCredential(Folder / "creds", Name), std::runtime_error) << Name;
  }
}

// A file a library reads by name is given to it as the descriptor that
// was checked: what is renamed into the folder afterwards is not read.
TEST(PosixFilesTest, ACheckedCredentialFileIsTheFileThatWasChecked) {
  testing_support::TTempFolder Folder;
  WriteCredential(Folder.Path(), "client.pem", "checked");
  const TCheckedCredentialFile File = CheckedCredentialFile(Folder.Path(), "client.pem");
  EXPECT_NE(File.Path, Folder / "client.pem");
  Folder.Write("other.pem", "swapped");
  std::filesystem::rename(Folder / "other.pem", Folder / "client.pem");
  EXPECT_EQ(ReadFileBytes(File.Path, 100), "checked");
  std::filesystem::create_symlink(Folder / "other", Folder / "link.pem");
  EXPECT_THROW(CheckedCredentialFile(Folder.Path(), "link.pem"), std::runtime_error);
}

// Every file the service reads as a whole: a pipe or a folder in its
// place, or one past its bound, is refused at once, with the file named.
TEST(PosixFilesTest, AFileReadWholeIsARegularFileWithinItsBound) {
  testing_support::TTempFolder Folder;
  ASSERT_EQ(::mkfifo((Folder / "VeltorSvc.ini").c_str(), 0600), 0);
  std::filesystem::create_directories(Folder / "Ads.ini");
  Folder.Write("FilePath.dbf", std::string(2000, 'x'));
  const std::pair<const char*, std::uintmax_t> Cases[] = {
      {"VeltorSvc.ini", kMaxTextFileBytes}, {"Ads.ini", kMaxTextFileBytes}, {"FilePath.dbf", 1000}};
  for (const auto& [Name, Bound] : Cases) {
    SCOPED_TRACE(Name);
    try {
      ReadFileBytes(Folder / Name, Bound);
      FAIL() << "read";
    } catch (const std::runtime_error& E) {
      EXPECT_NE(std::string(E.what()).find((Folder / Name).string()), std::string::npos);
    }
  }
  EXPECT_THROW(TIniFile::Load(Folder / "VeltorSvc.ini"), std::runtime_error);
  EXPECT_EQ(ReadFileBytes(Folder / "FilePath.dbf", 2000)->size(), 2000u);
  EXPECT_FALSE(ReadFileBytes(Folder / "missing").has_value());
  // Read to its end, not to the size it gave: /proc gives none.
  EXPECT_NE(ReadFileBytes("/proc/self/status").value_or("").find("VmRSS:"), std::string::npos);
}

// A save writes through a link to its target, and removes what a killed
// save of its own left behind long ago (and nothing else).
TEST(PosixFilesTest, ASaveKeepsALinkAndRemovesOnlyStaleTempFilesOfItsOwn) {
  testing_support::TTempFolder Folder;
  std::filesystem::create_directories(Folder / "real");
  Folder.Write("real/VeltorSvc.ini", "[Options]\n");
  std::filesystem::create_symlink(Folder / "real" / "VeltorSvc.ini", Folder / "VeltorSvc.ini");
  const auto Old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(20);
  for (const char* Name : {"VeltorSvc.ini.tmp-AbC123", "VeltorSvc.ini.tmp-Fresh1",
                           "VeltorSvc.ini.tmp-AB", "Other.ini.tmp-AbC123"}) {
    Folder.Write(std::string("real/") + Name, "left");
    if (std::string_view(Name) != "VeltorSvc.ini.tmp-Fresh1") {
      std::filesystem::last_write_time(Folder / "real" / Name, Old);
    }
  }
  auto Ini = TIniFile::Load(Folder / "VeltorSvc.ini");
  Ini.WriteInteger("Options", "UploadIntervalMinutes", 5);
  Ini.Save();
  EXPECT_TRUE(std::filesystem::is_symlink(Folder / "VeltorSvc.ini"));
  EXPECT_NE(Folder.Read("real/VeltorSvc.ini").find("UploadIntervalMinutes=5"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Folder / "real" / "VeltorSvc.ini.tmp-AbC123"));
  for (const char* Kept :
       {"VeltorSvc.ini.tmp-Fresh1", "VeltorSvc.ini.tmp-AB", "Other.ini.tmp-AbC123"}) {
    EXPECT_TRUE(std::filesystem::exists(Folder / "real" / Kept)) << Kept;
  }
}

TEST(PosixFilesTest, ANamedPipeOrAFolderReadsAsNoVersionWithoutWaiting) {
  testing_support::TTempFolder Folder;
  const auto Pipe = Folder / "LaneSend.exe";
  ASSERT_EQ(::mkfifo(Pipe.c_str(), 0600), 0);
  EXPECT_EQ(FileVersionText(Pipe), "0.0.0.0");
  EXPECT_EQ(FileVersionText(Folder.Path()), "0.0.0.0");
}

}  // namespace
}  // namespace veltor::platform
