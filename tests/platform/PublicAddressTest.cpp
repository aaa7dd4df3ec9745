#include <gtest/gtest.h>

#include "platform/PublicAddress.h"
#include "support/HttpServer.h"

namespace veltor::platform {
namespace {

using namespace std::chrono_literals;

TEST(PublicAddressTest, TheAnswerIsKeptUpToTwentyCharacters) {
  testing_support::THttpServer Echo;
  auto Http = CreateHttpClient();
  const std::vector<std::tuple<int, std::string, std::string>> Cases = {
      {200, "203.0.113.7", "203.0.113.7"},
      {200, "12345678901234567890", "12345678901234567890"},
      {200, "123456789012345678901", ""},
      {200, "1234567890123456789\n", "1234567890123456789\n"},
      {200, "12345678901234567890\n", ""},  // the line break counts
      {200, "2001:db8:85a3::8a2e:370:7334", ""},
      {503, "busy", ""},
      {404, "", ""},
  };
  for (const auto& [Status, Body, Expected] : Cases) {
    Echo.Answer(Status, Body);
    EXPECT_EQ(GetPublicIP(*Http, Echo.Host()), Expected) << Status << " " << Body;
  }
  EXPECT_NE(Echo.LastRequest().find("GET /ip HTTP/1.1"), std::string::npos) << Echo.LastRequest();
}

TEST(PublicAddressTest, AServiceThatNeverAnswersOrIsNotThereGivesAnEmptyTextInTime) {
  testing_support::THttpServer Silent;
  Silent.Hold();
  auto Http = CreateHttpClient();
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_EQ(GetPublicIP(*Http, Silent.Host(), 300ms), "");
  EXPECT_LT(std::chrono::steady_clock::now() - Start, 5s);
  Silent.Release();

  EXPECT_EQ(GetPublicIP(*Http, "127.0.0.1:1", 300ms), "");  // nothing listens there
  EXPECT_EQ(GetPublicIP(*Http, "", 300ms), "");
}

}  // namespace
}  // namespace veltor::platform
