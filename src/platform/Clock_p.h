#pragma once

#include "platform/Clock.h"

namespace platform::detail {

// The system's local wall clock; each OS twin has its own.
LocalTime SystemNow();

}  // namespace platform::detail
