#pragma once

#include <array>
#include <cstdint>

#include "platform/Text.h"

namespace platform {

using Md5Digest = std::array<std::uint8_t, 16>;

// RFC 1321 digest of the bytes (libcrypto on POSIX, CNG on Windows).
Md5Digest Md5(BytesView bytes);

// Incremental form, for callers that produce their bytes piecewise.
class Md5Hasher {
public:
    Md5Hasher();
    ~Md5Hasher();
    Md5Hasher(const Md5Hasher&) = delete;
    Md5Hasher& operator=(const Md5Hasher&) = delete;
    void Update(BytesView bytes);
    Md5Digest Finish();

private:
    void* ctx_;
};

}  // namespace platform
