/*
 * Runs the registry store against real .reg files in a scratch folder. A test puts down a file
 * named after its root, such as HKEY_LOCAL_MACHINE.reg, then opens keys and queries values through
 * the store, or writes through it and reads back. The folder override is state shared by the whole
 * process: the fixture sets it before each test and clears it afterwards, and the folder test at
 * the end manages it by itself. Values are compared as typed raw bytes, which is why the helpers
 * build UTF-16LE data.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "platform/BenchError.h"
#include "platform/Registry.h"
#include "platform/ScratchDir.h"
#include "platform/Utf.h"

namespace reg = platform::registry;
using platform::ToUtf8;

namespace {

// The blank line after the signature is part of the format. The tests turn this into Bytes before
// appending, because two string literals can't be joined with +.
constexpr char kHeader[] = "Windows Registry Editor Version 5.00\r\n\r\n";

// GoogleTest builds a new fixture object for each test, so each one gets its own scratch folder
// and no file carries over.
class RegistryStore : public ::testing::Test {
  protected:
    void SetUp() override { reg::SetStoreDirectoryForTesting(dir.text()); }
    // An empty text removes the override, so the store goes back to choosing its folder from the
    // environment.
    void TearDown() override { reg::SetStoreDirectoryForTesting(u""); }

    // A key that doesn't open, a missing value and a refused query all come back as an empty
    // optional. A test that has to tell them apart must use Key and its status directly.
    std::optional<reg::Value> Query(reg::Root root, TextView key, TextView name) {
        auto k = reg::Key::Open(root, key, reg::Access::Read);
        if (!k) return std::nullopt;
        reg::QueryResult r = k->Query(name);
        if (r.status != reg::QueryResult::Status::Found) return std::nullopt;
        return r.value;
    }

    ScratchDir dir;
};

// Writes each 16-bit unit low byte first, whatever the byte order of the machine: U+52A9 becomes
// A9 52. A character outside the basic plane is two units and so four bytes.
Bytes Le(std::u16string_view s) {
    Bytes out;
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// A string value's data: UTF-16LE with its terminating NUL.
Bytes Sz(std::u16string_view s) { return Le(s) + Bytes(2, '\0'); }

TEST_F(RegistryStore, ReadsTheValueFormsOfTheTextFormat) {
    dir.put("HKEY_LOCAL_MACHINE.reg", Bytes(kHeader) +
                                          "; exported by hand\r\n"
                                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\App]\r\n"
                                          "@=\"default\"\r\n"
                                          "\"Path\"=\"C:\\\\Program Files\\\\App\\\\\"\r\n"
                                          "\"Quote\"=\"say \\\"hi\\\"\"\r\n"
                                          "\"Chinese\"=\"助手\"\r\n"
                                          "\"Expand\"=hex(2):25,00,41,00,25,00,\\\r\n"
                                          "  5c,00,00,00\r\n"
                                          "\"Count\"=dword:0000002a\r\n"
                                          "\"Blob\"=hex:01,ff\r\n"
                                          "\"Multi\"=hex(7):61,00,00,00,00,00\r\n"
                                          "\"Broken\"=hex:zz\r\n"
                                          "\"Gone\"=-\r\n"
                                          "[HKEY_CLASSES_ROOT\\Elsewhere]\r\n"
                                          "\"Other\"=\"root\"\r\n"
                                          "[-HKEY_LOCAL_MACHINE\\Deleted]\r\n"
                                          "\"Stale\"=\"x\"\r\n");
    // Differs from the header in case and has a leading backslash; the lookup must ignore both.
    TextView key = u"\\software\\vendor\\APP";
    // Data with NUL bytes is given with its length, since a plain literal would end at the first
    // one. The dword 0000002a is stored low byte first, as 2a 00 00 00. "Other" belongs to the
    // header after this key's, so it must not turn up here.
    struct {
        const char16_t* name;
        std::optional<reg::Value> expected;
    } cases[] = {
        {u"", reg::Value{reg::kString, Sz(u"default")}},
        {u"Path", reg::Value{reg::kString, Sz(u"C:\\Program Files\\App\\")}},
        {u"quote", reg::Value{reg::kString, Sz(u"say \"hi\"")}},
        {u"Chinese", reg::Value{reg::kString, Sz(u"助手")}},
        {u"Expand", reg::Value{reg::kExpandString, Sz(u"%A%\\")}},
        {u"Count", reg::Value{reg::kDword, Bytes("\x2a\0\0\0", 4)}},
        {u"Blob", reg::Value{reg::kBinary, Bytes("\x01\xff", 2)}},
        {u"Multi", reg::Value{reg::kMultiString, Bytes("a\0\0\0\0\0", 6)}},
        {u"Broken", std::nullopt},
        {u"Gone", std::nullopt},
        {u"Other", std::nullopt},
        {u"Missing", std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<reg::Value> got = Query(reg::Root::LocalMachine, key, c.name);
        // Stops the test on a mismatch, so that neither optional is read below while empty.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << ToUtf8(c.name);
        if (!got) continue;
        EXPECT_EQ(got->type, c.expected->type) << ToUtf8(c.name);
        EXPECT_EQ(got->data, c.expected->data) << ToUtf8(c.name);
    }
    // The value line that follows the deletion header must not bring the key into being.
    EXPECT_FALSE(reg::Key::Open(reg::Root::LocalMachine, u"Deleted", reg::Access::Read));
    // The header names another root, so the key must not show up under this file's root.
    EXPECT_FALSE(reg::Key::Open(reg::Root::LocalMachine, u"Elsewhere", reg::Access::Read));
    // A key exists when its own header or a subkey's header does.
    EXPECT_TRUE(reg::Key::Open(reg::Root::LocalMachine, u"SOFTWARE\\Vendor", reg::Access::Read));
    // A parent has to match up to a backslash: "Vend" is merely the start of the name "Vendor".
    EXPECT_FALSE(reg::Key::Open(reg::Root::LocalMachine, u"SOFTWARE\\Vend", reg::Access::Read));
}

// A file that removes what it made earlier, as one appends to take an entry out again.
TEST_F(RegistryStore, DeletionsRemoveWhatTheLinesBeforeThemMade) {
    // Building blocks for the cases. Lines take effect in file order, so a deletion works on what
    // stands before it, and the same lines after it make the key again.
    const Bytes app = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\App]\r\n\"A\"=\"1\"\r\n\"B\"=\"2\"\r\n";
    const Bytes sub = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\App\\Sub]\r\n\"C\"=\"3\"\r\n";
    // The deletions are written differently from what they delete: lower-case paths, the short
    // root name HKLM, and blanks around the equals sign. "Ap" checks that a deletion compares
    // whole key names and does not take "App" with it.
    struct {
        const char* name;
        Bytes contents;
        bool app;  // SOFTWARE\App opens
        bool a;    // its value A is there
        bool sub;  // SOFTWARE\App\Sub opens
    } cases[] = {
        {"nothing deleted", app + sub, true, true, true},
        {"key with its subkeys", app + sub + "[-HKEY_LOCAL_MACHINE\\software\\app]\r\n", false,
         false, false},
        {"subkey only", app + sub + "[-HKLM\\SOFTWARE\\App\\Sub]\r\n", true, true, false},
        {"a key of the same prefix stays", app + "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Ap]\r\n", true,
         true, false},
        {"value", app + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\App]\r\n\"a\" = -\r\n", true, false, false},
        {"made again after the deletion", app + "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\App]\r\n" + app,
         true, true, false},
    };
    for (const auto& c : cases) {
        // Replaces the file as a whole, including what the write at the end of the previous round
        // added.
        dir.put("HKEY_LOCAL_MACHINE.reg", kHeader + c.contents);
        EXPECT_EQ(reg::Key::Open(reg::Root::LocalMachine, u"SOFTWARE\\App", reg::Access::Read)
                      .has_value(),
                  c.app)
            << c.name;
        EXPECT_EQ(Query(reg::Root::LocalMachine, u"SOFTWARE\\App", u"A").has_value(), c.a)
            << c.name;
        // B is expected exactly when its key is. In the "value" case A is deleted while B has to
        // survive in the same key.
        EXPECT_EQ(Query(reg::Root::LocalMachine, u"SOFTWARE\\App", u"B").has_value(), c.app)
            << c.name;
        EXPECT_EQ(reg::Key::Open(reg::Root::LocalMachine, u"SOFTWARE\\App\\Sub", reg::Access::Read)
                      .has_value(),
                  c.sub)
            << c.name;
        // A write keeps the file's meaning: what was deleted does not come back.
        reg::WriteString(reg::Root::LocalMachine, u"SOFTWARE\\Other", u"x", u"y");
        EXPECT_EQ(Query(reg::Root::LocalMachine, u"SOFTWARE\\App", u"A").has_value(), c.a)
            << c.name << ", after a write";
    }
}

TEST_F(RegistryStore, ReadsUtf16FilesAsExportedOnWindows) {
    // FF FE is the byte order mark of UTF-16LE, and all the text after it is in that encoding,
    // header included.
    Bytes file = "\xFF\xFE" + Le(u"Windows Registry Editor Version 5.00\r\n\r\n"
                                 u"[HKEY_CLASSES_ROOT\\QuillmarkAssistant\\DefaultIcon]\r\n"
                                 u"@=\"C:\\\\助手\\\\a.exe,0\"\r\n");
    dir.put("HKEY_CLASSES_ROOT.reg", file);
    // The empty name stands for the key's default value, written as @ in the file.
    auto v = Query(reg::Root::ClassesRoot, u"QuillmarkAssistant\\DefaultIcon", u"");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->data, Sz(u"C:\\助手\\a.exe,0"));
}

TEST_F(RegistryStore, UnreadableOrDamagedFilesGiveNoKeysAndNoCrash) {
    // How much is salvaged from a damaged file is left open. The cases check that reading ends
    // normally and makes up no value from a line that was cut short.
    struct {
        const char* name;
        Bytes contents;  // empty: the root's file is a folder
    } cases[] = {
        {"folder in place of the file", ""},
        {"binary bytes", Bytes("\x00\xff\x01[\x80]\n\"a\"=\"\xff\n", 15)},
        {"unterminated header and string",
         Bytes(kHeader) + "[HKEY_CLASSES_ROOT\\Q\r\n\"a\"=\"open\r\n@=hex(2\r\n"},
        {"continuation running off the end",
         Bytes(kHeader) + "[HKEY_CLASSES_ROOT\\Q]\r\n@=hex:01,\\"},
    };
    for (const auto& c : cases) {
        std::string path = dir.file("HKEY_CLASSES_ROOT.reg");
        // The case before may have left a file or a folder at this path; mkdir fails on either,
        // and a folder would be in the way of the next file.
        std::filesystem::remove_all(path);
        if (c.contents.empty()) {
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        } else {
            dir.put("HKEY_CLASSES_ROOT.reg", c.contents);
        }
        // Opening may succeed or fail here. If the key opens, its default value may be found or
        // missing but not refused, and "a" must not be found, since its line is damaged or absent.
        auto key = reg::Key::Open(reg::Root::ClassesRoot, u"Q", reg::Access::Read);
        if (key) {
            EXPECT_NE(key->Query(u"").status, reg::QueryResult::Status::Refused) << c.name;
            EXPECT_NE(key->Query(u"a").status, reg::QueryResult::Status::Found) << c.name;
        }
    }
}

TEST_F(RegistryStore, WriteCreatesKeysAndKeepsEverythingElse) {
    // The existing content includes a dword, a multi-string and a line that is no valid entry, so
    // the writes below have to work around all of them.
    dir.put("HKEY_LOCAL_MACHINE.reg", Bytes(kHeader) +
                                          "[HKEY_LOCAL_MACHINE\\A]\r\n"
                                          "\"Count\"=dword:00000007\r\n"
                                          "\"Multi\"=hex(7):61,00,00,00,00,00\r\n"
                                          "garbage line\r\n"
                                          "[HKEY_LOCAL_MACHINE\\B]\r\n"
                                          "@=\"b\"\r\n");
    // The quotes and the backslash at the end of the value would break a quoted string if they
    // were stored unescaped, so reading the same text back shows that they were handled.
    reg::WriteString(reg::Root::LocalMachine, u"\\A", u"Name", u"值 \"quoted\" C:\\x\\");
    // None of the three levels exists yet. The value holds a line break, which must come back
    // intact and still typed as a string.
    reg::WriteString(reg::Root::LocalMachine, u"New\\Deep\\Key", u"", u"two\r\nlines");
    // The file has this key as "B", and the write must find it despite the case. The check below
    // reads it back under the upper-case name.
    reg::WriteString(reg::Root::LocalMachine, u"b", u"", u"replaced");

    Bytes file = dir.read("HKEY_LOCAL_MACHINE.reg");
    // rfind with position 0 tries the start of the text and nowhere else, so a result of 0 means
    // the file begins with the signature.
    EXPECT_EQ(file.rfind("Windows Registry Editor Version 5.00\r\n", 0), 0u) << file;
    auto name = Query(reg::Root::LocalMachine, u"A", u"name");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->data, Sz(u"值 \"quoted\" C:\\x\\"));
    auto count = Query(reg::Root::LocalMachine, u"A", u"Count");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->data, Bytes("\x07\0\0\0", 4));
    auto multi = Query(reg::Root::LocalMachine, u"A", u"Multi");
    ASSERT_TRUE(multi);
    // Writing to the same key must not turn its other values into plain strings.
    EXPECT_EQ(multi->type, reg::kMultiString);
    auto lines = Query(reg::Root::LocalMachine, u"new\\deep\\key", u"");
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->type, reg::kString);
    EXPECT_EQ(lines->data, Sz(u"two\r\nlines"));
    auto b = Query(reg::Root::LocalMachine, u"B", u"");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->data, Sz(u"replaced"));
    // No value was written to "New" itself; it exists because a key below it does.
    EXPECT_TRUE(reg::Key::Open(reg::Root::LocalMachine, u"New", reg::Access::Read));
}

// Root may write any file, so the store reads write permission from the mode bits: a root
// file without them refuses opens for writing and writes, for root as for anyone.
TEST_F(RegistryStore, FileWithoutWritePermissionOpensForReadingOnly) {
    const Bytes contents = Bytes(kHeader) + "[HKEY_LOCAL_MACHINE\\A]\r\n@=\"a\"\r\n";
    dir.put("HKEY_LOCAL_MACHINE.reg", contents);
    // 0444 leaves the read bits and takes away write permission for owner, group and others.
    ASSERT_EQ(::chmod(dir.file("HKEY_LOCAL_MACHINE.reg").c_str(), 0444), 0);

    EXPECT_TRUE(reg::Key::Open(reg::Root::LocalMachine, u"A", reg::Access::Read));
    // The refusal comes when the key is opened for writing, before any value is set, while the
    // same key still opens for reading.
    EXPECT_FALSE(reg::Key::Open(reg::Root::LocalMachine, u"A", reg::Access::ReadWrite));
    EXPECT_THROW(reg::WriteString(reg::Root::LocalMachine, u"A", u"x", u"y"), BenchError);
    // The failed write must leave the file as it was, byte for byte.
    EXPECT_EQ(dir.read("HKEY_LOCAL_MACHINE.reg"), contents);

    // With the owner's write bit back the same open succeeds, so the refusal came from the mode
    // and was not remembered.
    ASSERT_EQ(::chmod(dir.file("HKEY_LOCAL_MACHINE.reg").c_str(), 0644), 0);
    EXPECT_TRUE(reg::Key::Open(reg::Root::LocalMachine, u"A", reg::Access::ReadWrite));
}

TEST_F(RegistryStore, WriteToAFolderThatCannotBeMadeThrows) {
    // An ordinary file stands where the store needs a folder, so "file/registry/" can't be created
    // below it.
    dir.put("file", "x");
    reg::SetStoreDirectoryForTesting(dir.text() + u"file/registry/");
    try {
        reg::WriteString(reg::Root::ClassesRoot, u"Q", u"", u"v");
        // Reached when the write returns normally, which would otherwise let the test pass without
        // checking anything.
        ADD_FAILURE() << "no error";
    } catch (const BenchError& e) {
        // The quotes are empty because the default value, whose name is empty, was being written.
        EXPECT_EQ(e.message(), u"Failed to set data for ''");
        // The registration's user is told which folder it is.
        EXPECT_EQ(e.detail(), u"the folder cannot be made: " + dir.text() + u"file/registry/");
    }
}

// The override wins over QMBENCH_REGISTRY_DIR, which wins over XDG_CONFIG_HOME, which wins over
// HOME. This test does without the fixture because it sets the override itself in each case.
TEST(RegistryStoreFolder, FollowsOverrideThenEnvironmentThenUserFolders) {
    // A variable that was not set keeps an empty optional, so the end of the test can unset it
    // again instead of leaving it set to an empty text.
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    } saved[] = {{"QMBENCH_REGISTRY_DIR", {}}, {"XDG_CONFIG_HOME", {}}, {"HOME", {}}};
    for (auto& s : saved) {
        if (const char* v = std::getenv(s.name)) s.value = v;
    }
    // The expected folder ends in one slash whether or not the setting had it: "/t/over" gains one
    // and "/t/env/" keeps its own. A relative XDG_CONFIG_HOME is ignored and the folder under HOME
    // is used.
    struct {
        const char16_t* override;
        const char* registryDir;
        const char* configHome;
        const char16_t* expected;
    } cases[] = {
        {u"/t/over", "/t/env", "/t/cfg", u"/t/over/"},
        {u"", "/t/env/", "/t/cfg", u"/t/env/"},
        {u"", nullptr, "/t/cfg", u"/t/cfg/qmbench/registry/"},
        {u"", nullptr, nullptr, u"/t/home/.config/qmbench/registry/"},
        {u"", nullptr, "relative/cfg", u"/t/home/.config/qmbench/registry/"},
    };
    for (const auto& c : cases) {
        reg::SetStoreDirectoryForTesting(c.override);
        // Both variables are set or removed in each round, so nothing from the previous case or
        // the caller's environment affects the result.
        c.registryDir ? ::setenv("QMBENCH_REGISTRY_DIR", c.registryDir, 1)
                      : ::unsetenv("QMBENCH_REGISTRY_DIR");
        c.configHome ? ::setenv("XDG_CONFIG_HOME", c.configHome, 1) : ::unsetenv("XDG_CONFIG_HOME");
        ::setenv("HOME", "/t/home", 1);
        // A failed EXPECT lets the loop continue, so the environment is still restored below.
        EXPECT_EQ(reg::StoreDirectory(), c.expected) << ToUtf8(c.expected);
    }
    reg::SetStoreDirectoryForTesting(u"");
    for (auto& s : saved) {
        s.value ? ::setenv(s.name, s.value->c_str(), 1) : ::unsetenv(s.name);
    }
}

}  // namespace
