// The window as a whole: start-up with and without saved settings, close, page switches, the
// region check boxes and the file choosers.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "environment/KeyProtection.h"
#include "environment/PubStr.h"
#include "pages/Form.h"
#include "platform/Utf.h"
#include "support/PagesFixture.h"

using ::testing::HasSubstr;

namespace {

bool IsUpperHex32(const Text& text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char16_t c) {
               return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
           });
}

bool IsDigits(const Text& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

class WindowTest : public PagesFixture {};

TEST_F(WindowTest, FirstStartWithoutSettingsKeepsDesignDefaults) {
    Open();
    struct {
        const char* field;
        const char* expected;
    } cases[] = {
        {"edtverp", "1.0"},
        {"edtVersion", "1.0"},
        {"edtTypep", "medical"},
        {"edtType1", "medical"},
        {"edturlp", ""},
        {"edtappidp", ""},
        {"edtappkeyp", ""},
        {"edtappid", ""},
        {"edtKey", ""},
        {"edtUrl", ""},
        {"edtAppKey", ""},
        {"edtExeIp", "http://127.0.0.1:13526"},
        {"edt2", "printElectBill"},
        {"Edit7", "turnPaperPrint"},
        {"Edit3", "print"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8(text(c.field)), c.expected) << c.field;
    for (const char* noise : {"edtNoisep", "edtNois"}) {
        EXPECT_TRUE(IsDigits(text(noise))) << noise << ": " << Utf8(text(noise));
        EXPECT_NE(Utf8(text(noise)), "123456") << noise;
    }
    const Text firstId = text("edtID");
    EXPECT_TRUE(IsUpperHex32(firstId)) << Utf8(firstId);
    Close();
    Open();
    EXPECT_NE(text("edtID"), firstId);
}

TEST_F(WindowTest, StartReadsSavedSettingsIntoBothPages) {
    writeConfig("[InitParams]\r\nUrl=http://web/svc\r\nAppID=app-1\r\nAppKey=" +
                Utf8(environment::ProtectText(u"key-密")) +
                "\r\nIndustryType=school\r\nVersion=2.0\r\n");
    Open();
    struct {
        const char* field;
        const char* expected;
    } cases[] = {
        {"edturlp", "http://web/svc"},
        {"edtappidp", "app-1"},
        {"edtappkeyp", "key-密"},
        {"edtTypep", "school"},
        {"edtverp", "2.0"},
        {"edtappid", "app-1"},
        {"edtKey", "key-密"},
        {"edtType1", "school"},
        {"edtVersion", "2.0"},
        // Keys match without regard to case: "url" and "appkey" read the same entries.
        {"edtUrl", "http://web/svc"},
        {"edtAppKey", "key-密"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8(text(c.field)), c.expected) << c.field;
}

TEST_F(WindowTest, PlainKeyAndEmptyEntriesAtStart) {
    // A key saved in plain text is still read; empty entries keep design defaults, except edtUrl
    // and edtAppKey, which take the value whatever it is.
    writeConfig("[InitParams]\r\nAppKey=plainkey\r\nVersion=\r\nIndustryType=\r\nUrl=\r\n");
    Open();
    EXPECT_EQ(Utf8(text("edtappkeyp")), "plainkey");
    EXPECT_EQ(Utf8(text("edtKey")), "plainkey");
    EXPECT_EQ(Utf8(text("edtAppKey")), "plainkey");
    EXPECT_EQ(Utf8(text("edtverp")), "1.0");
    EXPECT_EQ(Utf8(text("edtType1")), "medical");
    EXPECT_EQ(Utf8(text("edtUrl")), "");
    // The next close stores the key protected.
    Close();
    EXPECT_EQ(Utf8(environment::UnprotectText(environment::ReadIniValue(u"InitParams", u"AppKey"))),
              "plainkey");
    EXPECT_THAT(Utf8(configText()), ::testing::Not(HasSubstr("plainkey")));
}

TEST_F(WindowTest, CloseWritesTheSevenKeysInOrderWithTheKeyProtected) {
    Open();
    setText("edturlp", u"http://web");
    setText("edtappidp", u"id");
    setText("edtappkeyp", u"secret");
    setText("edtTypep", u"");
    setText("edtverp", u"1.1");
    setChecked("chk1", true);
    setText("edtdeptp", u"D1");
    Close();

    const std::string ini = Utf8(configText());
    std::vector<std::string> lines;
    std::istringstream in(ini);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find('=') != std::string::npos)
            lines.push_back(line.substr(0, line.find('=') + 1) +
                            (line.starts_with("AppKey=") ? "" : line.substr(line.find('=') + 1)));
    }
    const std::vector<std::string> expected = {"Url=http://web", "AppID=id",    "AppKey=",
                                               "IndustryType=",  "Version=1.1", "deptCode=D1",
                                               "rgnCode="};
    EXPECT_EQ(lines, expected) << ini;
    EXPECT_THAT(ini, ::testing::Not(HasSubstr("secret")));
    EXPECT_EQ(Utf8(environment::UnprotectText(environment::ReadIniValue(u"InitParams", u"AppKey"))),
              "secret");
}

// Another user sharing the folder protected the key under a key of their own: this user's close
// leaves it as it came, so its owner can still read it.
TEST_F(WindowTest, AKeyThatCannotBeUnprotectedHereIsStoredAsItCame) {
    const std::string foreign = "qmp1:" + std::string(60, 'A');
    ASSERT_TRUE(environment::LooksProtected(platform::FromUtf8Lossy(foreign)));
    writeConfig("[InitParams]\r\nAppKey=" + foreign + "\r\n");
    Open();
    EXPECT_EQ(Utf8(text("edtappkeyp")), foreign);
    Close();
    EXPECT_EQ(Utf8(environment::ReadIniValue(u"InitParams", u"AppKey")), foreign);
    // A key the user typed over it is protected as any other.
    Open();
    setText("edtappkeyp", u"mine");
    Close();
    EXPECT_EQ(Utf8(environment::UnprotectText(environment::ReadIniValue(u"InitParams", u"AppKey"))),
              "mine");
}

#ifndef _WIN32
// A key that cannot be protected is not saved (never in plain text), and the message says why:
// the settings file itself was written.
TEST_F(WindowTest, AKeyThatCannotBeProtectedIsNotSavedAndTheReasonIsTold) {
    const std::string keyFolder = dir() + "/data";
    std::filesystem::create_directories(keyFolder);
    ::chmod(keyFolder.c_str(), 0777);  // a folder others could have planted a key in
    Open();
    std::vector<Text> told;
    window().settingsNotSaved = [&](TextView message) { told.emplace_back(message); };
    setText("edtappkeyp", u"secret");
    EXPECT_FALSE(window().FormClose());
    ::chmod(keyFolder.c_str(), 0700);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(Utf8(told[0]), "设置未能保存到 " + Utf8(environment::SettingsFilePath()) +
                                 " (AppKey: Cannot protect the data: the key folder is not the "
                                 "user's alone)");
    EXPECT_EQ(environment::ReadIniValue(u"InitParams", u"AppKey"), u"");
    EXPECT_THAT(Utf8(configText()), ::testing::Not(HasSubstr("secret")));
}
#endif

// The stored key is longer than the key typed; the read limit is the typed key's.
TEST_F(WindowTest, LongKeysComeBackAsTypedUpToTheValueLimit) {
    struct {
        const char* what;
        Text typed;
        Text expected;
    } cases[] = {
        {"2047 ASCII characters", Text(2047, u'k'), Text(2047, u'k')},
        {"2047 Chinese characters", Text(2047, u'\u5BC6'), Text(2047, u'\u5BC6')},
        {"3000 characters, cut as every value", Text(3000, u'k'), Text(2047, u'k')},
    };
    for (const auto& c : cases) {
        Open();
        setText("edtappkeyp", c.typed);
        Close();
        Open();
        EXPECT_EQ(text("edtappkeyp"), c.expected) << c.what;
        EXPECT_EQ(text("edtAppKey"), c.expected) << c.what;
        Close();
    }
}

// A close that cannot save keeps the old file whole and says which settings it left as they were
// and where, also for root (a folder in place of the file, a file without write permission).
TEST_F(WindowTest, CloseThatCannotSaveKeepsTheOldFileAndSaysWhatWasNotSaved) {
    struct {
        const char* what;
        void (*block)(const std::filesystem::path& file);
        void (*unblock)(const std::filesystem::path& file);
        bool oldFileStays;  // else the folder took its place
    } cases[] = {
        {"a folder in place of the file",
         [](const std::filesystem::path& file) {
             std::filesystem::remove(file);
             std::filesystem::create_directory(file);
         },
         [](const std::filesystem::path& file) { std::filesystem::remove(file); }, false},
#if !defined(_WIN32)
        // Under Wine the renamed file replaces a read-only one, as Linux renames do; Windows
        // itself refuses, which the case could not show here.
        {"a read-only file",
         [](const std::filesystem::path& file) {
             using std::filesystem::perms;
             std::filesystem::permissions(
                 file, perms::owner_write | perms::group_write | perms::others_write,
                 std::filesystem::perm_options::remove);
         },
         [](const std::filesystem::path& file) {
             std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                          std::filesystem::perm_options::add);
         },
         true},
#endif
    };
    const std::filesystem::path file = std::filesystem::path(dir()) / "config.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeConfig("[InitParams]\nAppID=old\n");
        const Text before = configText();
        Open();
        std::vector<Text> told;
        window().settingsNotSaved = [&](TextView message) { told.emplace_back(message); };
        setText("edtappidp", u"new");
        c.block(file);
        EXPECT_FALSE(window().FormClose());
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(Utf8(told[0]), "设置未能保存到 " + Utf8(environment::SettingsFilePath()) +
                                     " (Url, AppID, AppKey, IndustryType, Version, deptCode, "
                                     "rgnCode)");
        // The window closes all the same.
        EXPECT_TRUE(window().CloseRequested());
        EXPECT_EQ(std::filesystem::is_directory(file), !c.oldFileStays);
        c.unblock(file);
        if (c.oldFileStays) {
            EXPECT_EQ(configText(), before);
        }
    }
    // Saved again once the file can be written, and nothing is said.
    Open();
    std::vector<Text> told;
    window().settingsNotSaved = [&](TextView message) { told.emplace_back(message); };
    EXPECT_TRUE(window().FormClose());
    EXPECT_TRUE(told.empty());
}

