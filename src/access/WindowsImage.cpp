#include "access/WindowsImage.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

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

Text WinePath(TextView posixPath) {
    std::filesystem::path path{std::u16string(posixPath)};
    if (path.is_relative()) path = std::filesystem::current_path() / path;
    Text windows = u"Z:" + Text(path.generic_u16string());
    for (char16_t& c : windows) {
        if (c == u'/') c = u'\\';
    }
    return windows;
}

}  // namespace component
