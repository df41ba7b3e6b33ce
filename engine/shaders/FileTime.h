// Modification times of shader files, as calendar times and as milliseconds for comparing them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/DateTime.h"

namespace vorn::FileTime {

// Milliseconds since the Unix epoch of a UTC calendar time.
int64_t ToUnixMilliseconds(const DateTime& time);
// Null, without a log line, when the file is missing or its time cannot be read.
std::optional<DateTime> Read(std::string_view path);

}  // namespace vorn::FileTime
