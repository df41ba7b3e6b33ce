// Work the main thread invokes once per loop iteration while it is in the async list.
#pragma once

namespace vorn {

class ObserverAsyncManager {
 public:
  virtual ~ObserverAsyncManager() = default;
  virtual void Invoke() = 0;
};

}  // namespace vorn
