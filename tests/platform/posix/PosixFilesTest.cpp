// Files on Linux: permissions kept by a save, and files that are not
// regular files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fakes/TempFolder.h"
#include "platform/IniFile.h"
#include "platform/PeVersion.h"

namespace veltor::platform {
namespace {

TEST(PosixFilesTest, ASaveKeepsTheFilesPermissions) {
  fakes::TTempFolder Folder;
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

TEST(PosixFilesTest, ANamedPipeOrAFolderReadsAsNoVersionWithoutWaiting) {
  fakes::TTempFolder Folder;
  const auto Pipe = Folder / "LaneSend.exe";
  ASSERT_EQ(::mkfifo(Pipe.c_str(), 0600), 0);
  EXPECT_EQ(FileVersionText(Pipe), "0.0.0.0");
  EXPECT_EQ(FileVersionText(Folder.Path()), "0.0.0.0");
}

}  // namespace
}  // namespace veltor::platform
