#pragma once

#include <cstdint>

namespace vantrel {

// Reads memory that has no storage behind it: a bus error on Linux, an in-page error on Windows.
// Returns only if the system raised nothing.
std::int32_t TouchPageWithoutBacking();

}  // namespace vantrel
