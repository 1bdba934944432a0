#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/Text.h"
#include "platform/Utf.h"

namespace fuzz {

// Most inputs are read as UTF-8 (the fuzzer finds structure in bytes); an input starting with
// 0x01 is read as raw UTF-16 code units instead, so lone surrogates and every code unit occur.
inline Text TextFrom(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && data[0] == 0x01) {
        Text out;
        for (std::size_t i = 1; i + 1 < size; i += 2) {
            out.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        }
        return out;
    }
    return platform::FromUtf8Lossy(BytesView(reinterpret_cast<const char*>(data), size));
}

// A broken invariant: report it and stop, so libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace fuzz
