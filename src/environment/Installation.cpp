#include "environment/Installation.h"

#include "platform/BenchError.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"

namespace environment {
namespace {

namespace reg = platform::registry;

constexpr TextView kRegistrationKey = u"QuillmarkAssistant\\DefaultIcon";
constexpr TextView kInstallRecordKey =
    u"\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    u"{5B2E7D41-9C06-4A3F-B8D2-6E14F0A9C357}_is1";

Text Quoted(TextView name) { return u"'" + Text(name) + u"'"; }

// String and expandable-string data as text, cut at the first NUL and not expanded; a missing
// or empty value is the empty text.
Text ReadValueText(const reg::Key& key, TextView name) {
    reg::QueryResult result = key.Query(name);
    if (result.status == reg::QueryResult::Status::Missing) return Text();
    if (result.status == reg::QueryResult::Status::Refused) {
        throw BenchError(u"Failed to get data for " + Quoted(name));
    }
    const Bytes& data = result.value.data;
    if (data.empty()) return Text();
    if (result.value.type != reg::kString && result.value.type != reg::kExpandString) {
        throw BenchError(u"Invalid data type for " + Quoted(name));
    }
    Text text;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t c = static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                           static_cast<unsigned char>(data[i + 1]) << 8);
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

}  // namespace

bool AssistantInstalled() {
    // Read access is all a lookup needs; asking for more would make a user without write
    // rights look like one without the assistant.
    std::optional<reg::Key> key =
        reg::Key::Open(reg::Root::ClassesRoot, kRegistrationKey, reg::Access::Read);
    if (!key) return false;
    return !ReadValueText(*key, u"").empty();
}

Text ReadInstallLocation(TextView valueName, TextView defaultValue) {
    std::optional<reg::Key> key =
        reg::Key::Open(reg::Root::LocalMachine, kInstallRecordKey, reg::Access::Read);
    if (!key) return Text(defaultValue);
    return ReadValueText(*key, valueName);
}

void RegisterAssistant(TextView installLocation) {
    Text directory(installLocation);
    if (!directory.empty() && directory.back() != platform::kPathSeparator) {
        directory.push_back(platform::kPathSeparator);
    }
    reg::WriteString(reg::Root::ClassesRoot, kRegistrationKey, u"",
                     directory + u"QuillmarkAssistant.exe,0");
    reg::WriteString(reg::Root::LocalMachine, kInstallRecordKey, u"InstallLocation",
                     installLocation);
}

}  // namespace environment
