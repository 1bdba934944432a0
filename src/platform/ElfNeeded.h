#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Text.h"

namespace platform {

// The DT_NEEDED entries (library names, in file order) of an ELF file's dynamic section, read
// through its program headers as the loader reads them. ELF32 and ELF64, either byte order.
// A file without a dynamic section needs nothing. nullopt when the bytes are not a well-formed
// ELF file: every offset, size and string is checked against the bytes before it is used.
std::optional<std::vector<std::string>> ElfNeededEntries(BytesView image);

// The same entries and the library's own name (DT_SONAME), which is what the loader matches a
// later DT_NEEDED entry against; a library linked without one is known only by its path.
struct ElfDynamicNames {
    std::vector<std::string> needed;
    std::optional<std::string> soname;
};
std::optional<ElfDynamicNames> ElfDynamicNamesOf(BytesView image);
// The same from an image that is read as it is needed (a library file: its headers and names
// only, however large the file): `read` puts `length` bytes from `offset` into `out`, false when
// it cannot.
using ElfImageReader = std::function<bool(uint64_t offset, size_t length, char* out)>;
std::optional<ElfDynamicNames> ElfDynamicNamesOf(uint64_t imageSize, const ElfImageReader& read);

}  // namespace platform
