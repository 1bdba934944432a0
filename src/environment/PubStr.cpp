/*
 * Decides where the bench keeps its settings and data, reads and writes single settings there, and
 * cuts pieces off texts. FilesFolder is the base: the settings path, the folder made before a
 * write and the state file's path come from it. Nothing is cached, so the folder is worked out
 * again at each call.
 */
#include "environment/PubStr.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <exception>

#include "platform/FileSystem.h"
#include "platform/ModulePath.h"
#include "platform/ProfileFile.h"
#include "platform/Utf.h"

namespace environment {
namespace {

#ifndef _WIN32
Text FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return Text();
    Text folder = platform::FromUtf8Lossy(value);
    if (folder.back() != platform::kPathSeparator) folder.push_back(platform::kPathSeparator);
    return folder;
}

// A relative XDG folder would depend on where the bench was started; the XDG rules say to
// ignore it, and the default folder is used instead.
Text XdgFolder(const char* name) {
    Text folder = FromEnvironment(name);
    return !folder.empty() && folder.front() == u'/' ? folder : Text();
}

Text HomeFolder() {
    Text home = FromEnvironment("HOME");
    if (home.empty()) {
        // When HOME is unset or empty, the user database is asked, and /tmp/ serves when that has
        // no folder either.
        if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
            home = platform::FromUtf8Lossy(pw->pw_dir) + u"/";
        }
    }
    return home.empty() ? Text(u"/tmp/") : home;
}
#endif

}  // namespace

Text FilesFolder(FilesKind kind) {
#ifdef _WIN32
    (void)kind;
    return platform::ExecutableDirectory();
#else
    if (platform::RunsFromBuildTree()) return platform::ExecutableDirectory();
    bool settings = kind == FilesKind::Settings;
    Text base = XdgFolder(settings ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME");
    // With HOME=/home/user and no usable XDG_CONFIG_HOME, settings go to
    // /home/user/.config/qmbench/.
    if (base.empty()) base = HomeFolder() + (settings ? u".config/" : u".local/share/");
    return base + u"qmbench/";
#endif
}

Text SettingsFilePath() { return FilesFolder(FilesKind::Settings) + u"config.ini"; }

void NameReferenceLibraryState() {
#ifndef _WIN32
    // A variable set to the empty text counts as not given, which is why setenv below is told to
    // overwrite.
    const char* given = std::getenv("QMBENCH_VANTREL_STATE");
    if ((given && *given) || platform::RunsFromBuildTree()) return;
    const std::string path = platform::ToUtf8(FilesFolder(FilesKind::Data) + u"vantrel.state");
    ::setenv("QMBENCH_VANTREL_STATE", path.c_str(), 1);
#endif
}

bool WriteIniValue(TextView section, TextView key, TextView value) {
    try {
        // The user's own folder may not be there yet; the executable's always is.
        if (!platform::RunsFromBuildTree()) {
            platform::CreateDirectories(FilesFolder(FilesKind::Settings), true);
        }
        return platform::profile::WriteString(SettingsFilePath(), section, key, value);
    } catch (const std::exception&) {
        return false;
    }
}

Text ReadIniValue(TextView section, TextView key, size_t maxLength) {
    try {
        std::optional<Text> value = platform::profile::ReadString(SettingsFilePath(), section, key);
        if (!value) return Text();
        // The size check matters: resize alone would pad a shorter value with NUL characters.
        if (value->size() > maxLength) value->resize(maxLength);
        return std::move(*value);
    } catch (const std::exception&) {
        return Text();
    }
}

Text LeftText(TextView text, int count) {
    if (count <= 0) return Text();
    return Text(text.substr(0, static_cast<size_t>(count)));
}

Text RightText(TextView text, int count) {
    if (count <= 0) return Text();
    size_t n = static_cast<size_t>(count);
    // Without the first case, the unsigned subtraction would wrap for a count beyond the text's
    // length.
    return n >= text.size() ? Text(text) : Text(text.substr(text.size() - n));
}

// Drops dropCount characters from the end, then takes takeCount from the end of the rest:
// ("config.ini", 4, 3) leaves "config" and gives "fig". A negative dropCount drops nothing.
Text RightTextBefore(TextView text, int dropCount, int takeCount) {
    if (takeCount < 0) return Text();
    if (dropCount >= 0 && text.size() <= static_cast<size_t>(dropCount)) return Text();
    TextView rest =
        dropCount > 0 ? text.substr(0, text.size() - static_cast<size_t>(dropCount)) : text;
    // Here 0 means the whole rest, unlike in RightText, where it gives the empty text.
    if (takeCount == 0) return Text(rest);
    return RightText(rest, takeCount);
}

}  // namespace environment
