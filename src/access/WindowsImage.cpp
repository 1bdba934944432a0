#include "access/WindowsImage.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/BenchError.h"

namespace component {
namespace {

uint32_t Get(BytesView bytes, size_t at, int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        value |= uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

// Far enough for any DOS stub a linker writes; a larger offset is not a Windows image.
constexpr uint32_t kMaxHeaderOffset = 1u << 20;

}  // namespace

WindowsImage ProbeWindowsImageBytes(BytesView head) {
    if (head.size() < 0x40 || head.substr(0, 2) != "MZ") return WindowsImage::NotWindows;
    const uint32_t pe = Get(head, 0x3C, 4);
    // The signature, the 20-byte file header, then the optional header's 2-byte magic.
    if (pe > kMaxHeaderOffset || head.size() < size_t(pe) + 4 + 20 + 2) {
        return WindowsImage::NotWindows;
    }
    if (head.substr(pe, 4) != BytesView("PE\0\0", 4)) return WindowsImage::NotWindows;
    switch (Get(head, pe + 24, 2)) {
        case 0x10B:
            return WindowsImage::Pe32;
        case 0x20B:
            return WindowsImage::Pe32Plus;
        default:
            return WindowsImage::NotWindows;
    }
}

WindowsImage ProbeWindowsImage(TextView path) {
    const std::filesystem::path name(std::u16string{path});
    // Opening a pipe would wait for a writer: only a regular file can hold a library.
    std::error_code error;
    if (!std::filesystem::is_regular_file(name, error)) return WindowsImage::NotWindows;
    std::ifstream file(name, std::ios::binary);
    if (!file) return WindowsImage::NotWindows;
    Bytes head(0x40, '\0');
    file.read(head.data(), std::streamsize(head.size()));
    if (file.gcount() < 0x40 || head.substr(0, 2) != "MZ") return WindowsImage::NotWindows;
    const uint32_t pe = Get(head, 0x3C, 4);
    if (pe > kMaxHeaderOffset) return WindowsImage::NotWindows;
    head.resize(std::max<size_t>(0x40, size_t(pe) + 26), '\0');
    file.seekg(0x40);
    file.read(head.data() + 0x40, std::streamsize(head.size() - 0x40));
    head.resize(0x40 + size_t(file.gcount()));
    return ProbeWindowsImageBytes(head);
}

namespace {

// Whether a Windows program sees the Linux file of this name under the same name. A backslash
// would part it into folders ("a\b.dll" naming "a/b.dll"), Windows drops a dot at the end of a
// name ("v.dll." naming "v.dll"), and the other characters no Windows name can hold; a device
// name (NUL.dll, COM1.dll) names the device. Empty when it does, else why not.
Text WindowsNameTrouble(TextView name, bool last) {
    const auto quoted = [&] { return u"\"" + Text(name) + u"\""; };
    for (char16_t c : name) {
        if (c < 0x20 || TextView(u"\\*?\"<>|").find(c) != TextView::npos) {
            return quoted() +
                   u" holds a character no Windows file name holds (\\ * ? \" < > | or a "
                   u"control character)";
        }
    }
    if (name != u"." && name != u".." && name.ends_with(u'.')) {
        return quoted() + u" ends with a dot, which Windows drops from a name";
    }
    if (!last) return Text();
    TextView stem = name.substr(0, name.find(u'.'));
    while (stem.ends_with(u' ')) stem.remove_suffix(1);
    Text upper(stem);
    for (char16_t& c : upper) {
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    }
    const bool numbered = upper.size() == 4 && upper[3] >= u'1' && upper[3] <= u'9' &&
                          (upper.starts_with(u"COM") || upper.starts_with(u"LPT"));
    if (numbered || upper == u"CON" || upper == u"PRN" || upper == u"AUX" || upper == u"NUL" ||
        upper == u"CONIN$" || upper == u"CONOUT$") {
        return quoted() + u" is the name of a device on Windows";
    }
    return Text();
}

}  // namespace

Text WinePath(TextView posixPath) {
    namespace fs = std::filesystem;
    fs::path path{std::u16string(posixPath)};
    if (path.is_relative()) path = fs::current_path() / path;
    // Linux takes ".." after the folder it has reached, through symbolic links; Windows takes it
    // off the name ("/a/link/../v.dll" is "/a/v.dll" there). The folder is resolved here, so Wine
    // opens the file Linux names.
    bool dotted = false;
    for (const fs::path& part : path) dotted = dotted || part == "." || part == "..";
    if (dotted) {
        std::error_code error;
        const bool whole = path.filename() == "." || path.filename() == "..";
        fs::path resolved = fs::weakly_canonical(whole ? path : path.parent_path(), error);
        if (!error) path = whole ? resolved : resolved / path.filename();
    }
    Text windows = u"Z:" + Text(path.generic_u16string());
    size_t start = 2;
    while (start < windows.size()) {
        size_t end = windows.find(u'/', start);
        if (end == Text::npos) end = windows.size();
        const TextView name = TextView(windows).substr(start, end - start);
        const Text trouble = WindowsNameTrouble(name, end == windows.size());
        if (!trouble.empty()) throw BenchError(trouble);
        start = end + 1;
    }
    for (char16_t& c : windows) {
        if (c == u'/') c = u'\\';
    }
    return windows;
}

Text WineLibraryPath(TextView posixPath) {
    Text windows = WinePath(posixPath);
    const size_t name = windows.find_last_of(u'\\') + 1;
    if (name < windows.size() && windows.find(u'.', name) == Text::npos) windows += u'.';
    return windows;
}

}  // namespace component