TEST_F(WindowTest, OnlyTheUserBringingTheToolsPageToFrontReloadsSettings) {
    writeConfig("[InitParams]\r\nAppID=stored\r\n");
    Open();
    EXPECT_EQ(Utf8(text("edtappidp")), "stored");
    setText("edtappidp", u"typed");
    setText("edtNoisep", u"kept");

    // Another page, and the tools page set from code (no change event), change nothing.
    clickTab(pages::kInternalPage);
    view.currentPage = pages::kToolsPage;
    clickTab(pages::kIndustryPage);
    EXPECT_EQ(Utf8(text("edtappidp")), "typed");
    EXPECT_EQ(Utf8(text("edtNoisep")), "kept");

    clickTab(pages::kToolsPage);
    EXPECT_EQ(Utf8(text("edtappidp")), "stored");
    EXPECT_TRUE(IsDigits(text("edtNoisep"))) << Utf8(text("edtNoisep"));
    // An empty stored value leaves the field as typed.
    EXPECT_EQ(Utf8(text("edtverp")), "1.0");
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(WindowTest, RegionCheckBoxesEnableTheirFieldsAndKeepTheText) {
    Open();
    struct {
        const char* box;
        const char* fields[2];
    } cases[] = {{"chk1", {"edtdeptp", "edtregionp"}}, {"CheckBox1", {"edtDept", "edtRgn"}}};
    for (const auto& c : cases) {
        setChecked(c.box, true);
        for (const char* f : c.fields) {
            EXPECT_TRUE(enabled(f)) << f;
            setText(f, u"typed");
        }
        setChecked(c.box, false);
        for (const char* f : c.fields) {
            EXPECT_FALSE(enabled(f)) << f;
            EXPECT_EQ(Utf8(text(f)), "typed") << f;
        }
    }
}

TEST_F(WindowTest, FileChoosersFillTheirFieldOrLeaveItOnCancel) {
    Open();
    struct {
        const char* button;
        const char* field;
    } cases[] = {{"btn1", "edt1"}, {"Button2", "Edit1"}, {"Button14", "Edit4"}};
    for (const auto& c : cases) {
        const Text before = text(c.field);
        dialogs.fileAnswers.push_back(std::nullopt);
        click(c.button);
        EXPECT_EQ(text(c.field), before) << c.button;
        dialogs.fileAnswers.push_back(u"/opt/库/Vantrel.so");
        click(c.button);
        EXPECT_EQ(Utf8(text(c.field)), "/opt/库/Vantrel.so") << c.button;
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}
