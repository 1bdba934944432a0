#pragma once

#include <cstdint>

namespace platform {

// A GUID in its Windows layout: three numeric fields, then eight bytes in order.
struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

// A fresh random (version 4) GUID from the system's secure random source.
Guid NewGuid();

}  // namespace platform
