// An in-flight transfer: the transfer's own handle plus the handle of the resource it fills.
#pragma once

#include <concepts>
#include <utility>

#include "vulkan/handles/Handle.h"

namespace vorn {

template <typename T>
class TransferHandle : public Handle {
 public:
  TransferHandle() = default;
  template <typename H>
  requires std::same_as<H, Handle> TransferHandle(const H& transfer, T target)
      : Handle(transfer), resource(std::move(target)) {}

  // Members go before the base, so destruction drops the resource handle first, then the transfer's own.
  T resource;
};

}  // namespace vorn
