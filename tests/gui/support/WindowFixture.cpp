/*
 * Drives one demo window inside a temporary folder, so that tests can read, write and click its
 * controls by name. SetUp points the executable folder, the registry store and the data protection
 * at that folder before Open builds the window, and TearDown destroys the window before it changes
 * those paths again. Names are resolved through Lookup, so touching a control on a page not built
 * yet builds that page. A click returns once the pages are no longer busy, so the controls and the
 * recorded boxes can be checked straight after it.
 */
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <fstream>
#include <sstream>

#include "environment/Installation.h"
#include "platform/DataProtection.h"
#include "platform/ModulePath.h"
#include "platform/Registry.h"
#include "platform/Utf.h"
#include "support/LoopbackSocket.h"
#include "ui/qt/MemoEdit.h"
#include "ui/qt/PageControl.h"
#include "ui/qt/UiText.h"

Text Utf16(const std::string& utf8) { return platform::FromUtf8Lossy(utf8); }
std::string Utf8(TextView text) { return platform::ToUtf8(text); }

// GoogleTest finds this by argument look-up when it prints a Box, so a failed comparison shows the
// kind and the text readably.
void PrintTo(const Box& box, std::ostream* os) {
    *os << (box.kind == Box::Kind::Information ? "information" : "error") << " \"" << Utf8(box.text)
        << "\"";
}
Box Notice(const char* utf8) { return {Box::Kind::Information, Utf16(utf8)}; }
Box Error(const char* utf8) { return {Box::Kind::Error, Utf16(utf8)}; }

