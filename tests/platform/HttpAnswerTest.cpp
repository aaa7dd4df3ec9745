#include <gtest/gtest.h>

#include <tuple>

#include "platform/HttpAnswer.h"

namespace veltor::platform {
namespace {

TEST(HttpAnswerTest, AddressesAreReadOrRefused) {
  const std::vector<std::tuple<std::string, bool, std::string, std::string, std::string>> Cases = {
      // address, valid, host, port, target
      {"http://echo.example/ip", true, "echo.example", "80", "/ip"},
      {"HTTP://127.0.0.1:8080/ip?x=1#frag", true, "127.0.0.1", "8080", "/ip?x=1"},
      {"http://[::1]:81/ip", true, "::1", "81", "/ip"},
      {"http://host", true, "host", "80", "/"},
      {"https://echo.example/ip", false, "", "", ""},
      {"echo.example/ip", false, "", "", ""},
      {"http://:80/ip", false, "", "", ""},
      {"http://host:0/ip", false, "", "", ""},
      {"http://host:65536/ip", false, "", "", ""},
      {"http://host:8o/ip", false, "", "", ""},
      {"http://user@host/ip", false, "", "", ""},
      {"http://host/i p", false, "", "", ""},
      {"http://host/ip\r\nX: y", false, "", "", ""},
      {"http://[::1/ip", false, "", "", ""},
  };
  for (const auto& [Text, Valid, Host, Port, Target] : Cases) {
    const THttpUrl Url = ParseHttpUrl(Text);
    EXPECT_EQ(Url.Valid, Valid) << Text;
    if (!Valid) continue;
    EXPECT_EQ(Url.Host, Host) << Text;
    EXPECT_EQ(Url.Port, Port) << Text;
    EXPECT_EQ(Url.Target, Target) << Text;
  }
  EXPECT_EQ(HttpGetRequest(ParseHttpUrl("http://[::1]:81/ip")),
            "GET /ip HTTP/1.1\r\nHost: [::1]:81\r\nUser-Agent: VeltorSvc\r\nAccept: */*\r\n"
            "Connection: close\r\n\r\n");
}

TEST(HttpAnswerTest, EachFramingOfTheBodyIsRead) {
  using enum THttpAnswerState;
  const std::vector<std::tuple<std::string, bool, THttpAnswerState, bool, std::string>> Cases = {
      // received, at end, state, ok, body
      {"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n203.0.113.7", false, Done, true,
       "203.0.113.7"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n203.0", false, NeedMore, false, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n203.0", true, Bad, false, ""},
      {"HTTP/1.0 200 OK\r\n\r\n198.51.100.1", false, NeedMore, false, ""},
      {"HTTP/1.0 200 OK\r\n\r\n198.51.100.1", true, Done, true, "198.51.100.1"},
      {"HTTP/1.1 200 OK\r\ntransfer-encoding: "
       "Chunked\r\n\r\n4;x=y\r\n203.\r\n7\r\n0.113.7\r\n0\r\n\r\n",
       false, Done, true, "203.0.113.7"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n203.\r\n", false, NeedMore, false,
       ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n203.\r\n", true, Bad, false, ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n203.0\r\n", false, Bad, false,
       ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, Bad, false, ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", false, Bad, false, ""},
      {"HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nbusy", false, Done, false, "busy"},
      {"HTTP/1.1 301 Moved\r\nContent-Length: 0\r\n\r\n", false, Done, false, ""},
      {"HTTP/1.1 100 Continue\r\n\r\n", false, Bad, false, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", false, Bad, false, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, Bad, false, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", false, Bad, false, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 101\r\n\r\n", false, Bad, false, ""},  // over the limit
      {"HTTP/1.1 200 OK\r\nNo colon here\r\n\r\n", false, Bad, false, ""},
      {"HTTP/2 200\r\n\r\n", false, Bad, false, ""},
      {"SSH-2.0-OpenSSH\r\n", true, Bad, false, ""},
      {"HTTP/1.1 200 OK\r\nContent-Le", false, NeedMore, false, ""},
      {"", true, Bad, false, ""},
  };
  for (const auto& [Received, AtEnd, State, Ok, Body] : Cases) {
    THttpAnswer Answer;
    EXPECT_EQ(ReadHttpAnswer(Received, AtEnd, 100, Answer), State) << Received;
    if (State != Done) continue;
    EXPECT_EQ(Answer.Ok, Ok) << Received;
    EXPECT_EQ(Answer.Body, Body) << Received;
  }
}

TEST(HttpAnswerTest, NeitherHeadersNorBodyGrowWithoutBound) {
  THttpAnswer Answer;
  const std::string Endless = "HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'a');
  EXPECT_EQ(ReadHttpAnswer(Endless, false, 100, Answer), THttpAnswerState::Bad);
  const std::string Long = "HTTP/1.1 200 OK\r\n\r\n" + std::string(101, '1');
  EXPECT_EQ(ReadHttpAnswer(Long, false, 100, Answer), THttpAnswerState::Bad);
  const std::string Chunks = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n32\r\n" +
                             std::string(50, '1') + "\r\n33\r\n" + std::string(51, '2') +
                             "\r\n0\r\n\r\n";
  EXPECT_EQ(ReadHttpAnswer(Chunks, false, 100, Answer), THttpAnswerState::Bad);
}

}  // namespace
}  // namespace veltor::platform
