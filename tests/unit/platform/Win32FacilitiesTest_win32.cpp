// The Windows twins of the platform facilities, against the system (or Wine) itself. The ANSI
// cases follow the code page Wine takes from LANG: run under 1252 and 936.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/Ansi.h"
#include "platform/BenchError.h"
#include "platform/Charset.h"
#include "platform/DataProtection.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileSystem.h"
#include "platform/Guid.h"
#include "platform/Md5.h"
#include "platform/ModulePath.h"
#include "platform/Registry.h"
#include "platform/ScratchDir.h"
#include "platform/Utf.h"

namespace {

using platform::Ansi;

// Lower-case hex with the high half of each byte first, as the reference digests are written: 0xD4
// gives 13, "d", then 4, "4".
std::string Hex(const platform::Md5Digest& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto byte : digest) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

class AnsiWin32 : public ::testing::Test {
  protected:
    // Runs even after a failed ASSERT, so a code page chosen by one test does not carry over into
    // the next.
    void TearDown() override { Ansi::SetCodePageForTesting(""); }
};

// The system's code page, whichever LANG gave: each case knows its bytes in 1252 and in 936.
TEST_F(AnsiWin32, EncodesAndDecodesInTheSystemsCodePage) {
    const UINT acp = GetACP();
    ASSERT_TRUE(acp == 1252 || acp == 936) << "run under LANG=C or LANG=zh_CN.UTF-8, not " << acp;
    EXPECT_EQ(Ansi::CodePage(), "CP" + std::to_string(acp));
    struct {
        const char16_t* text;
        const char* in1252;
        const char* in936;
    } cases[] = {
        {u"abc", "abc", "abc"},
        {u"\u4E2D\u6587", "??", "\xD6\xD0\xCE\xC4"},
        {u"caf\u00E9", "caf\xE9", "caf\xA8\xA6"},
        // No best fit: "ł" is no "l" in either code page.
        {u"\u0142", "?", "?"},
        // One "?" for a character beyond U+FFFF, and for a lone surrogate.
        {u"\U0001F600x", "?x", "?x"},
        {u"a\xD800"
         u"b",
         "a?b", "a?b"},
    };
    for (const auto& c : cases) {
        const char* expected = acp == 1252 ? c.in1252 : c.in936;
        EXPECT_EQ(Ansi::Encode(c.text), expected) << platform::ToUtf8(c.text);
    }
    // A cut-off double-byte character is a replacement in 936, a letter in 1252.
    EXPECT_EQ(Ansi::Decode("\xD6\xD0"
                           "x\xD6"),
              acp == 1252 ? u"\u00D6\u00D0x\u00D6" : u"\u4E2Dx\uFFFD");
}

TEST_F(AnsiWin32, TestsSwitchTheCodePageByName) {
    Ansi::SetCodePageForTesting("CP936");
    EXPECT_EQ(Ansi::CodePage(), "CP936");
    EXPECT_EQ(Ansi::Encode(u"\u4E2D"), "\xD6\xD0");
    EXPECT_EQ(Ansi::Decode("\xD6\xD0"), u"\u4E2D");
    Ansi::SetCodePageForTesting("UTF-8");
    EXPECT_EQ(Ansi::CodePage(), "UTF-8");
    // The lone DC00 becomes "?" even though UTF-8 is selected, whereas platform::ToUtf8 writes
    // U+FFFD for it.
    EXPECT_EQ(Ansi::Encode(u"\u4E2D\xDC00"), "\xE4\xB8\xAD?");
    EXPECT_ANY_THROW(Ansi::SetCodePageForTesting("NO-SUCH-CODESET"));
    // Must come before the last check, which expects the system's own code page again.
    Ansi::SetCodePageForTesting("");
    EXPECT_EQ(Ansi::CodePage(), "CP" + std::to_string(GetACP()));
}

// An unknown charset name gives nullopt, while bad bytes under a known name still give text with
// U+FFFD in it. Plain "utf-16" uses up a byte order mark and reads big-endian without one, but
// "utf-16be" keeps the mark as U+FEFF. In the last case D83D has no partner and the final "b" is
// half a unit, so each becomes one U+FFFD around the "a". Bodies with NULs carry an explicit
// length, or they would be cut at the first one.
TEST(CharsetWin32, NamesMapToCodePagesAndUndefinedBytesToReplacements) {
    struct {
        const char* name;
        Bytes body;
        std::optional<Text> text;
    } cases[] = {
        {"GBK", "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
        {"windows-1252", "\x80", u"\u20AC"},
        {"cp1251", "\xC0", u"\u0410"},
        {"big5", "\xA4\xA4", u"\u4E2D"},
        {"utf-8",
         "a\xFF"
         "b",
         u"a\uFFFDb"},
        {"gbk",
         "a\xFF"
         "b\xD6",
         u"a\uFFFDb\uFFFD"},
        {"x-no-such-charset", "abc", std::nullopt},
        {"cp99999", "abc", std::nullopt},
        // UTF-16, which MultiByteToWideChar does not read, as iconv reads it.
        {"UTF-16LE", Bytes("1\0\x2D\x4E\x3D\xD8\x00\xDE", 8), u"1\u4E2D\U0001F600"},
        {"utf-16be", Bytes("\xFE\xFF\0a", 4), u"\uFEFFa"},
        {"utf-16", Bytes("\xFF\xFE" "a\0", 4), u"a"},
        {"utf-16", Bytes("\0a\0b", 4), u"ab"},
        {"utf-16le", Bytes("\x3D\xD8" "a\0" "b", 5), u"\uFFFDa\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::DecodeCharset(c.body, c.name), c.text) << c.name;
    }
    // A long body with one bad byte: everything around it survives.
    const Bytes good(3000, 'a');
    // D6 D0 is one character and FF one replacement, so 6003 bytes become 6002 units.
    const Text decoded = *platform::DecodeCharset(good + "\xD6\xD0\xFF" + good, "gbk");
    EXPECT_EQ(decoded, Text(3000, u'a') + u"\u4E2D\uFFFD" + Text(3000, u'a'));
}

TEST(Md5Win32, DigestsMatchTheReferenceValues) {
    EXPECT_EQ(Hex(platform::Md5("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Hex(platform::Md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
    // Feeding "abc" in pieces must give the digest of the whole, and an empty piece must change
    // nothing.
    platform::Md5Hasher hasher;
    hasher.Update("a");
    hasher.Update("");
    hasher.Update("bc");
    EXPECT_EQ(Hex(hasher.Finish()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(GuidWin32, FreshRandomGuids) {
    platform::Guid a = platform::NewGuid();
    platform::Guid b = platform::NewGuid();
    EXPECT_NE(std::memcmp(&a, &b, sizeof a), 0);
    // The top four bits of data3 hold the version, so 0x4xxx shifted right by 12 leaves 4.
    EXPECT_EQ(a.data3 >> 12, 4) << "version 4";
}

TEST(ModulePathWin32, TheExecutablesFolderEndsInABackslash) {
    const Text path = platform::ExecutablePath();
    const Text dir = platform::ExecutableDirectory();
    // An ASSERT, because back() on an empty string is undefined.
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), u'\\');
    // The folder, backslash included, must be an exact prefix of the executable's path.
    EXPECT_EQ(path.substr(0, dir.size()), dir);
    EXPECT_EQ(path.substr(path.size() - 4), u".exe");
}

TEST(DataProtectionWin32, RoundTripsAndRefusesForeignOrDamagedBlobs) {
    for (Bytes plain : {Bytes(), Bytes("app key \xE4\xB8\xAD"), Bytes(5000, 'k')}) {
        const Bytes blob = platform::ProtectData(plain);
        // The plain text must not show inside the blob. Searching for an empty string would match
        // at position 0, so the empty case looks for three arbitrary bytes instead.
        EXPECT_EQ(blob.find(plain.empty() ? "\x01\x02\x03" : plain), Bytes::npos);
        EXPECT_EQ(platform::UnprotectData(blob), plain);
        // Damage to the sealed data, wherever the system's format keeps it.
        Bytes damaged = blob;
        // XOR with a nonzero value changes every byte it touches, so the second half is certain to
        // differ.
        for (size_t i = damaged.size() / 2; i < damaged.size(); ++i) damaged[i] ^= 0x55;
        EXPECT_EQ(platform::UnprotectData(damaged), std::nullopt);
    }
    EXPECT_EQ(platform::UnprotectData(""), std::nullopt);
    EXPECT_EQ(platform::UnprotectData("not a blob at all"), std::nullopt);
}

TEST(FileSystemWin32, ReplaceCreateAndReadWithEitherSeparator) {
    ScratchDir dir;
    const Text nested = dir.text() + u"a\\b/c";
    // The path mixes both separators and ends in one, and several levels are created in one call.
    EXPECT_TRUE(platform::CreateDirectories(nested + u"\\"));
    EXPECT_TRUE(platform::DirectoryExists(nested));
    const Text file = nested + u"\\config.ini";
    EXPECT_EQ(platform::ReadFileBytes(file), std::nullopt);
    EXPECT_TRUE(platform::ReplaceFileAtomically(file, "one"));
    // A file another program holds open cannot be replaced on Windows: the write fails, and the
    // old contents and the folder stay as they were.
    HANDLE reader =
        CreateFileW(reinterpret_cast<const wchar_t*>(file.c_str()), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The reader's share mode leaves out FILE_SHARE_DELETE, which is what blocks the replacement
    // until its handle is closed.
    EXPECT_FALSE(platform::ReplaceFileAtomically(file, "two"));
    CloseHandle(reader);
    EXPECT_EQ(platform::ReadFileBytes(file), "one");
    EXPECT_TRUE(platform::ReplaceFileAtomically(file, "two"));
    EXPECT_EQ(platform::ReadFileBytes(file), "two");
    size_t entries = 0;
    // Counted through the forward-slash spelling of the same folder; the one entry is config.ini.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "a/b/c")) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "no temporary file left behind";
    // The parent folder does not exist, and replacing a file does not create it.
    EXPECT_FALSE(platform::ReplaceFileAtomically(dir.text() + u"missing\\x.ini", "x"));
    // The explicit length keeps the NUL and the "b" in the name, so the call gets all three units
    // and not just "a".
    EXPECT_FALSE(platform::FileExists(Text(u"a\0b", 3)));
}

// The loader's reason names the file where the system's words leave room for it, as for a file
// that is not a library of this machine ("%1 is not a valid Win32 application.").
TEST(DynamicLibraryWin32, TheReasonForAFailedLoadNamesTheFile) {
    ScratchDir dir;
    const Text file = dir.text() + u"cut.dll";
    // 64 bytes, the size of a DOS header, with the right signature but no image behind it: the
    // file is found, yet cannot be loaded.
    ASSERT_TRUE(platform::ReplaceFileAtomically(file, Bytes("MZ") + Bytes(62, '\0')));
    for (auto open :
         {&platform::DynamicLibrary::Open, &platform::DynamicLibrary::OpenWithOwnFolder}) {
        EXPECT_FALSE(open(file));
        // Read straight after the failed open, before another call can change the last error.
        const Text reason = platform::DynamicLibrary::LastError();
        EXPECT_EQ(reason.find(u"%1"), Text::npos) << platform::ToUtf8(reason);
        EXPECT_NE(reason.find(u"cut.dll"), Text::npos) << platform::ToUtf8(reason);
    }
}

TEST(FileSystemWin32, AppendsShareTheFileWithOtherWriters) {
    ScratchDir dir;
    const Text path = dir.text() + u"2024-03-05.log";
    {
        // Both are open at once, and the third line must land after the second writer's: each
        // append goes to the current end of the file, not to where that writer last stopped.
        platform::AppendFile first = platform::AppendFile::OpenOrCreate(path);
        platform::AppendFile second = platform::AppendFile::OpenOrCreate(path);
        first.Append("one\r\n");
        second.Append("two\r\n");
        first.Append("three\r\n");
        // Still inside the block, so the file is read while both writers hold it open.
        EXPECT_EQ(dir.read("2024-03-05.log"), "one\r\ntwo\r\nthree\r\n") << "readable meanwhile";
    }
    try {
        platform::AppendFile::OpenOrCreate(dir.text() + u"gone\\x.log");
        ADD_FAILURE() << "no error";
    } catch (const BenchError& e) {
        const Text expected = u"Cannot create file \"" + dir.text() + u"gone\\x.log\". ";
        // Only the beginning is compared, since the words after it may depend on the system.
        EXPECT_EQ(e.message().substr(0, expected.size()), expected);
    }
}

TEST(FileSystemWin32, ALockIsHeldUntilItsOwnerLetsGo) {
    ScratchDir dir;
    const Text lockPath = dir.text() + u"config.ini.lock";
    std::optional<platform::FileLock> held = platform::FileLock::Acquire(lockPath);
    ASSERT_TRUE(held);
    std::atomic<bool> acquired{false};
    // The second Acquire has to wait for the lock instead of giving up: if it returned nullopt at
    // once, acquired would stay false and the last check would fail.
    std::thread other([&] {
        std::optional<platform::FileLock> mine = platform::FileLock::Acquire(lockPath);
        acquired = mine.has_value();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(acquired) << "taken while held";
    // Released before join, because the other thread may be waiting for this very lock.
    held.reset();
    other.join();
    EXPECT_TRUE(acquired);
}

// The real registry, under a key of this run's own, removed afterwards.
class RegistryWin32 : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps runs going on at the same time out of each other's keys.
        const std::string unique = std::to_string(GetCurrentProcessId());
        path = u"Software\\qmbench-test-" + Text(unique.begin(), unique.end());
    }
    void TearDown() override {
        // Results are ignored, as a test may have written under only one of the roots. The second
        // call names the 32-bit view, where the LocalMachine key is written.
        RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(path.c_str()));
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(path.c_str()),
                        KEY_WOW64_32KEY, 0);
    }
    Text path;
};

TEST_F(RegistryWin32, ValuesReadAsWrittenWithTheirTypes) {
    namespace reg = platform::registry;
    // Opening for reading does not create the key; the first WriteString below does.
    EXPECT_FALSE(reg::Key::Open(reg::Root::CurrentUser, path, reg::Access::Read));
    // The empty name addresses the key's default value.
    reg::WriteString(reg::Root::CurrentUser, path, u"", u"C:\\Quillmark\\icon.ico");
    reg::WriteString(reg::Root::CurrentUser, path, u"InstallLocation", u"C:\\\u4E2D\\");
    HKEY raw = nullptr;
    // The number is written through the system's own API, so that Query is also tried on a type
    // other than a string.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(path.c_str()), 0,
                            KEY_SET_VALUE, &raw),
              ERROR_SUCCESS);
    const DWORD number = 7;
    RegSetValueExW(raw, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                   sizeof number);
    RegCloseKey(raw);

    // A leading backslash means "from the root".
    std::optional<reg::Key> key =
        reg::Key::Open(reg::Root::CurrentUser, u"\\" + path, reg::Access::Read);
    ASSERT_TRUE(key);
    reg::QueryResult icon = key->Query(u"");
    EXPECT_EQ(icon.status, reg::QueryResult::Status::Found);
    EXPECT_EQ(icon.value.type, reg::kString);
    // Written as "InstallLocation": value names are matched without regard to case.
    reg::QueryResult location = key->Query(u"installlocation");
    ASSERT_EQ(location.status, reg::QueryResult::Status::Found);
    // Five characters and the NUL are six units, 12 bytes; U+4E2D is stored low byte first, as 2D
    // 4E.
    const Bytes expected("C\0:\0\\\0\x2D\x4E\\\0\0\0", 12);
    EXPECT_EQ(location.value.data, expected) << "UTF-16LE with its NUL";
    reg::QueryResult dword = key->Query(u"Number");
    EXPECT_EQ(dword.value.type, reg::kDword);
    EXPECT_EQ(dword.value.data, Bytes("\x07\0\0\0", 4));
    EXPECT_EQ(key->Query(u"Missing").status, reg::QueryResult::Status::Missing);
}

// The 64-bit test build must see what the 32-bit program sees: HKLM\Software of the 32-bit view.
TEST_F(RegistryWin32, TheLocalMachineKeysAreThoseOfThe32BitView) {
    namespace reg = platform::registry;
    reg::WriteString(reg::Root::LocalMachine, path, u"InstallLocation", u"C:\\x\\");
    EXPECT_TRUE(reg::Key::Open(reg::Root::LocalMachine, path, reg::Access::Read));
    HKEY raw = nullptr;
    // substr(8) drops the eight letters of "Software" and keeps the backslash, so
    // "Software\qmbench-test-42" becomes "Software\Wow6432Node\qmbench-test-42", the place where
    // the 64-bit view shows 32-bit keys.
    const Text redirected = u"Software\\Wow6432Node" + path.substr(8);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(redirected.c_str()), 0,
                      KEY_READ | KEY_WOW64_64KEY, &raw) == ERROR_SUCCESS) {
        RegCloseKey(raw);
    } else {
        ADD_FAILURE() << "not in the 32-bit view";
    }
    // The unredirected path must be absent from the 64-bit view, which proves the key was written
    // to the 32-bit one alone.
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(path.c_str()), 0,
                            KEY_READ | KEY_WOW64_64KEY, &raw),
              ERROR_SUCCESS)
        << "in the 64-bit view";
}

}  // namespace
