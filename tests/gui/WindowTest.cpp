// The window as Qt shows it: pages and tabs, widget states, keyboard page switches and the close
// on SIGTERM.
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <csignal>

#include "environment/PubStr.h"
#include "support/WindowFixture.h"
#include "ui/CloseOnSignal.h"
#include "ui/PageControl.h"

class WindowTest : public WindowFixture {};

TEST_F(WindowTest, ShowsFourOfSixPagesWithTheExchangePageInFront) {
    TfrmDemo& w = Open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("模拟业务系统与客户端组件交换DEMO"));
    EXPECT_EQ(w.size(), QSize(1056, 607));
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(w.minimumSize(), w.maximumSize());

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

TEST_F(WindowTest, KeyboardPageSwitchRunsThePageChangeToo) {
    writeConfig("[InitParams]\r\nAppID=stored\r\n");
    TfrmDemo& w = Open();
    setText("edtappidp", u"typed");
    // Exchange page (3) -> next shown tab is the tools page (4).
    QTest::keyClick(w.PageControl1->tabBar(), Qt::Key_Right);
    ASSERT_EQ(w.PageControl1->currentIndex(), TfrmDemo::kToolsPage);
    EXPECT_EQ(Utf8(text("edtappidp")), "stored");
    // The keyboard never reaches the hidden pages.
    for (int i = 0; i < 4; ++i) QTest::keyClick(w.PageControl1->tabBar(), Qt::Key_Left);
    EXPECT_EQ(w.PageControl1->currentIndex(), TfrmDemo::kInternalPage);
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
