#pragma once

#include <string>

#include "platform/BenchError.h"
#include "platform/Text.h"
#include "platform/Utf.h"

namespace message::testing {

// The message of the BenchError the call throws, in UTF-8; "<no error>" when it returns.
template <class F>
std::string ErrorOf(F&& call) {
    try {
        call();
    } catch (const BenchError& e) {
        return e.what();
    }
    return "<no error>";
}

inline std::string Utf8(TextView text) { return platform::ToUtf8(text); }

}  // namespace message::testing
