// The systemd unit of the service, as "/install" writes it and the Debian
// package ships it (for /opt/veltor/VeltorSvc).
#pragma once

#include <string>

#include "platform/ServiceHost.h"

namespace veltor::platform {

std::string SystemdUnitText(const TServiceProperties& AProperties);

}  // namespace veltor::platform
