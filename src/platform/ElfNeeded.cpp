/*
 * Reads an ELF image's program headers and dynamic section to collect the names of the libraries
 * it needs and its own soname. The overload that takes a read callback does the parsing; the
 * in-memory one wraps its bytes in such a callback, and ElfNeededEntries keeps only the needed
 * list. The identification bytes set the word size and byte order of Reader, the dynamic segment
 * yields name offsets and the string table's address, and the load segments turn that address into
 * a file offset. A failed check or read gives nullopt, while an image without dynamic names gives
 * an empty result.
 */
#include "platform/ElfNeeded.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kPtDynamic = 2;
constexpr uint16_t kPnXnum = 0xffff;
constexpr int64_t kDtNull = 0;
constexpr int64_t kDtNeeded = 1;
constexpr int64_t kDtStrtab = 5;
constexpr int64_t kDtStrsz = 10;
constexpr int64_t kDtSoname = 14;

// Bounds-checked reads of the image in its own byte order and word size, through a reader of
// its bytes (the bytes in memory, or a file read piece by piece). Every read that would leave the
// image reports failure instead.
class Reader {
  public:
    Reader(uint64_t size, const ElfImageReader& read, bool wide, bool bigEndian)
        : size_(size), read_(read), wide_(wide), bigEndian_(bigEndian) {}

    bool wide() const { return wide_; }
    uint64_t size() const { return size_; }

    // Compares by subtraction because offset + length could wrap for hostile values. With size
    // 100, offset 90 and length 20 fail, since only 10 bytes remain.
    bool Fits(uint64_t offset, uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }

    bool Unsigned(uint64_t offset, unsigned width, uint64_t& value) const {
        char bytes[8];
        if (width > sizeof bytes || !Fits(offset, width) || !read_(offset, width, bytes)) {
            return false;
        }
        value = 0;
        // Takes the most significant byte first in either order: little-endian bytes 34 12 are
        // visited from the end, giving 0x12 and then 0x1234.
        for (unsigned i = 0; i < width; ++i) {
            uint64_t byte = static_cast<unsigned char>(bytes[bigEndian_ ? i : width - 1 - i]);
            value = (value << 8) | byte;
        }
        return true;
    }
    // A word is 8 bytes in ELF64, 4 in ELF32.
    bool Word(uint64_t offset, uint64_t& value) const {
        return Unsigned(offset, wide_ ? 8 : 4, value);
    }

    // The NUL-terminated string at offset, which must end before limit.
    bool String(uint64_t offset, uint64_t limit, std::string& value) const {
        if (limit > size_ || offset >= limit) return false;
        value.clear();
        char piece[256];
        while (offset < limit) {
            // The last piece is cut at limit, so with 300 bytes left the reads are 256 and then
            // 44.
            const size_t length = static_cast<size_t>(std::min<uint64_t>(sizeof piece, limit - offset));
            if (!read_(offset, length, piece)) return false;
            const char* nul = static_cast<const char*>(std::memchr(piece, '\0', length));
            if (nul) {
                value.append(piece, static_cast<size_t>(nul - piece));
                return true;
            }
            value.append(piece, length);
            offset += length;
        }
        // The limit came before a NUL; value then holds a partial name that callers must not use.
        return false;
    }

  private:
    uint64_t size_;
    // Held by reference, so the callback must outlive the Reader.
    const ElfImageReader& read_;
    bool wide_;
    bool bigEndian_;
};

struct Segment {
    uint32_t type = 0;
    uint64_t offset = 0, vaddr = 0, filesz = 0;
};

bool ReadSegment(const Reader& r, uint64_t at, Segment& s) {
    uint64_t type = 0;
    if (!r.Unsigned(at, 4, type)) return false;
    s.type = static_cast<uint32_t>(type);
    // The two classes order the fields differently: ELF64 has the flags right after the type, so
    // its offset field starts at 8 instead of 4.
    if (r.wide()) {
        return r.Word(at + 8, s.offset) && r.Word(at + 16, s.vaddr) && r.Word(at + 32, s.filesz);
    }
    return r.Word(at + 4, s.offset) && r.Word(at + 8, s.vaddr) && r.Word(at + 16, s.filesz);
}

}  // namespace

std::optional<ElfDynamicNames> ElfDynamicNamesOf(BytesView image) {
    return ElfDynamicNamesOf(image.size(), [image](uint64_t offset, size_t length, char* out) {
        if (offset > image.size() || length > image.size() - offset) return false;
        std::memcpy(out, image.data() + offset, length);
        return true;
    });
}

