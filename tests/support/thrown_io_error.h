#pragma once

#include <optional>

#include "platform/base/io_error.h"

namespace fil::testing {

// The IoError that `action` throws, or nothing when it throws none.
template <typename Action>
std::optional<IoError> ThrownIoError(Action&& action) {
  try {
    action();
  } catch (const IoError& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace fil::testing
