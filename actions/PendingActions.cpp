#include "PendingActions.h"

namespace veltor::actions {

void TPendingActions::CheckForPendingActions() {
  // The action fields live in the dashboard document, which is not reached yet.
}

}  // namespace veltor::actions
