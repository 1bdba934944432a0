#include "platform/BenchError.h"

#include "platform/Utf.h"

BenchError::BenchError(Text message)
    : std::runtime_error(platform::ToUtf8(message)), message_(std::move(message)) {}
