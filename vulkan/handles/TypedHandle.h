// A handle of one kind: the tag keeps kinds apart, so an image handle cannot be passed as a buffer handle.
#pragma once

#include <concepts>
#include <utility>

#include "vulkan/handles/Handle.h"

namespace vorn {

template <typename Tag>
class TypedHandle : public Handle {
 public:
  TypedHandle() = default;
  // Only a plain Handle converts (the table's own one); another kind does not.
  template <typename H>
  requires std::same_as<H, Handle>
  explicit TypedHandle(const H& handle) : Handle(handle) {}
  template <typename H>
  requires std::same_as<H, Handle>
  explicit TypedHandle(H&& handle) : Handle(std::move(handle)) {}
};

}  // namespace vorn

template <typename Tag>
struct std::hash<vorn::TypedHandle<Tag>> : std::hash<vorn::Handle> {};
