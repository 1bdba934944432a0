// Reading the DT_NEEDED entries that the second loading attempt pre-loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/ElfNeeded.h"

namespace {

using Names = std::vector<std::string>;

// The address at which file offset 0 is mapped. It is not zero, so a reader that takes the address
// in DT_STRTAB for a file offset without translating it through PT_LOAD lands far outside the
// file.
constexpr uint64_t kBase = 0x400000;

// A small ELF image laid out as a linker would: header, two program headers (PT_LOAD over the
// whole file, PT_DYNAMIC), the dynamic entries and the string table. Cases change one field.
struct Layout {
    bool wide = true;
    bool bigEndian = false;
    unsigned char elfClass = 0;  // 0: from `wide`
    // Only what the header claims. Build writes two program headers whatever stands here, so 0
    // hides them and 400 promises more than the file holds.
    uint16_t phnum = 2;
    uint16_t phentsize = 0;  // 0: the class's own size
    uint64_t phoff = 0;      // 0: right after the header
    bool withDynamic = true;
    bool withStrtab = true;
    bool withStrsz = true;
    // The deltas are added to otherwise correct values when the image is written, so a case need
    // not know the absolute numbers, which differ between the classes.
    int64_t dynamicFileszDelta = 0;
    int64_t strtabDelta = 0;
    int64_t strszDelta = 0;
    // Shortens the file range PT_LOAD claims to map, while the file itself keeps its full length.
    uint64_t loadFileszCut = 0;
    // Written after neededOffsets, so a bad entry follows two good ones and the whole file has to
    // be refused, not just that entry.
    std::vector<uint64_t> extraNeededOffsets;
    // The length is given because the text starts with a NUL and would otherwise be taken as
    // empty. The first byte is the empty name at offset 0; libdep.so starts at 1 and libc.so.6 at
    // 11, and the last NUL is byte 20.
    std::string strings = std::string("\0libdep.so\0libc.so.6\0", 21);
    std::vector<uint64_t> neededOffsets = {1, 11};
};

// Appends integers in the chosen byte order and word size, so Build can describe both classes with
// one sequence of calls.
class Writer {
  public:
    Writer(bool wide, bool bigEndian) : wide_(wide), bigEndian_(bigEndian) {}
    void Put(uint64_t value, unsigned width) {
        for (unsigned i = 0; i < width; ++i) {
            // For 0x0102 in two bytes, big-endian shifts by 8 and then 0, giving 01 02;
            // little-endian shifts by 0 and then 8, giving 02 01.
            const unsigned shift = 8 * (bigEndian_ ? width - 1 - i : i);
            bytes.push_back(static_cast<char>((value >> shift) & 0xff));
        }
    }
    void Word(uint64_t value) { Put(value, wide_ ? 8 : 4); }
    // Only ever grows the image; a size already passed leaves it unchanged.
    void PadTo(size_t size) { bytes.resize(std::max(bytes.size(), size), '\0'); }
    std::string bytes;

