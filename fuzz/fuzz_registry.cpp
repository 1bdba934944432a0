// The registry store reader takes any root file; a write keeps the key's other values and reads
// back as written, and the file it writes reads back whole: the same write again leaves it byte
// for byte. The input is the root's file as found on disk; its last bytes also give the value
// written.
#include <algorithm>

#include "fuzz/FuzzSupport.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "platform/Utf.h"

namespace {

namespace registry = platform::registry;
constexpr TextView kKey = u"SOFTWARE\\Maker\\Product";

struct Seen {
    bool opened = false;
    registry::QueryResult::Status status = registry::QueryResult::Status::Missing;
    registry::Value value;
    bool operator==(const Seen& o) const {
        return opened == o.opened && status == o.status && value.type == o.value.type &&
               value.data == o.value.data;
    }
};

Seen Look(TextView name) {
    Seen seen;
    std::optional<registry::Key> key =
        registry::Key::Open(registry::Root::LocalMachine, kKey, registry::Access::Read);
    if (!key) return seen;
    seen.opened = true;
    registry::QueryResult result = key->Query(name);
    seen.status = result.status;
    seen.value = result.value;
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Text folder = [] {
        Text f = fuzz::ScratchFolder();
        registry::SetStoreDirectoryForTesting(f);
        return f;
    }();
    const BytesView contents(reinterpret_cast<const char*>(data), size);
    if (!platform::ReplaceFileAtomically(folder + u"/HKEY_LOCAL_MACHINE.reg", contents)) {
        fuzz::Fail("cannot lay the file");
    }
    (void)registry::Key::Open(registry::Root::LocalMachine, u"\\", registry::Access::Read);
    const Seen before = Look(u"DisplayIcon");
    (void)Look(u"");

    const Text value =
        platform::FromUtf8Lossy(contents.substr(contents.size() - std::min<size_t>(size, 12)));
    registry::WriteString(registry::Root::LocalMachine, kKey, u"InstallLocation", value);
    const Seen written = Look(u"InstallLocation");
    if (!written.opened || written.status != registry::QueryResult::Status::Found ||
        written.value.type != registry::kString) {
        fuzz::Fail("written value not found");
    }
    Bytes expected;
    for (char16_t c : value) {
        expected.push_back(static_cast<char>(c & 0xFF));
        expected.push_back(static_cast<char>(c >> 8));
    }
    expected.append(2, '\0');
    if (written.value.data != expected) fuzz::Fail("written value reads back changed");
    const Text file = folder + u"/HKEY_LOCAL_MACHINE.reg";
    const std::optional<Bytes> once = platform::ReadFileBytes(file);
    registry::WriteString(registry::Root::LocalMachine, kKey, u"InstallLocation", value);
    if (platform::ReadFileBytes(file) != once) fuzz::Fail("the written file does not read back");
    Seen after = Look(u"DisplayIcon");
    // The key exists now whether or not it did before.
    after.opened = before.opened;
    if (!(after == before)) fuzz::Fail("another value of the key changed");
    return 0;
}