void RecordingDialogs::information(const Text& text) {
    boxes.push_back({Box::Kind::Information, text});
}
void RecordingDialogs::error(const Text& text) { boxes.push_back({Box::Kind::Error, text}); }
// Each answer is used once, in the order queued. A queued nullopt cancels just that request and
// leaves the later answers in place. chooseSaveFile draws from the same queue.
std::optional<Text> RecordingDialogs::chooseFile() {
    if (fileAnswers.empty()) return std::nullopt;
    std::optional<Text> answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

void WindowFixture::SetUp() {
    const Text base = Utf16(dir_.path());
    platform::SetExecutableDirectoryForTesting(base + u"/");
    platform::registry::SetStoreDirectoryForTesting(base + u"/registry");
    platform::SetDataProtectionDirectoryForTesting(base + u"/data");
    // Comes after the store is redirected, so the registration lands in this test's own store.
    environment::RegisterAssistant(base + u"/assistant");
}

void WindowFixture::TearDown() {
    // The window goes first, so nothing its destructor does can run against the paths set below.
    // Destroying it sends no close event; a test that needs the save on closing calls Close.
    window_.reset();
    platform::SetExecutableDirectoryForTesting(u"");
    platform::registry::SetStoreDirectoryForTesting(u"");
    platform::SetDataProtectionDirectoryForTesting(u"");
}

// Switches to a store that SetUp did not write to, instead of deleting the entry.
void WindowFixture::Unregister() {
    platform::registry::SetStoreDirectoryForTesting(Utf16(dir_.path()) + u"/empty-registry");
}

TfrmDemo& WindowFixture::Open() {
    // On a second Open in one test the new window is built before the old one is destroyed, and
    // references to the old one dangle from then on.
    window_ = std::make_unique<TfrmDemo>(dialogs);
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return *window_;
}

void WindowFixture::Close() {
    // The close handling needs a live window, so destruction follows it. Afterwards window() must
    // not be used until the next Open.
    window_->close();
    window_.reset();
}

namespace {
// Through the window's own look-up, which builds a page not built yet; findChild for the rest.
QObject* Lookup(TfrmDemo* window, const char* name) {
    if (!window) return nullptr;
    if (QWidget* control = window->control(name)) return control;
    return window->findChild<QObject*>(QString::fromLatin1(name));
}

template <typename W>
W* Find(TfrmDemo* window, const char* name) {
    // A missing name and a control of another type both give null here. The test is marked as
    // failed but runs on, so callers must cope with null.
    W* widget = qobject_cast<W*>(Lookup(window, name));
    if (!widget) ADD_FAILURE() << "no control " << name;
    return widget;
}
}  // namespace

QLineEdit* WindowFixture::edit(const char* name) { return Find<QLineEdit>(window_.get(), name); }
QPlainTextEdit* WindowFixture::memo(const char* name) {
    return Find<QPlainTextEdit>(window_.get(), name);
}
QPlainTextEdit* WindowFixture::richEdit(const char* name) {
    return Find<ui::RichEditBox>(window_.get(), name);
}
QCheckBox* WindowFixture::checkBox(const char* name) {
    return Find<QCheckBox>(window_.get(), name);
}
QPushButton* WindowFixture::button(const char* name) {
    return Find<QPushButton>(window_.get(), name);
}

Text WindowFixture::text(const char* name) {
    QObject* control = Lookup(window_.get(), name);
    if (auto* e = qobject_cast<QLineEdit*>(control)) return ui::ReadText(e);
    if (auto* m = qobject_cast<QPlainTextEdit*>(control)) return ui::ReadText(m);
    ADD_FAILURE() << "no text control " << name;
    return {};
}

void WindowFixture::setText(const char* name, TextView value) {
    QObject* control = Lookup(window_.get(), name);
    if (auto* e = qobject_cast<QLineEdit*>(control)) return ui::WriteText(e, value);
    if (auto* m = qobject_cast<QPlainTextEdit*>(control)) return ui::WriteText(m, value);
    ADD_FAILURE() << "no text control " << name;
}

void WindowFixture::type(const char* name, const char* utf8) {
    QLineEdit* e = edit(name);
    // Takes the edit's parent to be the page itself, so this suits controls placed directly on a
    // page.
    window_->PageControl1->setCurrentWidget(e->parentWidget());
    e->clear();
    QTest::keyClicks(e, QString::fromUtf8(utf8));
}

void WindowFixture::click(const char* name) {
    QPushButton* b = button(name);
    if (!b) return;
    window_->PageControl1->setCurrentWidget(b->parentWidget());
    if (b->isVisible()) {
        QTest::mouseClick(b, Qt::LeftButton);
    } else {
        // click() needs no visible widget, but a disabled button still ignores it.
        b->click();
    }
    // Calls run off the window's thread; the window's own loop hands their results back.
    while (window_->pages().Busy()) QTest::qWait(2);
}

void WindowFixture::expectOneBox(const char* buttonName, const std::optional<Box>& expected,
                                 const char* unchanged, const std::string& errorPrefix) {
    const Text before = text(unchanged);
    click(buttonName);
    // Counts the whole list, so a box left over from an earlier step fails here too.
    ASSERT_EQ(dialogs.boxes.size(), 1u) << ::testing::PrintToString(dialogs.boxes);
    if (expected) {
        EXPECT_EQ(dialogs.boxes[0], *expected);
    } else {
        EXPECT_EQ(dialogs.boxes[0].kind, Box::Kind::Error);
        // A search from position 0 can match at the start alone: for the prefix "ab", "abc" gives
        // 0 and "xab" gives npos.
        EXPECT_EQ(platform::ToUtf8(dialogs.boxes[0].text).rfind(errorPrefix, 0), 0u)
            << platform::ToUtf8(dialogs.boxes[0].text);
    }
    EXPECT_EQ(text(unchanged), before);
    dialogs.boxes.clear();
}

// The index counts hidden tabs as well: the exchange page is 3 although two hidden tabs stand
// before it.
void WindowFixture::clickTab(int page) {
    QTabBar* bar = window_->PageControl1->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
}

Text WindowFixture::configText() const {
    // Binary mode keeps the CR LF pairs as stored. A missing file gives an empty text, not a
    // failure.
    std::ifstream in(dir_.path() + "/config.ini", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return Utf16(all.str());
}

void WindowFixture::writeConfig(const std::string& utf8Lines) {
    // Replaces the whole file. The temporary stream closes at the end of the statement, so a
    // window opened next reads everything.
    std::ofstream(dir_.path() + "/config.ini", std::ios::binary) << utf8Lines;
}

// Static, so one process serves all tests of a suite and its state carries over between them.
// BaseAddress is valid only between the suite's set-up and tear-down.
ServiceProcess* ServiceFixture::service_ = nullptr;

void ServiceFixture::SetUpTestSuite() {
    service_ = new ServiceProcess(REFERENCE_SERVICE_PATH, REFERENCE_LIBRARY_PATH);
}

void ServiceFixture::TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
}

Text ServiceFixture::BaseAddress() { return Utf16(service_->BaseAddress()); }

Text DeadAddress() { return Utf16(loopback::UnusedAddress()); }
