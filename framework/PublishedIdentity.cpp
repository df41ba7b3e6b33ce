// One identity for the process, guarded so any thread may read it.
#include "framework/PublishedIdentity.h"

#include <mutex>

namespace vorn {

namespace {

std::mutex& IdentityMutex() {
  static std::mutex mutex;
  return mutex;
}

ApplicationIdentity& Identity() {
  static ApplicationIdentity identity;
  return identity;
}

}  // namespace

void PublishApplicationIdentity(const ApplicationIdentity& identity) {
  std::lock_guard<std::mutex> guard(IdentityMutex());
  Identity() = identity;
}

ApplicationIdentity PublishedApplicationIdentity() {
  std::lock_guard<std::mutex> guard(IdentityMutex());
  return Identity();
}

}  // namespace vorn
