#include <gtest/gtest.h>

#include "collect/Probes.h"
#include "fakes/FakeNetwork.h"
#include "fakes/FakeProcesses.h"

namespace veltor::collect {
namespace {

// A unit changes only above 1024, so 1024 stays in bytes and 1025 becomes 1 KB. At most two
// decimals are kept: 1234567 / 1048576 is about 1.177 and reads 1.18. No zero is written before
// the point, which leaves 0 without any digit.
TEST(ProbesTest, ByteCountsReadAsThePointOfSaleWritesThem) {
  const std::vector<std::pair<long double, const char*>> Cases = {
      {0, " bytes"},        {0.5L, ".5 bytes"},     {1024, "1024 bytes"}, {1025, "1 KB"},
      {1536, "1.5 KB"},     {1048576, "1024 KB"},   {1572864, "1.5 MB"},  {1073741824, "1024 MB"},
      {1073741825, "1 GB"}, {1610612736, "1.5 GB"}, {1234567, "1.18 MB"}, {284, "284 bytes"},
  };
  for (const auto& [Bytes, Expected] : Cases) {
    EXPECT_EQ(FormatByteSize(Bytes), Expected) << static_cast<double>(Bytes);
  }
}

TEST(ProbesTest, AProgramIsFoundByItsFileNameWhateverTheLetterCase) {
  fakes::TFakeProcesses Processes;
  Processes.Run("/usr/bin/bash");
  Processes.Run("C:\\Program Files\\Hw\\hwbackup.EXE");
  Processes.Run("hwbackup.EXE");
  Processes.Run("HWSyncServ.exe");
  EXPECT_TRUE(ProcessExists(Processes, "HwBackup.exe"));
  EXPECT_TRUE(ProcessExists(Processes, "hwsyncserv.EXE"));
  EXPECT_FALSE(ProcessExists(Processes, "HWSyncClient.exe"));
  // The whole file name must match; this is merely the tail of hwbackup.EXE.
  EXPECT_FALSE(ProcessExists(Processes, "backup.exe"));
}

TEST(ProbesTest, AVersionIsReadFromTheRunningProgramsFile) {
  fakes::TFakeProcesses Processes;
  TProgramProbes Probes(Processes);
  EXPECT_EQ(Probes.ReadProcessVersion("LaneSend.exe"), "");
  EXPECT_TRUE(Processes.Asked.empty());  // not running: nothing more is asked

  const std::string Samples = std::string(VELTOR_TEST_DATA_DIR) + "/pe/";
  Processes.Run("LaneSend.exe", Samples + "anything.exe");
  Processes.Run("with-version.exe", Samples + "with-version.exe");
  // The file read is the folder of the path the system gives, with the name asked for.
  EXPECT_EQ(Probes.ReadProcessVersion("with-version.exe"), "1.40.65535.7");
  EXPECT_EQ(Probes.ReadProcessVersion("LaneSend.exe"), "0.0.0.0");
  EXPECT_EQ(Processes.Asked.back(), "LaneSend.exe");

  Processes.Run("LaneFetch.exe");  // a path the system does not give
  EXPECT_THROW(Probes.ReadProcessVersion("LaneFetch.exe"), std::runtime_error);
  // Even a program that was read successfully before must now throw, not return an empty version,
  // which would mean it is not running.
  Processes.QueryFails = true;
  EXPECT_THROW(Probes.ReadProcessVersion("LaneSend.exe"), std::runtime_error);
}

TEST(ProbesTest, TheMachinesAddressIsTheFirstOfItsHostName) {
  fakes::TFakeNetwork Network;
  Network.HostName = "backoffice";
  Network.Hosts["backoffice"] = {"192.0.2.5", "10.0.0.5"};
  EXPECT_EQ(GetOSIPAddress(Network), "192.0.2.5");
  Network.HostName = "unknown";
  EXPECT_EQ(GetOSIPAddress(Network), "");
}

}  // namespace
}  // namespace veltor::collect
