// The machine's public address, as an echo service on the internet sees it.
#pragma once

#include <chrono>
#include <string>

#include "Network.h"

namespace veltor::platform {

inline constexpr std::chrono::milliseconds kPublicIPTimeout{10000};

// One plain GET of "/ip" on AHost; the answer's body, or an empty text when
// it is longer than 20 characters (a line break counts) or the request fails
// in any way. Never throws; never waits much longer than twice ATimeout.
std::string GetPublicIP(IHttpClient& AHttp, const std::string& AHost,
                        std::chrono::milliseconds ATimeout = kPublicIPTimeout);

}  // namespace veltor::platform
