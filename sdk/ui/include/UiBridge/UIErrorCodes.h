#pragma once
// The result of validating and handling one UI request.
#include <cstdint>

namespace UiBridge {

enum UIErrorCodes : std::int32_t {
  UI_SUCCESS = 0,
  UI_EXCEPTION = 1,
  UI_MANDATORY_FIELD_MISSING = 2,
  UI_INVALID_API_VERSION = 3,
  UI_INVALID_COMMAND = 4,
  UI_INVALID_TYPE = 5,
  UI_UNHANDLED_COMMAND = 6,
  UI_LISTENER_NULL = 7,
  UI_EMPTY_DATA = 8,
};

}  // namespace UiBridge
