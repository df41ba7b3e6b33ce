// A handle of one kind that carries extra values (size, mapped pointer, font key) with every copy.
#pragma once

#include <concepts>
#include <utility>

#include "vulkan/handles/Handle.h"

namespace vorn {

template <typename Tag, typename Extra>
class ExtendedHandle : public Handle {
 public:
  using ExtraType = Extra;

  ExtendedHandle() = default;
  template <typename H>
  requires std::same_as<H, Handle> ExtendedHandle(const H& handle, const Extra& extraValues)
      : Handle(handle), extra(extraValues) {}
  ExtendedHandle(const ExtendedHandle&) = default;
  ExtendedHandle& operator=(const ExtendedHandle&) = default;
  // The moved-from handle is invalid, so its extras go back to their empty values too.
  ExtendedHandle(ExtendedHandle&& other) noexcept
      : Handle(std::move(other)), extra(std::exchange(other.extra, Extra{})) {}
  ExtendedHandle& operator=(ExtendedHandle&& other) noexcept {
    if (this != &other) {
      Handle::operator=(std::move(other));
      extra = std::exchange(other.extra, Extra{});
    }
    return *this;
  }

  Extra extra{};
};

}  // namespace vorn

template <typename Tag, typename Extra>
struct std::hash<vorn::ExtendedHandle<Tag, Extra>> : std::hash<vorn::Handle> {};
