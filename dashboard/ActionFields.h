// The fields of the store's document that carry a remote action: the
// request the dashboard posts, the answer the service writes, and the mark
// of the run that took the request.
#pragma once

namespace veltor::dashboard {

// The request: what to run, and its text.
inline constexpr const char* kActionField = "action";
inline constexpr const char* kActionValueField = "action_value";
// The answer: the request as it was, when it was answered, and its result.
inline constexpr const char* kLastActionField = "last_action";
inline constexpr const char* kLastActionTimestampField = "last_action_timestamp";
inline constexpr const char* kLastActionResultField = "last_action_result";
// The field in which a run of this program marks the request it is about
// to run as its own. Only this program writes it; the dashboard's request
// fields stay the dashboard's.
inline constexpr const char* kActionClaim = "action_claim";

// The answer's fields, and every field of a request and its answer (each
// document has them, empty until used).
inline constexpr const char* kAnswerFields[] = {kLastActionField, kLastActionTimestampField,
                                                kLastActionResultField};
inline constexpr const char* kActionFields[] = {kActionField, kActionValueField, kLastActionField,
                                                kLastActionTimestampField, kLastActionResultField};

}  // namespace veltor::dashboard
