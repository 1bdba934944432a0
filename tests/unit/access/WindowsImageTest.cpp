// Windows libraries are known by their headers, whatever their names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "access/WindowsImage.h"
#include "platform/BenchError.h"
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

// A Linux name that a Windows program would read as another file, or cannot open, is refused
// with the reason; Windows names that only look odd go through as they are.
TEST(WindowsImageTest, LinuxNamesThatWindowsReadsOtherwiseAreRefused) {
    struct {
        const char16_t* path;
        const char16_t* windows;  // null: refused
        const char* reason;       // part of the refusal
    } cases[] = {
        {u"/w/a\\b.dll", nullptr, "holds a character"},
        {u"/w/a\\b/v.dll", nullptr, "holds a character"},
        {u"/w/q?.dll", nullptr, "holds a character"},
        {u"/w/st*r.dll", nullptr, "holds a character"},
        {u"/w/lt<gt>.dll", nullptr, "holds a character"},
        {u"/w/quo\"te.dll", nullptr, "holds a character"},
        {u"/w/pi|pe.dll", nullptr, "holds a character"},
        {u"/w/new\nline.dll", nullptr, "holds a character"},
        {u"/w/v.dll.", nullptr, "ends with a dot"},
        {u"/w/lib./v.dll", nullptr, "ends with a dot"},
        {u"/w/NUL.dll", nullptr, "device"},
        {u"/w/con", nullptr, "device"},
        {u"/w/Com1.dll", nullptr, "device"},
        {u"/w/lpt9 .x.dll", nullptr, "device"},
        {u"/w/CONOUT$", nullptr, "device"},
        {u"/nul/v.dll", u"Z:\\nul\\v.dll", ""},
        {u"/w/COM10.dll", u"Z:\\w\\COM10.dll", ""},
        {u"/w/NULL.dll", u"Z:\\w\\NULL.dll", ""},
        {u"/w/x:y.dll", u"Z:\\w\\x:y.dll", ""},
        {u"/w/sp /-v.dll", u"Z:\\w\\sp \\-v.dll", ""},
        {u"/w/.hidden/v.dll", u"Z:\\w\\.hidden\\v.dll", ""},
        {u"/w/中文.dll", u"Z:\\w\\中文.dll", ""},
    };
    for (const auto& c : cases) {
        const std::string shown = platform::ToUtf8(c.path);
        try {
            const Text windows = component::WinePath(c.path);
            EXPECT_TRUE(c.windows && windows == c.windows)
                << shown << " -> " << platform::ToUtf8(windows);
        } catch (const BenchError& e) {
            EXPECT_EQ(c.windows, nullptr) << shown << ": " << platform::ToUtf8(e.message());
            EXPECT_NE(platform::ToUtf8(e.message()).find(c.reason), std::string::npos)
                << shown << ": " << platform::ToUtf8(e.message());
        }
    }
}

// The Windows loader adds ".dll" to a file name without an extension, so such a name is given
// with a dot after it, which tells the loader the name has none.
TEST(WindowsImageTest, ALibraryNameWithoutAnExtensionKeepsItsMeaningForTheLoader) {
    const struct {
        const char16_t* path;
        const char16_t* windows;
    } cases[] = {
        {u"/w/vantrel", u"Z:\\w\\vantrel."},        {u"/w.d/vantrel", u"Z:\\w.d\\vantrel."},
        {u"/w/Vantrel.dll", u"Z:\\w\\Vantrel.dll"}, {u"/w/Vantrel.so", u"Z:\\w\\Vantrel.so"},
        {u"/w/.vantrel", u"Z:\\w\\.vantrel"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ToUtf8(component::WineLibraryPath(c.path)), platform::ToUtf8(c.windows))
            << platform::ToUtf8(c.path);
    }
}

// Linux takes ".." after the folder it reached through a link; Windows would take it off the name
// and reach another folder's library.
TEST(WindowsImageTest, DotDotAfterALinkedFolderStaysWhereLinuxTakesIt) {
    char folder[] = "/tmp/windows-image-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string base = folder;
    ASSERT_EQ(mkdir((base + "/deep").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((base + "/deep/inner").c_str(), 0700), 0);
    ASSERT_EQ(symlink((base + "/deep/inner").c_str(), (base + "/link").c_str()), 0);
    const auto windows = [](const std::string& posix) {
        return platform::ToUtf8(component::WinePath(platform::U(posix.c_str())));
    };
    // The temporary folder itself may lie behind a link.
    std::string expected = "Z:" + std::filesystem::canonical(base).string() + "/deep/v.dll";
    for (char& c : expected) c = c == '/' ? '\\' : c;
    EXPECT_EQ(windows(base + "/link/../v.dll"), expected);
    EXPECT_EQ(windows(base + "/./deep/./v.dll"), expected);
    unlink((base + "/link").c_str());
    rmdir((base + "/deep/inner").c_str());
    rmdir((base + "/deep").c_str());
    rmdir(folder);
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
