#pragma once

#include <stdexcept>

#include "platform/Text.h"

// The one error type of the bench. Its message is the system's own fixed text, shown to the user
// as it stands; what() gives the same message in UTF-8 for logs and test output. The detail is
// optional context for a second line under the message (where and why), never part of it.
class BenchError : public std::runtime_error {
  public:
    explicit BenchError(Text message, Text detail = {});
    const Text& message() const noexcept { return message_; }
    const Text& detail() const noexcept { return detail_; }

  private:
    Text message_;
    Text detail_;
};
