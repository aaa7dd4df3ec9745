// What the platform's TLS library makes of the dashboard connection's
// certificate options.
#pragma once

#include <string_view>

namespace veltor::platform {

// What a "tlsCAFile" does here beyond naming the CA to trust, for store IT
// staff to know; empty where it does nothing more.
std::string_view CaFileNote();

}  // namespace veltor::platform
