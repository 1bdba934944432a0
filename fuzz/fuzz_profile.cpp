// The settings file reader takes any file; a write keeps every other entry and reads back as
// written. The input is the file as found on disk; its last bytes also give the value written.
#include <algorithm>
#include <optional>

#include "fuzz/FuzzSupport.h"
#include "platform/FileSystem.h"
#include "platform/ProfileFile.h"
#include "platform/Utf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace profile = platform::profile;
    static const Text path = fuzz::ScratchFolder() + u"/config.ini";
    const BytesView contents(reinterpret_cast<const char*>(data), size);
    if (!platform::ReplaceFileAtomically(path, contents)) fuzz::Fail("cannot lay the file");

    // Keys the bench reads, a section and key in other case, and one that is only written.
    const std::optional<Text> url = profile::ReadString(path, u"InitParams", u"Url");
    const std::optional<Text> other = profile::ReadString(path, u"initparams", u"APPID");
    (void)profile::ReadString(path, u"", u"");

    const Text value =
        platform::FromUtf8Lossy(contents.substr(contents.size() - std::min<size_t>(size, 12)));
    if (!profile::WriteString(path, u"InitParams", u"AppKey", value)) {
        // Refused only for what the format cannot hold.
        if (value.find_first_of(TextView(u"\r\n\0", 3)) == Text::npos) fuzz::Fail("write refused");
        return 0;
    }
    if (profile::ReadString(path, u"InitParams", u"AppKey") != value) {
        fuzz::Fail("written value reads back changed");
    }
    if (profile::ReadString(path, u"InitParams", u"Url") != url) fuzz::Fail("Url changed");
    if (profile::ReadString(path, u"initparams", u"APPID") != other) fuzz::Fail("AppID changed");
    return 0;
}
