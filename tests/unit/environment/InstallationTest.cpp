/*
 * Runs the installation lookups and the registration against a registry kept as .reg text files in
 * a scratch directory. The fixture points the registry store there, and the tests write the
 * classes file with the icon key, the machine file with the uninstall record, or both, before
 * calling a lookup. The table tests delete the file before each case, so a case sees only its own
 * content. The last test goes the other way round: it registers, then reads back through both
 * lookups, the store and the raw file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "environment/Installation.h"
#include "platform/BenchError.h"
#include "platform/Registry.h"
#include "platform/ScratchDir.h"
#include "platform/Utf.h"

using namespace environment;
using platform::ToUtf8;

namespace {

// Put before every body by Classes and Machine, so the case tables hold just key and value lines.
const Bytes kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
const Bytes kIconKey = "[HKEY_CLASSES_ROOT\\QuillmarkAssistant\\DefaultIcon]\r\n";
const Bytes kRecordKey =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    "{5B2E7D41-9C06-4A3F-B8D2-6E14F0A9C357}_is1]\r\n";

// The store directory is a setting outside the object, so it has to be set before a test touches
// the registry and reset afterwards, or later tests in the same program would go on using this
// scratch directory.
class Installation : public ::testing::Test {
  protected:
    void SetUp() override { platform::registry::SetStoreDirectoryForTesting(dir.text()); }
    void TearDown() override { platform::registry::SetStoreDirectoryForTesting(u""); }

    void Classes(const Bytes& body) const { dir.put("HKEY_CLASSES_ROOT.reg", kHeader + body); }
    void Machine(const Bytes& body) const { dir.put("HKEY_LOCAL_MACHINE.reg", kHeader + body); }

    ScratchDir dir;
};

// A key alone is not enough: its default value must hold text. The bytes 00,00 are a string made
// of nothing but its terminator, so they count as empty, while 25,00,50,00,25,00,00,00 is the
// UTF-16 text %P%, which counts without being expanded.
TEST_F(Installation, AssistantCountsAsInstalledOnlyWithANonEmptyDefaultValue) {
    struct {
        const char* name;
        Bytes classes;  // nullptr-like empty: no file at all
        bool expected;
    } cases[] = {
        {"no registry file", "", false},
        {"key missing", "[HKEY_CLASSES_ROOT\\Other]\r\n@=\"x\"\r\n", false},
        {"default value absent", kIconKey + "\"Named\"=\"x\"\r\n", false},
        {"default value empty", kIconKey + "@=\"\"\r\n", false},
        {"default value is only a NUL", kIconKey + "@=hex(1):00,00\r\n", false},
        {"string", kIconKey + "@=\"C:\\\\Q\\\\QuillmarkAssistant.exe,0\"\r\n", true},
        {"expandable string", kIconKey + "@=hex(2):25,00,50,00,25,00,00,00\r\n", true},
        {"key name in other case",
         "[HKEY_CLASSES_ROOT\\quillmarkassistant\\defaulticon]\r\n@=\"x\"\r\n", true},
    };
    for (const auto& c : cases) {
        // An empty body writes no file, so that case depends on the previous case's file being
        // gone.
        std::filesystem::remove(dir.file("HKEY_CLASSES_ROOT.reg"));
        if (!c.classes.empty()) Classes(c.classes);
        EXPECT_EQ(AssistantInstalled(), c.expected) << c.name;
    }
}

TEST_F(Installation, UnreadableRegistrationCountsAsNotInstalled) {
    // A directory where the file should be cannot be read as a file by any user, root included,
    // which permission bits would not ensure. The lookup has to answer false here, not throw.
    ASSERT_EQ(::mkdir(dir.file("HKEY_CLASSES_ROOT.reg").c_str(), 0755), 0);
    EXPECT_FALSE(AssistantInstalled());
}

TEST_F(Installation, InstallLocationReadsAsTheRecordSays) {
    struct {
        const char* name;
        Bytes machine;  // empty: no file
        const char16_t* valueName;
        const char16_t* expected;
    } cases[] = {
        {"no registry file", "", u"InstallLocation", u"default"},
        {"record missing", "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\"InstallLocation\"=\"x\"\r\n",
         u"InstallLocation", u"default"},
        {"value missing", kRecordKey + "\"Other\"=\"x\"\r\n", u"InstallLocation", u""},
        {"string", kRecordKey + "\"InstallLocation\"=\"C:\\\\Program Files\\\\Q\\\\\"\r\n",
         u"installlocation", u"C:\\Program Files\\Q\\"},
        {"expandable string kept unexpanded, cut at NUL",
         kRecordKey + "\"InstallLocation\"=hex(2):25,00,50,00,25,00,5c,00,00,00,6a,00,00,00\r\n",
         u"InstallLocation", u"%P%\\"},
        {"empty data of another type", kRecordKey + "\"InstallLocation\"=hex(4):\r\n",
         u"InstallLocation", u""},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(dir.file("HKEY_LOCAL_MACHINE.reg"));
        if (!c.machine.empty()) Machine(c.machine);
        EXPECT_EQ(ReadInstallLocation(c.valueName, u"default"), c.expected) << c.name;
    }
}

// The default value has no name, hence the empty quotes in the first message.
TEST_F(Installation, NonStringValuesRaiseTheRegistryError) {
    Classes(kIconKey + "@=dword:00000001\r\n");
    Machine(kRecordKey + "\"InstallLocation\"=hex:01,02\r\n");
    struct {
        const char* name;
        std::function<void()> call;
        const char16_t* message;
    } cases[] = {
        {"default value", [] { AssistantInstalled(); }, u"Invalid data type for ''"},
        {"named value", [] { ReadInstallLocation(u"InstallLocation", u"d"); },
         u"Invalid data type for 'InstallLocation'"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // Reached only if the call returns normally; it records the failure without throwing,
            // so the handler below sees nothing but the call's own error.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const BenchError& e) {
            EXPECT_EQ(e.message(), c.message) << c.name;
        }
    }
}

// The lookups only read, so a record the user may not write is still found. The record's file
// loses its write permission bits, which the store honours for root as well.
TEST_F(Installation, RecordWithoutWriteRightsIsStillRead) {
    Classes(kIconKey + "@=\"icon\"\r\n");
    Machine(kRecordKey + "\"InstallLocation\"=\"/opt/quillmark/\"\r\n");
    ASSERT_EQ(::chmod(dir.file("HKEY_CLASSES_ROOT.reg").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.file("HKEY_LOCAL_MACHINE.reg").c_str(), 0444), 0);
    // Confirms that the store really refuses write access now. Without this check the lookups
    // could pass even if they asked for more than reading.
    ASSERT_FALSE(platform::registry::Key::Open(platform::registry::Root::LocalMachine, u"SOFTWARE",
                                               platform::registry::Access::ReadWrite));

    EXPECT_TRUE(AssistantInstalled());
    EXPECT_EQ(ReadInstallLocation(u"InstallLocation", u"default"), u"/opt/quillmark/");
}

TEST_F(Installation, RegisteringMakesBothLookupsSucceedAndKeepsOtherEntries) {
    // An unrelated entry in the same file that registering will change, there to show that the
    // file is added to and not written afresh.
    Machine("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n\"Keep\"=dword:00000005\r\n");
    ASSERT_FALSE(AssistantInstalled());

    RegisterAssistant(u"/opt/quillmark");
    EXPECT_TRUE(AssistantInstalled());
    EXPECT_EQ(ReadInstallLocation(u"InstallLocation", u""), u"/opt/quillmark");
    auto other =
        platform::registry::Key::Open(platform::registry::Root::LocalMachine, u"SOFTWARE\\Other",
                                      platform::registry::Access::Read);
    ASSERT_TRUE(other);
    // A dword is stored low byte first, so 5 is 05 00 00 00. The length is given because a plain
    // literal would end at the first NUL.
    EXPECT_EQ(other->Query(u"Keep").value.data, Bytes("\x05\0\0\0", 4));
    EXPECT_NE(dir.read("HKEY_CLASSES_ROOT.reg").find("QuillmarkAssistant.exe,0"), Bytes::npos);
}

}  // namespace