  private:
    bool wide_, bigEndian_;
};

// All offsets are worked out before the first byte is written, because the header and the dynamic
// entries point forward. With the default layout the dynamic entries start at 64 + 2 * 56 = 176,
// five entries of 16 bytes end at 256, and the 21 bytes of strings bring the file to 277.
std::string Build(const Layout& l) {
    const uint64_t headerSize = l.wide ? 64 : 52;
    const uint64_t phentsize = l.phentsize ? l.phentsize : (l.wide ? 56 : 32);
    const uint64_t phoff = l.phoff ? l.phoff : headerSize;
    const uint64_t entrySize = l.wide ? 16 : 8;

    struct Entry {
        int64_t tag;
        uint64_t value;
    };
    std::vector<Entry> entries;
    for (uint64_t offset : l.neededOffsets) entries.push_back({1, offset});
    for (uint64_t offset : l.extraNeededOffsets) entries.push_back({1, offset});
    const uint64_t dynamicOffset = headerSize + 2 * (l.wide ? 56 : 32);
    // Three more than the names: DT_STRTAB, DT_STRSZ and the closing DT_NULL. Their room is
    // counted even if a case leaves one out, so the string table does not move.
    const uint64_t dynamicSize = (entries.size() + 3) * entrySize;
    const uint64_t stringsOffset = dynamicOffset + dynamicSize;
    const uint64_t fileSize = stringsOffset + l.strings.size();
    // The dynamic section gives the string table as a mapped address, not as a file offset:
    // 0x400000 + 256 = 0x400100 by default.
    if (l.withStrtab) entries.push_back({5, kBase + stringsOffset + l.strtabDelta});
    if (l.withStrsz) {
        entries.push_back({10, static_cast<uint64_t>(l.strings.size()) + l.strszDelta});
    }
    entries.push_back({0, 0});

    Writer w(l.wide, l.bigEndian);
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape.
    w.bytes = std::string(
        "\x7f"
        "ELF",
        4);
    w.bytes.push_back(static_cast<char>(l.elfClass ? l.elfClass : (l.wide ? 2 : 1)));
    w.bytes.push_back(static_cast<char>(l.bigEndian ? 2 : 1));
    w.bytes.push_back(1);
    w.PadTo(16);
    w.Put(3, 2);  // ET_DYN
    w.Put(62, 2);
    w.Put(1, 4);
    w.Word(0);      // entry
    w.Word(phoff);  // phoff
    w.Word(0);      // shoff
    w.Put(0, 4);    // flags
    w.Put(headerSize, 2);
    w.Put(phentsize, 2);
    w.Put(l.phnum, 2);
    w.PadTo(headerSize);

    // The two classes order the fields differently: the flags come second in ELF64, keeping the
    // 8-byte fields aligned, and next to last in ELF32. The memory size is written equal to the
    // file size.
    auto segment = [&](uint32_t type, uint64_t offset, uint64_t vaddr, uint64_t filesz) {
        const size_t start = w.bytes.size();
        w.Put(type, 4);
        if (l.wide) {
            w.Put(6, 4);  // flags
            w.Word(offset);
            w.Word(vaddr);
            w.Word(vaddr);
            w.Word(filesz);
            w.Word(filesz);
            w.Word(8);
        } else {
            w.Word(offset);
            w.Word(vaddr);
            w.Word(vaddr);
            w.Word(filesz);
            w.Word(filesz);
            w.Put(6, 4);
            w.Word(4);
        }
        // Fills the entry up to the announced size, so a reader must step by the header's
        // phentsize and not by the size it knows for the class.
        w.PadTo(start + phentsize);
    };
    w.PadTo(phoff);
    segment(1, 0, kBase, fileSize - l.loadFileszCut);
    // Without a dynamic segment the header stays but gets another type, so the count of two
    // remains true and only the search for PT_DYNAMIC comes up empty.
    segment(l.withDynamic ? 2 : 4, dynamicOffset, kBase + dynamicOffset,
            dynamicSize + l.dynamicFileszDelta);
    // Also cuts: with phoff at 1 << 20 the headers were just written far out, and shrinking the
    // image back here leaves phoff pointing past its end.
    w.bytes.resize(dynamicOffset, '\0');
    for (const Entry& e : entries) {
        w.Word(static_cast<uint64_t>(e.tag));
        w.Word(e.value);
    }
    // The room of an entry left out stays zero, which reads as one more DT_NULL.
    w.bytes.resize(stringsOffset, '\0');  // room for every entry, some left out
    w.bytes += l.strings;
    return w.bytes;
}

const Names kBoth = {"libdep.so", "libc.so.6"};

// A well-formed file that needs nothing gives an empty list, not nullopt, which is kept for files
// that cannot be read. The list follows the order of the entries, not that of the strings, and
// repeats are not merged.
TEST(LibraryElfTest, ReadsNeededEntriesOfEveryClassAndByteOrder) {
    struct {
        const char* name;
        std::function<void(Layout&)> change;
        std::optional<Names> expected;
    } cases[] = {
        {"ELF64 little-endian", [](Layout&) {}, kBoth},
        {"ELF32 little-endian", [](Layout& l) { l.wide = false; }, kBoth},
        {"ELF64 big-endian", [](Layout& l) { l.bigEndian = true; }, kBoth},
        {"ELF32 big-endian", [](Layout& l) { l.wide = false, l.bigEndian = true; }, kBoth},
        {"larger program header entries", [](Layout& l) { l.phentsize = 64; }, kBoth},
        {"no dynamic segment", [](Layout& l) { l.withDynamic = false; }, Names{}},
        {"no program headers", [](Layout& l) { l.phnum = 0; }, Names{}},
        {"no DT_NEEDED", [](Layout& l) { l.neededOffsets.clear(); }, Names{}},
        {"no DT_STRSZ: bounded by the segment", [](Layout& l) { l.withStrsz = false; }, kBoth},
        {"duplicates kept in order",
         [](Layout& l) {
             l.neededOffsets = {11, 1, 11};
         },
         Names{"libc.so.6", "libdep.so", "libc.so.6"}},
    };
    for (const auto& c : cases) {
        Layout layout;
        c.change(layout);
        EXPECT_EQ(platform::ElfNeededEntries(Build(layout)), c.expected) << c.name;
    }
}

// Each case breaks one thing in a layout that is otherwise read correctly, so a refusal can be
// traced to that change. The limits are hit exactly where possible: name offset 21 is the first
// one outside the 21-byte table, and a DT_STRSZ of 20 loses just the NUL that ends libc.so.6.
TEST(LibraryElfTest, RefusesMalformedFiles) {
    struct {
        const char* name;
        std::function<void(Layout&)> change;
    } cases[] = {
        {"unknown class", [](Layout& l) { l.elfClass = 3; }},
        {"program headers past the end", [](Layout& l) { l.phoff = 1u << 20; }},
        {"more program headers than bytes", [](Layout& l) { l.phnum = 400; }},
        {"program header entries too small", [](Layout& l) { l.phentsize = 16; }},
        {"program header count in a section", [](Layout& l) { l.phnum = 0xffff; }},
        {"dynamic segment past the end", [](Layout& l) { l.dynamicFileszDelta = 4096; }},
        {"DT_NEEDED without DT_STRTAB", [](Layout& l) { l.withStrtab = false; }},
        {"string table outside every load", [](Layout& l) { l.strtabDelta = 1 << 24; }},
        {"string table cut from the load", [](Layout& l) { l.loadFileszCut = 10; }},
        {"name offset past DT_STRSZ", [](Layout& l) { l.extraNeededOffsets = {21}; }},
        {"name offset far past the file", [](Layout& l) { l.extraNeededOffsets = {~0ull >> 1}; }},
        {"name without its NUL within DT_STRSZ", [](Layout& l) { l.strszDelta = -1; }},
        {"name without its NUL at the file's end",
         [](Layout& l) { l.strings.pop_back(), l.withStrsz = false; }},
        {"empty name", [](Layout& l) { l.neededOffsets = {0}; }},
    };
    for (const auto& c : cases) {
        Layout layout;
        c.change(layout);
        EXPECT_EQ(platform::ElfNeededEntries(Build(layout)), std::nullopt) << c.name;
    }
    // Files too short for an ELF header or with another magic must be refused before any field is
    // read from them.
    for (const char* bytes : {"",
                              "\x7f"
                              "EL",
                              "MZ\x90"}) {
        EXPECT_EQ(platform::ElfNeededEntries(bytes), std::nullopt) << bytes;
    }
}

// Tries each length short of the full image, so the cut falls inside every field, entry and name
// of both classes.
TEST(LibraryElfTest, ACutFileNeverYieldsOtherNames) {
    for (bool wide : {true, false}) {
        Layout layout;
        layout.wide = wide;
        const std::string image = Build(layout);
        for (size_t size = 0; size < image.size(); ++size) {
            const auto names = platform::ElfNeededEntries(std::string_view(image).substr(0, size));
            // Refusing the file or finding no names is acceptable, and so is the full list. One
            // name of the two, or a shortened name, would mean the reader took cut data for
            // complete.
            EXPECT_TRUE(!names || names->empty() || *names == kBoth)
                << "wide " << wide << ", first " << size << " bytes";
        }
    }
}

// Checks the reader against a file made by a real linker, not by Build. It relies on Linux's /proc
// and on the test program being linked dynamically against glibc, whose library is named
// libc.so.6.
TEST(LibraryElfTest, ReadsTheLibrariesThisProgramNeeds) {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto names = platform::ElfNeededEntries(image);
    // Has to stop the test on failure, as names is dereferenced below.
    ASSERT_TRUE(names);
    EXPECT_NE(std::find(names->begin(), names->end(), "libc.so.6"), names->end());
}

}  // namespace
