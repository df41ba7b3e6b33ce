# KAVRIN_SANITIZE=address (with undefined) or thread: every target, plugins included, is built with it.
set(KAVRIN_SANITIZE "" CACHE STRING "Sanitizer build: address or thread (empty: none)")
set_property(CACHE KAVRIN_SANITIZE PROPERTY STRINGS "" address thread)
if(KAVRIN_SANITIZE STREQUAL "address")
  # glslang is built without RTTI, so the vptr check cannot see its classes.
  set(sanitize_flags -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                     -fno-sanitize-recover=undefined)
elseif(KAVRIN_SANITIZE STREQUAL "thread")
  set(sanitize_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT KAVRIN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KAVRIN_SANITIZE must be address or thread, not '${KAVRIN_SANITIZE}'")
endif()
if(sanitize_flags)
  add_compile_options(${sanitize_flags})
  add_link_options(${sanitize_flags})
endif()
