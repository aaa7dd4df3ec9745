// Reading an HTTP/1.1 answer as it arrives: the status line, the headers and
// a body framed by Content-Length, by chunks, or by the end of the
// connection. Works on bytes only, so that it can be tested and fuzzed
// without a socket.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Network.h"

namespace veltor::platform {

// The parts of a plain "http://" address; Valid is false for any other
// scheme or a malformed address.
struct THttpUrl {
  bool Valid = false;
  std::string Host;  // without the brackets of an IPv6 literal
  std::string Port = "80";
  std::string Target = "/";  // the path and query, as sent on the request line
};

THttpUrl ParseHttpUrl(std::string_view AUrl);

// The request the client sends for AUrl.
std::string HttpGetRequest(const THttpUrl& AUrl);

enum class THttpAnswerState {
  NeedMore,  // incomplete: read on
  Done,      // complete; the answer is set
  Bad,       // malformed, or longer than allowed: give up
};

// Reads the bytes received so far. AAtEnd tells that the peer has closed the
// connection, which completes a body without a length. An answer is Ok only
// for a 2xx status; a body longer than AMaxBody, or headers longer than
// 16 KiB, are Bad.
THttpAnswerState ReadHttpAnswer(std::string_view AReceived, bool AAtEnd, std::size_t AMaxBody,
                                THttpAnswer& AAnswer);

}  // namespace veltor::platform
