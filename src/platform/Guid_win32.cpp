/*
 * Obtains a GUID from COM's CoCreateGuid and copies it field by field into the project's own
 * struct, throwing on failure.
 */
#include <objbase.h>

#include <cstring>
#include <stdexcept>

#include "platform/Guid.h"

namespace platform {

Guid NewGuid() {
    GUID g{};
    if (FAILED(CoCreateGuid(&g))) throw std::runtime_error("CoCreateGuid failed");
    Guid out{};
    out.data1 = g.Data1;
    out.data2 = g.Data2;
    out.data3 = g.Data3;
    std::memcpy(out.data4, g.Data4, sizeof out.data4);
    return out;
}

}  // namespace platform
