/*
 * Builds the error, making the UTF-8 copy for what() before the message is moved.
 */
#include "platform/BenchError.h"

#include "platform/Utf.h"

BenchError::BenchError(Text message, Text detail)
    : std::runtime_error(platform::ToUtf8(message)),
      message_(std::move(message)),
      detail_(std::move(detail)) {}
