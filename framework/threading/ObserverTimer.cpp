// Timer clients: only the registration check lives here.
#include "framework/threading/ObserverTimer.h"

#include "platform/Fatal.h"

namespace vorn {

ObserverTimer::~ObserverTimer() {
  if (IsRegistered()) FatalError("ObserverTimer destroyed while registered");
}

}  // namespace vorn
