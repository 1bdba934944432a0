// Installation discovery against the real registry, at the key paths as the assistant writes
// them. Each test starts and ends without the assistant's keys.
#include <gtest/gtest.h>
#include <windows.h>

#include "environment/Installation.h"
#include "platform/BenchError.h"
#include "platform/Utf.h"

using namespace environment;

namespace {

constexpr wchar_t kIconKey[] = L"QuillmarkAssistant\\DefaultIcon";
constexpr wchar_t kRecordKey[] =
    L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    L"{5B2E7D41-9C06-4A3F-B8D2-6E14F0A9C357}_is1";

#ifdef _WIN64
// A 64-bit process has to ask for the 32-bit view explicitly; a 32-bit one is in it already and
// needs no flag.
constexpr REGSAM kView = KEY_WOW64_32KEY;
#else
constexpr REGSAM kView = 0;
#endif

class InstallationWin32 : public ::testing::Test {
  protected:
    // Cleaning up before as well as after covers keys left by a run that was cut off before its
    // teardown.
    void SetUp() override { Remove(); }
    void TearDown() override { Remove(); }

    // Keys are removed in the view the bench reads them in.
    static void Remove() {
        DeleteTree(HKEY_CLASSES_ROOT, L"QuillmarkAssistant");
        DeleteTree(HKEY_LOCAL_MACHINE, kRecordKey);
    }

    static void DeleteTree(HKEY root, const wchar_t* path) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS | kView, &key) == ERROR_SUCCESS) {
            // With no subkey named, this empties the key but leaves the key itself, which the call
            // after the handle is closed then removes. That second call cannot delete a key that
            // still has subkeys, so the order matters. A key that does not exist is no failure
            // here, and the results go unchecked.
            RegDeleteTreeW(key, nullptr);
            RegCloseKey(key);
        }
        RegDeleteKeyExW(root, path, kView, 0);
    }

    // Sets a value of any type, creating the key.
    static void Put(HKEY root, const wchar_t* path, const wchar_t* name, DWORD type,
                    const void* data, DWORD size) {
        HKEY key = nullptr;
        // Missing parent keys are created along the way. A failed assertion leaves only this
        // helper, not the test that called it.
        ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_SET_VALUE | kView, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }
};

TEST_F(InstallationWin32, NothingRegisteredGivesFalseAndTheDefault) {
    EXPECT_FALSE(AssistantInstalled());
    EXPECT_EQ(ReadInstallLocation(u"InstallLocation", u"dflt"), u"dflt");
}

TEST_F(InstallationWin32, RegisteredAssistantIsFoundWhereItWasInstalled) {
    // Characters outside ASCII and the final backslash must both survive the round trip.
    RegisterAssistant(u"C:\\Quillmark\\\u52A9\u624B\\");
    EXPECT_TRUE(AssistantInstalled());
    EXPECT_EQ(ReadInstallLocation(u"InstallLocation", u"dflt"), u"C:\\Quillmark\\\u52A9\u624B\\");
    // A record without the named value: empty, not the default.
    EXPECT_EQ(ReadInstallLocation(u"NoSuchValue", u"dflt"), u"");
}

TEST_F(InstallationWin32, RegistrationWithoutADefaultValueCountsAsNotInstalled) {
    // Sizes are in bytes and include the terminator: two UTF-16 units for L"x" make 4, L"" takes 2
    // and L"%P%" takes 8. A null name addresses the key's default value, so each later Put
    // replaces what the one before it stored there.
    Put(HKEY_CLASSES_ROOT, kIconKey, L"Named", REG_SZ, L"x", 4);
    EXPECT_FALSE(AssistantInstalled());
    Put(HKEY_CLASSES_ROOT, kIconKey, nullptr, REG_SZ, L"", 2);
    EXPECT_FALSE(AssistantInstalled());
    Put(HKEY_CLASSES_ROOT, kIconKey, nullptr, REG_EXPAND_SZ, L"%P%", 8);
    EXPECT_TRUE(AssistantInstalled());
}

TEST_F(InstallationWin32, ANonStringValueIsAnError) {
    const DWORD number = 1;
    // The value exists but is a number, so neither the default nor an empty text may come back;
    // the error has to name the value.
    Put(HKEY_LOCAL_MACHINE, kRecordKey, L"InstallLocation", REG_DWORD, &number, sizeof number);
    try {
        ReadInstallLocation(u"InstallLocation", u"");
        ADD_FAILURE() << "no error";
    } catch (const BenchError& e) {
        EXPECT_EQ(e.message(), u"Invalid data type for 'InstallLocation'");
    }
}

}  // namespace
