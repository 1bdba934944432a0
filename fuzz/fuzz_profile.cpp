// The settings file reader takes any file; a write keeps every other entry and reads back as
// written. The input is the file as found on disk; its first byte picks the entry written (in
// either section the bench keeps, in other case, or in a section still to be made), its last
// bytes give the value.
#include <algorithm>
#include <array>
#include <optional>

#include "fuzz/FuzzSupport.h"
#include "platform/FileSystem.h"
#include "platform/ProfileFile.h"
#include "platform/Utf.h"

namespace {

struct Entry {
    TextView section, key;
};

// Entries the bench reads, the same in other case, and names only written.
constexpr std::array<Entry, 8> kEntries = {{
    {u"InitParams", u"Url"},
    {u"initparams", u"APPID"},
    {u"InitParams", u"AppKey"},
    {u"Bench", u"Timeout"},
    {u"BENCH", u"charset"},
    {u" InitParams ", u" Url "},
    {u"New", u"Key"},
    {u"Ä", u"ö"},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace profile = platform::profile;
    static const Text path = fuzz::ScratchFolder() + u"/config.ini";
    const BytesView contents(reinterpret_cast<const char*>(data), size);
    if (!platform::ReplaceFileAtomically(path, contents)) fuzz::Fail("cannot lay the file");

    std::array<std::optional<Text>, kEntries.size()> before;
    for (size_t i = 0; i < kEntries.size(); ++i) {
        before[i] = profile::ReadString(path, kEntries[i].section, kEntries[i].key);
    }
    (void)profile::ReadString(path, u"", u"");

    const size_t pick = size > 0 ? data[0] % kEntries.size() : 0;
    const Entry written = kEntries[pick];
    const Text value =
        platform::FromUtf8Lossy(contents.substr(contents.size() - std::min<size_t>(size, 12)));
    if (!profile::WriteString(path, written.section, written.key, value)) {
        // Refused only for what the format cannot hold.
        if (value.find_first_of(TextView(u"\r\n\0", 3)) == Text::npos) fuzz::Fail("write refused");
        return 0;
    }
    if (profile::ReadString(path, written.section, written.key) != value) {
        fuzz::Fail("written value reads back changed");
    }
    for (size_t i = 0; i < kEntries.size(); ++i) {
        const auto same = [](TextView a, TextView b) {
            return a.size() == b.size() &&
                   std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
                       const auto fold = [](char16_t c) -> char16_t {
                           return c >= u'A' && c <= u'Z' ? c + 0x20 : c;
                       };
                       return fold(x) == fold(y);
                   });
        };
        const auto trimmed = [](TextView t) {
            while (!t.empty() && t.front() == u' ') t.remove_prefix(1);
            while (!t.empty() && t.back() == u' ') t.remove_suffix(1);
            return t;
        };
        if (same(trimmed(kEntries[i].section), trimmed(written.section)) &&
            same(trimmed(kEntries[i].key), trimmed(written.key))) {
            continue;
        }
        if (profile::ReadString(path, kEntries[i].section, kEntries[i].key) != before[i]) {
            fuzz::Fail("another entry changed");
        }
    }
    return 0;
}
