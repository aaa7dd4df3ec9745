// The version reader against files that are not regular files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fakes/TempFolder.h"
#include "platform/PeVersion.h"

namespace veltor::platform {
namespace {

TEST(PeVersionPosixTest, ANamedPipeOrAFolderReadsAsNoVersionWithoutWaiting) {
  fakes::TTempFolder Folder;
  const auto Pipe = Folder / "LaneSend.exe";
  ASSERT_EQ(::mkfifo(Pipe.c_str(), 0600), 0);
  EXPECT_EQ(FileVersionText(Pipe), "0.0.0.0");
  EXPECT_EQ(FileVersionText(Folder.Path()), "0.0.0.0");
}

}  // namespace
}  // namespace veltor::platform
