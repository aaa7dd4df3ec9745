// The real program, copied into a temp install folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fakes/TempFolder.h"
#include "support/ChildProcess.h"

namespace veltor {
namespace {

using namespace std::chrono_literals;
using testing_support::TChildProcess;

class BinaryTest : public testing::Test {
 protected:
  BinaryTest() {
    std::filesystem::create_directories(InstallFolder());
    std::filesystem::copy_file(VELTOR_BINARY, Program());
    std::filesystem::create_directories(Temp / "units");
  }
  // A blank in the folder shows that the unit quotes the program's path.
  std::filesystem::path InstallFolder() const { return Temp / "Veltor Install"; }
  std::filesystem::path Program() const { return InstallFolder() / "VeltorSvc"; }
  std::filesystem::path Unit() const { return Temp / "units" / "VeltorService.service"; }

  struct TResult {
    std::optional<int> ExitCode;
    std::string Out;
    std::string Err;
  };
  TResult Run(const std::vector<std::string>& AArguments) {
    TChildProcess Child(Program(), AArguments, Temp.Path(),
                        {"VELTOR_SYSTEMD_UNIT_DIR=" + (Temp / "units").string()});
    auto Code = Child.Wait();
    return {Code, Child.Stdout(), Child.Stderr()};
  }

  fakes::TTempFolder Temp;
};

TEST_F(BinaryTest, InstallsAndRemovesItsSystemdUnit) {
  auto Installed = Run({"/install"});
  EXPECT_EQ(Installed.ExitCode, 0);
  EXPECT_EQ(Installed.Out, "Service installed successfully\n");
  const std::string UnitText = Temp.Read("units/VeltorService.service");
  EXPECT_NE(UnitText.find("ExecStart=\"" + Program().string() + "\"\n"), std::string::npos)
      << UnitText;
  for (const char* Line : {"SyslogIdentifier=VeltorService\n", "Restart=on-failure\n",
                           "WantedBy=multi-user.target\n"}) {
    EXPECT_NE(UnitText.find(Line), std::string::npos) << Line;
  }

  for (const auto& Args :
       std::vector<std::vector<std::string>>{{"-INSTALL"}, {"/install", "/silent"}}) {
    auto Again = Run(Args);
    EXPECT_EQ(Again.ExitCode, 1);
    EXPECT_EQ(Again.Out, "");
    EXPECT_EQ(Again.Err.rfind("Service \"VeltorService\" failed to install with error: "
                              "\"The specified service already exists (",
                              0),
              0u)
        << Again.Err;
  }

  auto Removed = Run({"-Uninstall", "-SILENT"});
  EXPECT_EQ(Removed.ExitCode, 0);
  EXPECT_EQ(Removed.Out + Removed.Err, "");
  EXPECT_FALSE(std::filesystem::exists(Unit()));

  auto NotThere = Run({"/uninstall"});
  EXPECT_EQ(NotThere.ExitCode, 1);
  EXPECT_NE(NotThere.Err.find("Service \"VeltorService\" failed to uninstall with error: "
                              "\"The specified service does not exist as an installed service"),
            std::string::npos)
      << NotThere.Err;

  auto Both = Run({"/install", "/uninstall"});  // install wins
  EXPECT_EQ(Both.ExitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(Unit()));
}

TEST_F(BinaryTest, HelpAndVersionStartNothing) {
  auto Version = Run({"--version"});
  EXPECT_EQ(Version.ExitCode, 0);
  EXPECT_EQ(Version.Out, "VeltorSvc 1.40\n");
  auto Help = Run({"/HELP"});
  EXPECT_EQ(Help.ExitCode, 0);
  EXPECT_NE(Help.Out.find("/install"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(InstallFolder() / "VeltorSvc.ini"));
}

TEST_F(BinaryTest, StopDuringACycleLetsTheCycleFinishThenExitsZero) {
  // The cycle reads "Ads.ini"; as a pipe that nobody writes yet, it holds the
  // cycle open until the test has sent the stop request.
  const auto AdsIni = InstallFolder() / "Ads.ini";
  ASSERT_EQ(::mkfifo(AdsIni.c_str(), 0600), 0);
  TChildProcess Service(Program(), {}, Temp.Path());

  int Writer = -1;
  const auto Deadline = std::chrono::steady_clock::now() + 20s;
  while ((Writer = ::open(AdsIni.c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
         std::chrono::steady_clock::now() < Deadline) {
    std::this_thread::sleep_for(10ms);  // until the cycle opens the file
  }
  ASSERT_GE(Writer, 0) << "the first cycle did not start";
  Service.Signal(SIGTERM);
  EXPECT_FALSE(Service.Wait(300ms).has_value()) << "stopped in the middle of a cycle";

  const std::string Content = "[Databases]\n";  // no store database: the cycle fails
  ASSERT_EQ(::write(Writer, Content.data(), Content.size()), static_cast<ssize_t>(Content.size()));
  ::close(Writer);
  EXPECT_EQ(Service.Wait(), 0);
  EXPECT_NE(Service.Stderr().find("<3>VeltorSvc [event 0, category 0] The alias ZelkWin3DD is "
                                  "not defined in"),
            std::string::npos)
      << Service.Stderr();
}

TEST_F(BinaryTest, DesktopSwitchesSayTheyAreMissing) {
  auto Gui = Run({"/gui"});
  EXPECT_EQ(Gui.ExitCode, 1);
  EXPECT_NE(Gui.Err.find("settings window"), std::string::npos);
}

}  // namespace
}  // namespace veltor
