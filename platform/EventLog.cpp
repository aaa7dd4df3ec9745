#include "EventLog.h"

#include <string>

namespace veltor::platform {

std::string DescribeFailure(std::exception_ptr AFailure) {
  try {
    std::rethrow_exception(AFailure);
  } catch (const std::exception& E) {
    return E.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace veltor::platform
