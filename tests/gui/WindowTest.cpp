// The window as a whole: pages and control states, start-up with and without saved settings,
// close, page switches, the region check boxes, the file choosers and the close on SIGTERM.
#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <csignal>
#include <sstream>

#include "environment/KeyProtection.h"
#include "environment/PubStr.h"
#include "support/WindowFixture.h"
#include "ui/qt/CloseOnSignal.h"
#include "ui/qt/PageControl.h"
#include "ui/qt/UiText.h"

using ::testing::HasSubstr;

namespace {

bool IsUpperHex32(const Text& text) {
    return QRegularExpression(QStringLiteral("^[0-9A-F]{32}$"))
        .match(ui::ToQString(text))
        .hasMatch();
}

bool IsDigits(const Text& text) {
    return QRegularExpression(QStringLiteral("^[0-9]+$")).match(ui::ToQString(text)).hasMatch();
}

}  // namespace

class WindowTest : public WindowFixture {};

TEST_F(WindowTest, ShowsFourOfSixPagesWithTheExchangePageInFront) {
    TfrmDemo& w = Open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("模拟业务系统与客户端组件交换DEMO"));
    // The page area keeps its design size; the status bar lies below it. The design size is the
    // smallest the window gets.
    EXPECT_EQ(w.PageControl1->size(), QSize(1056, 607));
    EXPECT_EQ(w.size(), QSize(1056, 607 + pages::DemoForm().statusBarHeight));
    EXPECT_EQ(w.minimumSize(), w.size());
    EXPECT_GT(w.maximumWidth(), w.width());

    struct {
        const char* page;
        const char* caption;
        bool tabShown;
    } pages[] = {
        {"TabSheet2", "调用客户端EXE", false}, {"TabSheet3", "客户端EXE测试", false},
        {"TabSheet4", "调用EXE内部DLL", true}, {"tsprintimg", "模拟EXE交互", true},
        {"TabSheet5", "附属工具", true},       {"TabSheet1", "调用行业DLL", true},
    };
    ASSERT_EQ(w.PageControl1->count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(w.PageControl1->widget(i)->objectName(), QString::fromLatin1(pages[i].page));
        EXPECT_EQ(w.PageControl1->tabText(i), QString::fromUtf8(pages[i].caption)) << i;
        EXPECT_EQ(w.PageControl1->isTabVisible(i), pages[i].tabShown) << pages[i].page;
    }
    EXPECT_EQ(w.PageControl1->currentWidget()->objectName(), QStringLiteral("tsprintimg"));
}

TEST_F(WindowTest, AGrownWindowGrowsItsBoxesAndKeepsButtonsAsTheyAre) {
    TfrmDemo& w = Open();
    const QSize memoSize = memo("mmoInit")->size();
    const QSize editSize = edit("edtExeIp")->size();
    const QSize buttonSize = button("btn3")->size();
    w.resize(w.width() + 400, w.height() + 300);
    QTest::qWait(20);
    EXPECT_EQ(w.PageControl1->size(), QSize(1056 + 400, 607 + 300));
    EXPECT_GT(memo("mmoInit")->width(), memoSize.width());
    EXPECT_GT(memo("mmoInit")->height(), memoSize.height());
    EXPECT_GT(edit("edtExeIp")->width(), editSize.width());
    EXPECT_EQ(edit("edtExeIp")->height(), editSize.height());
    EXPECT_EQ(button("btn3")->size(), buttonSize);
    // The status bar and its button follow the bottom edge.
    EXPECT_EQ(w.control("StatusBar1")->geometry().bottom(), w.height() - 1);
    EXPECT_EQ(w.control("btnCancel")->geometry().right(), w.width() - 5);
}

