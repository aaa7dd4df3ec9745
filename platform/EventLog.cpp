#include "EventLog.h"

#include <string>

#include "Stop.h"

namespace veltor::platform {

std::string DescribeFailure(std::exception_ptr AFailure) {
  try {
    std::rethrow_exception(AFailure);
  } catch (const std::exception& E) {
    return E.what();
  } catch (const TServiceStopping& E) {
    return E.what();
  } catch (...) {
    return "unknown failure";
  }
}

void LogMessage(IEventLog& ALog, std::string_view AMessage, TEventType AType,
                std::uint16_t ACategory, TEventId AId) {
  ALog.Write(AType, ACategory, static_cast<std::uint32_t>(AId), AMessage);
}

void LogFailure(IEventLog& ALog, TEventId AId, std::string_view APrefix,
                const std::exception& AFailure) {
  LogMessage(ALog, std::string(APrefix) + AFailure.what(), TEventType::Error, 0, AId);
}

void LogFailure(IEventLog& ALog, TEventId AId, std::string_view APrefix,
                std::exception_ptr AFailure) {
  LogMessage(ALog, std::string(APrefix) + DescribeFailure(AFailure), TEventType::Error, 0, AId);
}

}  // namespace veltor::platform
