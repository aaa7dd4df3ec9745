#include "platform/Tls.h"

namespace veltor::platform {

// OpenSSL trusts the file's CAs for this connection alone.
std::string_view CaFileNote() {
  return {};
}

}  // namespace veltor::platform
