#pragma once

#include <cstdint>
#include <string>

#include "access/VantrelAbi.h"

namespace vantrel {

// A stream object over bytes in one text encoding; the bench destroys it through its own
// function table.
VantrelStream* NewByteStream(std::string bytes, uint32_t codePage);

}  // namespace vantrel
