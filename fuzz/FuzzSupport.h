#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

// A folder of this process for targets that read files; in memory where /dev/shm exists, since
// the file code flushes every write to disk.
inline Text ScratchFolder() {
    std::string pattern = "/dev/shm/qmbench-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        pattern = "/tmp/qmbench-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
    }
    return platform::FromUtf8Lossy(pattern);
}

// A broken invariant: report it and stop, so libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace fuzz
