// The remote actions that the dashboard posts into the store's document.
#pragma once

namespace veltor::actions {

class TPendingActions {
 public:
  // Reads the action fields of the store's document, runs a pending action
  // and saves its outcome with the cycle's values.
  void CheckForPendingActions();
};

}  // namespace veltor::actions
