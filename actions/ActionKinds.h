// The remote action kinds, in one table: each kind's name and its runner.
// The list of known kinds, the store's policy, the dispatch and the prefix
// of each kind's error answer all come from here, so a kind added to the
// table is known everywhere and no kind can run another's code.
#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "WicRefresh.h"
#include "storedb/StoreDatabase.h"

namespace veltor::actions {

// The time now, as the actions read it: the system's clock in the service,
// a test's own clock in the tests.
using TActionClock = std::function<std::chrono::system_clock::time_point()>;

// What a runner works on.
struct TActionTarget {
  storedb::TStoreDatabase& Store;
  TWicRefresh& Wic;
  // The time now, on the clock the cycle was wired with: a runner that
  // needs the time reads it here, where a test sets it.
  const TActionClock& Now;
  // GetDataValue may not change the store, because the store does not
  // allow ExecSQL: its statement runs read-only.
  bool ReadOnly = false;
};

struct TActionKind {
  // The name it is posted and answered under ("ExecSQL"), matched in any
  // letter case.
  const char* Name;
  // Runs the request's text; gives the answer's text (empty: none), or
  // throws the failure that becomes the action's error answer.
  std::string (*Run)(TActionTarget& ATarget, const std::string& AValue);
};

// Every kind, in the order "/check" and a refusal list them.
std::span<const TActionKind> ActionKinds();
// Their names, in the same order.
std::vector<std::string> ActionKindNames();

// The kind named AName in any letter case; none when no kind has it.
const TActionKind* FindActionKind(std::string_view AName);

// A kind's error answer: "ExecSQL Action Error: " and the reason.
std::string ActionErrorAnswer(std::string_view AKind, std::string_view AReason);

}  // namespace veltor::actions
