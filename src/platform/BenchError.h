#pragma once

#include <stdexcept>

#include "platform/Text.h"

// The one error type of the bench. Its message is the system's own fixed text, shown to the user
// as it stands; what() gives the same message in UTF-8 for logs and test output.
class BenchError : public std::runtime_error {
public:
    explicit BenchError(Text message);
    const Text& message() const noexcept { return message_; }

private:
    Text message_;
};