std::optional<ElfDynamicNames> ElfDynamicNamesOf(uint64_t imageSize,
                                                 const ElfImageReader& read) {
    char ident[16];
    // The magic is written as two literals because E is a hex digit and would otherwise become
    // part of the \x7f escape.
    if (imageSize < sizeof ident || !read(0, sizeof ident, ident) ||
        BytesView(ident, 4) != BytesView("\x7f"
                                          "ELF",
                                          4)) {
        return std::nullopt;
    }
    const unsigned char elfClass = static_cast<unsigned char>(ident[4]);
    const unsigned char data = static_cast<unsigned char>(ident[5]);
    // Class 1 is 32-bit and 2 is 64-bit; data 1 is little-endian and 2 is big-endian.
    if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2)) return std::nullopt;
    const Reader r(imageSize, read, elfClass == 2, data == 2);

    const uint64_t headerSize = r.wide() ? 64 : 52;
    const uint64_t segmentSize = r.wide() ? 56 : 32;
    if (!r.Fits(0, headerSize)) return std::nullopt;
    uint64_t phoff = 0, phentsize = 0, phnum = 0;
    if (!r.Word(r.wide() ? 32 : 28, phoff) || !r.Unsigned(r.wide() ? 54 : 42, 2, phentsize) ||
        !r.Unsigned(r.wide() ? 56 : 44, 2, phnum)) {
        return std::nullopt;
    }
    if (phnum == 0) return ElfDynamicNames{};  // nothing to load, nothing needed
    // More program headers than fit the field is a layout no library uses; refuse it.
    if (phnum == kPnXnum || phentsize < segmentSize) return std::nullopt;
    // The whole table must lie in the image. The check above makes phentsize nonzero, so the
    // division is defined: 936 bytes left at 56 each hold 16 headers.
    if (phoff > r.size() || phnum > (r.size() - phoff) / phentsize) return std::nullopt;

    std::vector<Segment> loads;
    std::optional<Segment> dynamic;
    for (uint64_t i = 0; i < phnum; ++i) {
        Segment s;
        if (!ReadSegment(r, phoff + i * phentsize, s)) return std::nullopt;
        if (s.type == kPtLoad) loads.push_back(s);
        if (s.type == kPtDynamic && !dynamic) dynamic = s;
    }
    if (!dynamic) return ElfDynamicNames{};
    if (!r.Fits(dynamic->offset, dynamic->filesz)) return std::nullopt;

    // Walk the dynamic entries up to DT_NULL (or the segment's end).
    const uint64_t entrySize = r.wide() ? 16 : 8;
    // Offsets are only gathered here, since the string table's entry may come after the names that
    // use it.
    std::vector<uint64_t> neededOffsets;
    std::optional<uint64_t> strtab, strsz, sonameOffset;
    // Counts the bytes left, so a partial entry at the end is ignored: 40 bytes with 16-byte
    // entries give two reads.
    for (uint64_t at = dynamic->offset; dynamic->offset + dynamic->filesz - at >= entrySize;
         at += entrySize) {
        uint64_t tag = 0, value = 0;
        if (!r.Word(at, tag) || !r.Word(at + entrySize / 2, value)) return std::nullopt;
        // Tags are signed; an ELF32 tag is sign-extended so that 0xfffffffe becomes -2, as in
        // ELF64.
        const int64_t signedTag =
            r.wide() ? static_cast<int64_t>(tag) : static_cast<int32_t>(static_cast<uint32_t>(tag));
        if (signedTag == kDtNull) break;
        if (signedTag == kDtNeeded) neededOffsets.push_back(value);
        if (signedTag == kDtStrtab && !strtab) strtab = value;
        if (signedTag == kDtStrsz && !strsz) strsz = value;
        if (signedTag == kDtSoname && !sonameOffset) sonameOffset = value;
    }
    if (neededOffsets.empty() && !sonameOffset) return ElfDynamicNames{};
    if (!strtab) return std::nullopt;

    // DT_STRTAB is an address: find the file bytes that the loader maps there.
    std::optional<uint64_t> tableOffset;
    uint64_t tableLimit = 0;
    for (const Segment& load : loads) {
        // The first test keeps the subtraction from wrapping. filesz bounds the match because only
        // those bytes exist in the file.
        if (*strtab < load.vaddr || *strtab - load.vaddr >= load.filesz) continue;
        if (!r.Fits(load.offset, load.filesz)) return std::nullopt;
        // With vaddr 0x1000, offset 0x400, filesz 0x200 and strtab 0x1080, the table starts at
        // 0x480 and its limit is 0x600.
        tableOffset = load.offset + (*strtab - load.vaddr);
        tableLimit = load.offset + load.filesz;
        break;
    }
    if (!tableOffset) return std::nullopt;
    // DT_STRSZ can only shrink the limit: in that example a size of 0x50 moves it to 0x4d0, while
    // 0x1000 leaves it at 0x600.
    if (strsz && *strsz < tableLimit - *tableOffset) tableLimit = *tableOffset + *strsz;

    const auto nameAt = [&](uint64_t nameOffset) -> std::optional<std::string> {
        std::string name;
        // Checking the offset first also keeps the sum below from wrapping. An empty name counts
        // as malformed.
        if (nameOffset >= tableLimit - *tableOffset ||
            !r.String(*tableOffset + nameOffset, tableLimit, name) || name.empty()) {
            return std::nullopt;
        }
        return name;
    };
    ElfDynamicNames names;
    for (uint64_t nameOffset : neededOffsets) {
        auto name = nameAt(nameOffset);
        // One bad name fails the whole result, so a caller doesn't mistake a partial list for a
        // complete one.
        if (!name) return std::nullopt;
        names.needed.push_back(std::move(*name));
    }
    if (sonameOffset) {
        names.soname = nameAt(*sonameOffset);
        // A missing soname is valid and stays nullopt; one that is present but unreadable is an
        // error.
        if (!names.soname) return std::nullopt;
    }
    return names;
}

// Fails on an unreadable soname too, although only the needed names are returned.
std::optional<std::vector<std::string>> ElfNeededEntries(BytesView image) {
    auto names = ElfDynamicNamesOf(image);
    if (!names) return std::nullopt;
    return std::move(names->needed);
}

}  // namespace platform
