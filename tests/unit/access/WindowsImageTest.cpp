// Windows libraries are known by their headers, whatever their names.
#include <gtest/gtest.h>

#include <string>

#include "access/WindowsImage.h"
#include "platform/Utf.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using component::ProbeWindowsImageBytes;
using component::WindowsImage;

// A DOS header naming the PE header at `at`, the signature there, and the optional header's magic.
std::string Image(uint32_t at, const std::string& signature, uint16_t magic, size_t size = 0x200) {
    std::string bytes(size, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i) bytes[0x3C + i] = char((at >> (8 * i)) & 0xFF);
    if (at + 26 <= size) {
        bytes.replace(at, 4, signature);
        bytes[at + 24] = char(magic & 0xFF);
        bytes[at + 25] = char(magic >> 8);
    }
    return bytes;
}

TEST(WindowsImageTest, TheHeadersTellWindowsLibrariesAndTheirWidth) {
    const std::string pe("PE\0\0", 4);
    struct {
        const char* what;
        std::string head;
        WindowsImage expected;
    } cases[] = {
        {"PE32", Image(0x80, pe, 0x10B), WindowsImage::Pe32},
        {"PE32+", Image(0x80, pe, 0x20B), WindowsImage::Pe32Plus},
        {"PE header right after the DOS header", Image(0x40, pe, 0x20B), WindowsImage::Pe32Plus},
        {"ELF",
         "\x7f"
         "ELF" +
             std::string(0x200, '\0'),
         WindowsImage::NotWindows},
        {"MZ without PE", Image(0x80, std::string("NE\0\0", 4), 0x10B), WindowsImage::NotWindows},
        {"unknown optional header", Image(0x80, pe, 0x107), WindowsImage::NotWindows},
        {"PE header past the end", Image(0x1F0, pe, 0x10B), WindowsImage::NotWindows},
        {"PE header far away", Image(0x7FFFFFF0, pe, 0x10B), WindowsImage::NotWindows},
        {"shorter than a DOS header", "MZ", WindowsImage::NotWindows},
        {"empty", "", WindowsImage::NotWindows},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProbeWindowsImageBytes(c.head), c.expected) << c.what;
    }
}

#ifndef _WIN32
TEST(WindowsImageTest, PathsReachWineThroughItsZDrive) {
    EXPECT_EQ(component::WinePath(u"/home/u/lib/Vantrel.dll"), u"Z:\\home\\u\\lib\\Vantrel.dll");
    EXPECT_EQ(component::WinePath(u"/"), u"Z:\\");
}

// The check runs when a library button is clicked: a path naming a pipe nobody writes to, or a
// folder, is no library to look into and must not hold the click up.
TEST(WindowsImageTest, OnlyRegularFilesAreLookedInto) {
    char folder[] = "/tmp/windows-image-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string pipe = std::string(folder) + "/library.dll";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(component::ProbeWindowsImage(platform::U(pipe.c_str())), WindowsImage::NotWindows);
    EXPECT_EQ(component::ProbeWindowsImage(platform::U(folder)), WindowsImage::NotWindows);
    unlink(pipe.c_str());
    rmdir(folder);
}
#endif

}  // namespace