TEST_F(WindowTest, ControlsStartWithTheirStates) {
    Open();
    struct {
        const char* edit;
        bool masked, enabled, readOnly;
    } edits[] = {
        {"edtappkeyp", true, true, false},   {"edtKey", true, true, false},
        {"edtAppKey", true, true, false},    {"edtdeptp", false, false, false},
        {"edtregionp", false, false, false}, {"edtDept", false, false, false},
        {"edtRgn", false, false, false},     {"edtType", false, true, true},
        {"edtExeIp", false, true, false},
    };
    for (const auto& c : edits) {
        QLineEdit* e = edit(c.edit);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->echoMode() == QLineEdit::Password, c.masked) << c.edit;
        EXPECT_EQ(e->isEnabled(), c.enabled) << c.edit;
        EXPECT_EQ(e->isReadOnly(), c.readOnly) << c.edit;
    }
    EXPECT_TRUE(button("btn4")->isHidden());
    EXPECT_TRUE(button("btn2")->isHidden());
    EXPECT_EQ(edit("Edit2")->placeholderText(), QStringLiteral("http://127.0.0.1:13526"));
    // A pasted text longer than Qt's default cap stays whole.
    setText("edturlp", Text(100000, u'x'));
    EXPECT_EQ(text("edturlp").size(), 100000u);
}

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
    type("edtappkeyp", "secret");
    setText("edtTypep", u"");
    setText("edtverp", u"1.1");
    checkBox("chk1")->setChecked(true);
    type("edtdeptp", "D1");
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

TEST_F(WindowTest, OnlyTheUserBringingTheToolsPageToFrontReloadsSettings) {
    writeConfig("[InitParams]\r\nAppID=stored\r\n");
    TfrmDemo& w = Open();
    EXPECT_EQ(Utf8(text("edtappidp")), "stored");
    setText("edtappidp", u"typed");
    setText("edtNoisep", u"kept");

    // Another page, and the tools page set from code, change nothing.
    clickTab(pages::kInternalPage);
    ASSERT_EQ(w.PageControl1->currentIndex(), pages::kInternalPage);
    w.PageControl1->setCurrentIndex(pages::kToolsPage);
    clickTab(pages::kIndustryPage);
    EXPECT_EQ(Utf8(text("edtappidp")), "typed");
    EXPECT_EQ(Utf8(text("edtNoisep")), "kept");

    clickTab(pages::kToolsPage);
    ASSERT_EQ(w.PageControl1->currentIndex(), pages::kToolsPage);
    EXPECT_EQ(Utf8(text("edtappidp")), "stored");
    EXPECT_TRUE(IsDigits(text("edtNoisep"))) << Utf8(text("edtNoisep"));
    // An empty stored value leaves the field as typed.
    EXPECT_EQ(Utf8(text("edtverp")), "1.0");
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(WindowTest, KeyboardPageSwitchRunsThePageChangeToo) {
    writeConfig("[InitParams]\r\nAppID=stored\r\n");
    TfrmDemo& w = Open();
    setText("edtappidp", u"typed");
    // Exchange page (3) -> next shown tab is the tools page (4).
    QTest::keyClick(w.PageControl1->tabBar(), Qt::Key_Right);
    ASSERT_EQ(w.PageControl1->currentIndex(), pages::kToolsPage);
    EXPECT_EQ(Utf8(text("edtappidp")), "stored");
    // The keyboard never reaches the hidden pages.
    for (int i = 0; i < 4; ++i) QTest::keyClick(w.PageControl1->tabBar(), Qt::Key_Left);
    EXPECT_EQ(w.PageControl1->currentIndex(), pages::kInternalPage);
}

TEST_F(WindowTest, RegionCheckBoxesEnableTheirFieldsAndKeepTheText) {
    Open();
    struct {
        const char* box;
        const char* fields[2];
    } cases[] = {{"chk1", {"edtdeptp", "edtregionp"}}, {"CheckBox1", {"edtDept", "edtRgn"}}};
    for (const auto& c : cases) {
        window().PageControl1->setCurrentWidget(checkBox(c.box)->parentWidget());
        QTest::mouseClick(checkBox(c.box), Qt::LeftButton, {}, QPoint(5, 10));
        ASSERT_TRUE(checkBox(c.box)->isChecked()) << c.box;
        for (const char* f : c.fields) {
            EXPECT_TRUE(edit(f)->isEnabled()) << f;
            type(f, "typed");
        }
        QTest::mouseClick(checkBox(c.box), Qt::LeftButton, {}, QPoint(5, 10));
        for (const char* f : c.fields) {
            EXPECT_FALSE(edit(f)->isEnabled()) << f;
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

TEST_F(WindowTest, TerminationSignalClosesTheWindowTheNormalWay) {
    TfrmDemo& w = Open();
    ui::CloseOnTerminationSignals(&w);
    setText("edtappidp", u"by-signal");
    std::raise(SIGTERM);
    for (int i = 0; i < 100 && w.isVisible(); ++i) QTest::qWait(50);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(Utf8(environment::ReadIniValue(u"InitParams", u"AppID")), "by-signal");
}
