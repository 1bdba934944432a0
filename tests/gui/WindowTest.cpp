// The window as Qt shows it: pages and tabs, widget states, keyboard page switches and the close
// on SIGTERM.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <algorithm>
#include <csignal>

#include "environment/PubStr.h"
#include "support/WindowFixture.h"
#include "pages/Form.h"
#include "ui/qt/FieldEdit.h"
#include "ui/qt/CloseOnSignal.h"
#include "ui/qt/PageControl.h"
#include "ui/qt/TfrmDemo.h"
#include "ui/qt/UiText.h"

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
        {"TabSheet6", "通信记录", true},
    };
    ASSERT_EQ(w.PageControl1->count(), static_cast<int>(std::size(pages)));
    for (int i = 0; i < static_cast<int>(std::size(pages)); ++i) {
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

TEST_F(WindowTest, TerminationSignalClosesTheWindowTheNormalWay) {
    TfrmDemo& w = Open();
    ui::CloseOnTerminationSignals(&w);
    setText("edtappidp", u"by-signal");
    std::raise(SIGTERM);
    for (int i = 0; i < 100 && w.isVisible(); ++i) QTest::qWait(50);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(Utf8(environment::ReadIniValue(u"InitParams", u"AppID")), "by-signal");
}

// Only the page shown first is built with the window; the others are built when first touched.
// Such a page must still hold what start-up wrote into it, follow the window's size and run its
// handlers.
TEST_F(WindowTest, APageBuiltLaterHasItsStartTextsItsPlaceAndItsHandlers) {
    writeConfig("[InitParams]\r\nAppID=stored\r\n[Bench]\r\nIsolateLibraries=1\r\n");
    TfrmDemo w(dialogs);
    w.resize(w.width() + 200, w.height() + 100);
    auto* isolate = qobject_cast<QCheckBox*>(w.control("chkIsolateIndustry"));
    ASSERT_TRUE(isolate);
    EXPECT_TRUE(isolate->isChecked());
    auto* appid = qobject_cast<QLineEdit*>(w.control("edtappid"));
    ASSERT_TRUE(appid);
    EXPECT_EQ(ui::ReadText(appid), u"stored");
    const pages::Form& form = pages::DemoForm();
    const auto placed = std::find_if(form.controls.begin(), form.controls.end(),
                                     [](const pages::Control& c) { return c.name == "edtappid"; });
    const pages::Rect grown = pages::PlaceAt(*placed, 200, 100);
    EXPECT_EQ(appid->geometry(), QRect(grown.left, grown.top, grown.width, grown.height));
    auto* source = qobject_cast<QPlainTextEdit*>(w.control("RichEdit1"));
    ASSERT_TRUE(source);
    ui::WriteText(source, u"abc");
    qobject_cast<QPushButton*>(w.control("Button22"))->click();
    EXPECT_EQ(ui::ReadText(qobject_cast<QPlainTextEdit*>(w.control("RichEdit2"))),
              u"900150983CD24FB0D6963F7D28E17F72");
}

// A call turns its button off, and Qt hands the focus of a control turned off to the next one.
// Once the call ends the focus is back on the button, so the next Space or Enter is the button's,
// not a check box's toggle or a key typed into a memo; unless the user put the focus elsewhere
// meanwhile.
TEST_F(WindowTest, TheFocusComesBackToTheButtonOfAFinishedCall) {
    struct {
        const char* button;
        const char* field;  // filled before the click
        Text value;
        const char* elsewhere;  // a field of the same page
    } cases[] = {
        {"btn3", "edtExeIp", DeadAddress(), "edt2"},  // a transport error
        {"btn5", "edtExeIp", DeadAddress(), "edt2"},
        {"Button1", "Memo1", u"", "Edit7"},  // the library's own check fails
    };
    for (const auto& c : cases) {
        TfrmDemo& w = Open();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        setText(c.field, c.value);
        setText("mmodatamp", u"{\"a\":1}");
        click(c.button);
        EXPECT_EQ(dialogs.boxes.size(), 1u) << c.button;
        dialogs.boxes.clear();
        EXPECT_EQ(QApplication::focusWidget(), button(c.button)) << c.button;
        // The keys the user sends next go to the button: nothing toggles, nothing is typed.
        const bool preview = checkBox("chk2")->isChecked();
        const Text data = text("Memo11");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        while (w.pages().Busy()) QTest::qWait(2);
        dialogs.boxes.clear();
        EXPECT_EQ(checkBox("chk2")->isChecked(), preview) << c.button;
        EXPECT_EQ(text("Memo11"), data) << c.button;

        // The user clicks into a field while the call runs: the focus stays there.
        QTest::mouseClick(button(c.button), Qt::LeftButton);
        ASSERT_TRUE(w.pages().Busy()) << c.button;
        edit(c.elsewhere)->setFocus();
        while (w.pages().Busy()) QTest::qWait(2);
        dialogs.boxes.clear();
        EXPECT_EQ(QApplication::focusWidget(), edit(c.elsewhere)) << c.button;
    }
}

// A field is one line, as its settings entry is: a pasted text keeps what comes before its first
// line break (as the Windows edit control does), so the close can save it.
TEST_F(WindowTest, APasteIntoAFieldKeepsItsFirstLine) {
    Open();
    struct {
        const char* what;
        QString clipboard;
        QString expected;  // pasted between "ab" and "cd", the caret between them
    } cases[] = {
        {"LF", QStringLiteral("1.0\n2"), QStringLiteral("ab1.0cd")},
        {"CR LF", QStringLiteral("x\r\ny\r\n"), QStringLiteral("abxcd")},
        {"a break first", QStringLiteral("\nrest"), QStringLiteral("abcd")},
        {"one line", QStringLiteral("\u4E2D\u6587"), QStringLiteral("ab\u4E2D\u6587cd")},
    };
    QLineEdit* e = edit("edtverp");
    window().PageControl1->setCurrentWidget(e->parentWidget());
    e->setFocus();
    for (const auto& c : cases) {
        e->setText(QStringLiteral("abcd"));
        e->setCursorPosition(2);
        QApplication::clipboard()->setText(c.clipboard);
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(e->text() == c.expected) << c.what << ": " << e->text().toStdString();
        EXPECT_EQ(e->cursorPosition(), c.expected.size() - 2) << c.what;
    }
    QApplication::clipboard()->setText(QStringLiteral("2.5\n"));
    e->clear();
    QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
    Close();
    EXPECT_EQ(environment::ReadIniValue(u"InitParams", u"Version"), u"2.5");
}

// A field holding a pasted text of some MiB keeps it whole, but what Qt lays out (on every change
// and every blink of the caret) stays short, so the window keeps answering. Keys, copy and a
// shorter text later work as in any field.
TEST_F(WindowTest, AFieldTakesATextOfSomeMebibytesWholeWithoutLayingItOut) {
    Open();
    QString pasted;
    for (int i = 0; pasted.size() < 3 * 1024 * 1024; ++i) {
        pasted += QStringLiteral("{\"k%1\":\"中文abc\"},").arg(i);
    }
    struct {
        const char* field;
        bool masked;
        bool byKeys;  // Ctrl+V into the field, else written by a handler
    } cases[] = {{"edt2", false, true}, {"edtappkeyp", true, true}, {"Edit7", false, false}};
    for (const auto& c : cases) {
        QLineEdit* e = edit(c.field);
        window().PageControl1->setCurrentWidget(e->parentWidget());
        e->setFocus();
        if (c.byKeys) {
            e->clear();
            QApplication::clipboard()->setText(pasted);
            QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        } else {
            setText(c.field, ui::FromQString(pasted));
            e->end(false);
        }
        QTest::keyClicks(e, QStringLiteral("Z"));
        // The arrows move the caret as in any field.
        QTest::keyClick(e, Qt::Key_Left);
        EXPECT_EQ(e->cursorPosition(), pasted.size()) << c.field;
        QTest::keyClick(e, Qt::Key_Left, Qt::ShiftModifier);
        EXPECT_EQ(e->selectedText().size(), 1) << c.field;
        QTest::keyClick(e, Qt::Key_Right);
        QTest::keyClick(e, Qt::Key_Right);
        EXPECT_EQ(e->cursorPosition(), pasted.size() + 1) << c.field;
        EXPECT_EQ(e->text().size(), pasted.size() + 1) << c.field;
        EXPECT_TRUE(e->text() == pasted + QStringLiteral("Z")) << c.field;
        EXPECT_LT(e->displayText().size(), 32 * 1024) << c.field;
        // The word keys act as in a field holding only the text's last characters (a masked
        // field has no words: they go to its ends).
        const QString whole = e->text();
        const QString tail = whole.right(40);
        const QString head = whole.left(whole.size() - tail.size());
        struct {
            const char* what;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int back;  // the caret's distance from the end
        } wordKeys[] = {
            {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier, 0},
            {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier, 20},
            {"Ctrl+Shift+Left", Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, 0},
            {"Ctrl+Shift+Right", Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, 20},
            {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier, 0},
            {"Ctrl+Delete", Qt::Key_Delete, Qt::ControlModifier, 20}};
        for (const auto& k : wordKeys) {
            QLineEdit shortField;
            shortField.setEchoMode(c.masked ? QLineEdit::Password : QLineEdit::Normal);
            shortField.setText(tail);
            shortField.setCursorPosition(tail.size() - k.back);
            QTest::keyClick(&shortField, k.key, k.modifiers);
            e->setCursorPosition(whole.size() - k.back);
            QTest::keyClick(e, k.key, k.modifiers);
            const int at = shortField.cursorPosition();
            EXPECT_EQ(e->cursorPosition(), at == 0 ? 0 : head.size() + at) << c.field << ' ' << k.what;
            const QString selected = shortField.selectedText();
            EXPECT_TRUE(e->selectedText() == (selected == tail ? whole : selected))
                << c.field << ' ' << k.what;
            // A deletion that reached the short field's start reaches the whole text's start.
            const QString left = shortField.text();
            EXPECT_TRUE(e->text() == (at == 0 && left != tail ? left : head + left))
                << c.field << ' ' << k.what;
            if (e->text() != whole) {
                static_cast<ui::FieldEdit*>(e)->PrepareFor(whole.size());
                e->setText(whole);
            }
        }
        e->end(false);
        e->grab();  // painted without trouble
        if (!c.masked) {
            e->selectAll();
            QTest::keyClick(e, Qt::Key_C, Qt::ControlModifier);
            EXPECT_TRUE(QApplication::clipboard()->text() == pasted + QStringLiteral("Z"))
                << c.field;
        }
        // A short text again shows as the form says.
        e->selectAll();
        QTest::keyClicks(e, QStringLiteral("ab"));
        EXPECT_EQ(e->text(), QStringLiteral("ab")) << c.field;
        EXPECT_EQ(e->echoMode(), c.masked ? QLineEdit::Password : QLineEdit::Normal) << c.field;
    }
}
