#pragma once

#include "platform/Clock.h"

namespace platform::detail {

// The system's local wall clock; each OS twin has its own.
LocalTime SystemNow();
// The regional settings' time separator; each OS twin has its own.
char16_t SystemTimeSeparator();

}  // namespace platform::detail
