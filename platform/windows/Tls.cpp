#include "platform/Tls.h"

namespace veltor::platform {

// The MongoDB driver's Secure Channel code does not pin the file's CA: it
// adds the file's first certificate to the machine's trusted roots, and
// then trusts whatever the machine trusts.
std::string_view CaFileNote() {
  return "on Windows the MongoDB driver adds the first certificate of tlsCAFile to this "
         "machine's trusted root certificates, for good, and then trusts every CA the machine "
         "trusts; deploying the CA to the trusted roots (group policy) and leaving tlsCAFile out "
         "does the same openly";
}

}  // namespace veltor::platform
