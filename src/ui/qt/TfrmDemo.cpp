// The window built from the form description: one widget per control, placed by the form, and
// every signal handed to the pages.
#include "ui/qt/TfrmDemo.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <filesystem>
#include <limits>

#include "pages/Form.h"
#include "platform/ModulePath.h"
#include "platform/Utf.h"
#include "ui/qt/FieldEdit.h"
#include "ui/qt/MemoEdit.h"
#include "ui/qt/PageControl.h"
#include "ui/qt/QtView.h"
#include "ui/qt/UiText.h"

namespace {

// The reference library beside the bench's build (build/bin/qmbench, build/reference/Vantrel.so):
// on this system the form's Windows path names nothing.
Text ReferenceLibraryPath() {
    // Tries the folders in order and returns the first regular file found. An empty result tells
    // the caller to keep the form's own path.
    const std::string beside = platform::ToUtf8(platform::ExecutableDirectory());
    // Beside the bench, in the build folder, and where an install puts it.
    for (const char* relative :
         {"Vantrel.so", "../reference/Vantrel.so", "../lib/qmbench/Vantrel.so"}) {
        // With an error code, a missing or unreadable folder counts as not found instead of
        // throwing while the window is being built.
        std::error_code ignored;
        const std::filesystem::path candidate = std::filesystem::path(beside) / relative;
        if (std::filesystem::is_regular_file(candidate, ignored)) {
            // Resolves the dots, so build/bin/../reference/Vantrel.so shows in the field as
            // build/reference/Vantrel.so.
            return platform::FromUtf8Lossy(
                std::filesystem::weakly_canonical(candidate, ignored).string());
        }
    }
    return {};
}

QFont FormFont(const QFont& base, const pages::Form& form) {
    // The form's face where the system has it; elsewhere the default face at that size (asking for
    // a missing face would make every control search for a substitute).
    QFont font(ui::ToQString(form.fontFace));
    font.setPointSize(form.fontPoints);
    // QFontInfo names the font the system really uses; a different family there means the form's
    // face was substituted.
    if (QFontInfo(font).family() == font.family()) return font;
    QFont fallback = base;
    fallback.setPointSize(form.fontPoints);
    return fallback;
}

// Looked up once: asking the font database for every memo would cost start-up dearly.
const QFont& FixedPitchFont() {
    // Initialised at the first call rather than at program start, because the font database needs
    // the application object to exist.
    static const QFont font = [] {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSize(9);
        return f;
    }();
    return font;
}

}  // namespace

// The order matters: the view works on the widgets, the pages on the view, and the connected
// handlers dereference pages_. FormCreate runs last, so what it changes already reaches the
// handlers, and its writes to pages not built yet are kept for later.
TfrmDemo::TfrmDemo(ui::Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), dialogs_(dialogs) {
    BuildWindow();
    view_ = std::make_unique<ui::QtView>(*this, dialogs_);
    pages_ = std::make_unique<pages::DemoPages>(*view_);
    pages_->closeWindow = [this] { close(); };
    ConnectHandlers();
    pages_->FormCreate();
}

TfrmDemo::~TfrmDemo() {
    // The pages may still hand work to the widgets while a call ends; the widgets outlive them.
    pages_.reset();
    // The pages were made over this view, so it goes only after them.
    view_.reset();
}

// Looks among the built controls first, then builds the page the name belongs to and looks again.
// A window-level control is built with the window, so one missing from controls_ has no page to
// build and gives null.
QWidget* TfrmDemo::control(std::string_view name) const {
    auto it = controls_.find(name);
    if (it != controls_.end()) return it->second;
    auto page = pageOf_.find(name);
    if (page == pageOf_.end() || page->second == pages::kWindowLevel) return nullptr;
    // Building a page is not a change the caller can see: the control was there all along.
    const_cast<TfrmDemo*>(this)->BuildPage(page->second);
    it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second;
}

// True only for a control the form puts on a page and that has no widget yet. Unknown names give
// false, so the caller's own lookup deals with them.
bool TfrmDemo::Deferrable(std::string_view name) const {
    if (controls_.count(name)) return false;
    auto page = pageOf_.find(name);
    return page != pageOf_.end() && page->second != pages::kWindowLevel;
}

bool TfrmDemo::DeferText(std::string_view name, TextView text) {
    if (!Deferrable(name)) return false;
    // A later write replaces an earlier one, so only the last text is written when the page is
    // built. The text is copied because the caller's view of it may be gone by then.
    deferredTexts_.insert_or_assign(std::string(name), Text(text));
    return true;
}

bool TfrmDemo::DeferChecked(std::string_view name, bool checked) {
    if (!Deferrable(name)) return false;
    deferredChecks_.insert_or_assign(std::string(name), checked);
    return true;
}

void TfrmDemo::BuildAllPages() {
    for (int i = 0; i < static_cast<int>(pageWidgets_.size()); ++i) BuildPage(i);
}

// Runs once per page, whether the page is shown, one of its controls is looked up, or the idle
// build reaches it. An index outside the form's pages throws from at().
void TfrmDemo::BuildPage(int page) {
    if (pageBuilt_.at(page)) return;
    // Marked before any control is made, so a nested request for the same page returns at once
    // instead of making its widgets twice.
    pageBuilt_[page] = true;
    const pages::Form& form = pages::DemoForm();
    // PlaceControls skips controls that do not exist yet, so a page built after a resize has to
    // catch up here. In a window 200 pixels wider than the form, addedWidth is 200 and each new
    // control is moved from its design place at once.
    const int addedWidth = width() - form.clientWidth();
    const int addedHeight = height() - form.clientHeight();
    const bool shown = pageWidgets_[page]->isVisible();
    for (const pages::Control& c : form.controls) {
        if (c.page != page) continue;
        BuildControl(c);
        QWidget* widget = controls_.at(c.name);
        if (addedWidth != 0 || addedHeight != 0) {
            const pages::Rect at = pages::PlaceAt(c, addedWidth, addedHeight);
            widget->setGeometry(at.left, at.top, at.width, at.height);
        }
        // A child made after its parent was shown stays hidden until it is shown itself.
        if (shown && c.visible) widget->show();
        // While the window itself is being built there are no pages to call; ConnectHandlers
        // connects those controls afterwards. Either way a control is connected once.
        if (handlersConnected_) ConnectControl(c);
    }
}

void TfrmDemo::BuildNextPageLater() {
    // One page per turn of the event loop, so the window answers between them.
    QTimer::singleShot(0, this, [this] {
        // Scans from the first page each time, since a lookup or a tab change may have built some
        // in between. When no page is left, nothing is scheduled and the chain ends.
        for (int i = 0; i < static_cast<int>(pageBuilt_.size()); ++i) {
            if (!pageBuilt_[i]) {
                BuildPage(i);
                BuildNextPageLater();
                return;
            }
        }
    });
}

void TfrmDemo::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window can get several show events, for instance when hidden and shown again; one chain of
    // idle builds is enough.
    if (idleBuildStarted_) return;
    idleBuildStarted_ = true;
    BuildNextPageLater();
}

void TfrmDemo::BuildWindow() {
    const pages::Form& form = pages::DemoForm();
    setObjectName(QString::fromStdString(form.name));
    setWindowTitle(ui::ToQString(form.caption));
    setFont(FormFont(font(), form));
    // The window cannot be made smaller than the design, so the added width and height given to
    // PlaceAt do not go negative.
    setMinimumSize(form.clientWidth(), form.clientHeight());
    resize(form.clientWidth(), form.clientHeight());

    PageControl1 = new ui::PageControl(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(0, 0, form.pageAreaWidth, form.pageAreaHeight);
    for (const pages::Page& page : form.pages) {
        auto* widget = new QWidget(PageControl1);
        widget->setObjectName(QString::fromStdString(page.name));
        PageControl1->addTab(widget, ui::ToQString(page.caption));
        // Pushed in the order the tabs are added, so one index serves the tab, pageWidgets_,
        // pageBuilt_ and a control's page number.
        pageWidgets_.push_back(widget);
        controls_.emplace(page.name, widget);
    }
    for (int i = 0; i < static_cast<int>(form.pages.size()); ++i) {
        // A hidden tab keeps its index, so the numbering of the pages after it still holds.
        if (!form.pages[i].tabVisible) PageControl1->setTabVisible(i, false);
    }
    // Must be sized before the first BuildPage, which checks its entry.
    pageBuilt_.assign(form.pages.size(), false);
    for (const pages::Control& c : form.controls) {
        // Recorded for every control, built or not: this is how control() and Deferrable know
        // which page a missing widget belongs to.
        pageOf_.emplace(c.name, c.page);
        if (c.page == pages::kWindowLevel) BuildControl(c);
    }
    // Only the page shown first is built now: the window appears sooner.
    BuildPage(form.activePage);
    PageControl1->setCurrentIndex(form.activePage);
    // PageControl connected its own slot to this signal earlier, so PageChanged can run before the
    // page is built here; a control it asks for is then built by control().
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0) BuildPage(index);
    });

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

// Makes the widget for the control's kind, then applies what is common to all kinds: kept values,
// font, place and state. It does not connect signals; ConnectControl does that afterwards.
void TfrmDemo::BuildControl(const pages::Control& c) {
    QWidget* parent = c.page == pages::kWindowLevel ? this : pageWidgets_.at(c.page);
    QWidget* widget = nullptr;
    switch (c.kind) {
        case pages::Kind::Label: {
            auto* label = new QLabel(ui::ToQString(c.text), parent);
            // A label may overlap its neighbours; clicks pass through it to what lies beneath.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            label->setAlignment((c.alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
            widget = label;
            break;
        }
        case pages::Kind::Edit: {
            auto* edit = new ui::FieldEdit(parent);
            // A user may paste any length; Qt's default cap of 32767 would cut it silently.
            edit->setMaxLength(std::numeric_limits<int>::max());
            if (c.masked) edit->setDesignEchoMode(QLineEdit::Password);
            if (!c.hint.empty()) edit->setPlaceholderText(ui::ToQString(c.hint));
            edit->setReadOnly(c.readOnly);
            Text text = c.text;
            // Only a path ending in exactly this, backslash and case included, is swapped for the
            // library found beside the bench. If none is found, the form's text stays.
            if (text.ends_with(u"\\Vantrel.dll")) {
                if (Text reference = ReferenceLibraryPath(); !reference.empty()) text = reference;
            }
            if (!text.empty()) ui::WriteText(edit, text);
            widget = edit;
            break;
        }
        case pages::Kind::Memo: {
            auto* memo = new ui::MemoEdit(parent);
            const auto bars = c.scrollBars ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
            memo->setVerticalScrollBarPolicy(bars);
            // With scroll bars wanted, the horizontal one keeps Qt's default and appears only when
            // needed, while the vertical one is always there.
            if (!c.scrollBars) memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            if (c.flatBorder) memo->setFrameStyle(QFrame::Box | QFrame::Plain);
            if (c.fixedPitch) memo->setFont(FixedPitchFont());
            if (!c.text.empty()) ui::WriteText(memo, c.text);
            widget = memo;
            break;
        }
        case pages::Kind::RichEdit: {
            auto* edit = new ui::RichEditBox(parent);
            edit->setLineWrapMode(QPlainTextEdit::NoWrap);
            edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            if (c.fixedPitch) edit->setFont(FixedPitchFont());
            widget = edit;
            break;
        }
        case pages::Kind::Button: {
            auto* button = new QPushButton(ui::ToQString(c.text), parent);
            button->setAutoDefault(false);
            widget = button;
            break;
        }
        case pages::Kind::CheckBox:
            widget = new QCheckBox(ui::ToQString(c.text), parent);
            break;
        case pages::Kind::StatusBar: {
            auto* bar = new QLabel(parent);
            bar->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            bar->setContentsMargins(4, 0, 4, 0);
            widget = bar;
            break;
        }
        case pages::Kind::List: {
            auto* list = new QListWidget(parent);
            // Lets the list take one row's size for all rows instead of measuring each, which
            // matters for long lists.
            list->setUniformItemSizes(true);
            widget = list;
            break;
        }
    }
    // A text set before the page existed replaces the form's initial text written above. The entry
    // is erased because later writes go straight to the widget.
    if (auto deferred = deferredTexts_.find(c.name); deferred != deferredTexts_.end()) {
        ui::WriteWidgetText(widget, deferred->second);
        deferredTexts_.erase(deferred);
    }
    if (auto deferred = deferredChecks_.find(c.name); deferred != deferredChecks_.end()) {
        if (auto* box = qobject_cast<QCheckBox*>(widget)) box->setChecked(deferred->second);
        deferredChecks_.erase(deferred);
    }
    widget->setObjectName(QString::fromStdString(c.name));
    if (!c.fontFace.empty() || c.fontPixels > 0) {
        // Starts from the font the widget already has, so a control that names only a face keeps
        // its size, and one that gives only a pixel size keeps its face.
        QFont font = widget->font();
        if (!c.fontFace.empty()) {
            // The face the form names, then its English name and the Linux face for Chinese text.
            font.setFamilies({ui::ToQString(c.fontFace), QStringLiteral("Microsoft YaHei"),
                              QStringLiteral("WenQuanYi Micro Hei")});
        }
        if (c.fontPixels > 0) font.setPixelSize(c.fontPixels);
        widget->setFont(font);
    }
    const pages::Rect at = c.place;
    // This is the design place; if the window has grown since, BuildPage moves the widget right
    // after.
    widget->setGeometry(at.left, at.top, at.width, at.height);
    widget->setEnabled(c.enabled);
    // Hiding it explicitly keeps it hidden when its page is shown; otherwise Qt would show it
    // along with its parent.
    if (!c.visible) widget->setVisible(false);
    // From here on control() finds the widget and Deferrable answers false, so writes are no
    // longer kept back.
    controls_.emplace(c.name, widget);
}

// The casts rely on BuildControl making exactly these classes for these kinds. Call it once per
// control, as a second connection would run the handler twice for one click.
void TfrmDemo::ConnectControl(const pages::Control& c) {
    QWidget* widget = controls_.at(c.name);
    // The handlers capture their own copy of the name, as they run long after this call.
    const std::string name = c.name;
    if (c.kind == pages::Kind::Button) {
        connect(static_cast<QPushButton*>(widget), &QPushButton::clicked, this,
                [this, name] { pages_->Click(name); });
    } else if (c.kind == pages::Kind::List) {
        connect(static_cast<QListWidget*>(widget), &QListWidget::currentRowChanged, this,
                [this, name] { pages_->Selected(name); });
    } else if (c.kind == pages::Kind::CheckBox) {
        // toggled, not clicked: a state set from code keeps the fields in step too.
        connect(static_cast<QCheckBox*>(widget), &QCheckBox::toggled, this,
                [this, name] { pages_->Toggled(name); });
    }
}

void TfrmDemo::ConnectHandlers() {
    // The controls built so far; a page built later connects its own.
    handlersConnected_ = true;
    for (const pages::Control& c : pages::DemoForm().controls) {
        // Controls of pages not built yet have no widget to connect.
        if (controls_.count(c.name)) ConnectControl(c);
    }
    connect(PageControl1, &ui::PageControl::userChangedPage, this,
            [this] { pages_->PageChanged(); });
    // A shortcut of the window, so Escape reaches Cancel whichever of its controls has the focus.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { pages_->Cancel(); });
    ticker_ = new QTimer(this);
    connect(ticker_, &QTimer::timeout, this, [this] { pages_->Tick(); });
    // Tick runs about once a second on the window's thread; a handler that blocks the event loop
    // delays it.
    ticker_->start(1000);
}

// Works from the design places and the total growth, never from the current geometry, so repeated
// resizing does not add up. Going from 200 extra pixels to 100 places every control as if the
// window had grown by 100 at once.
void TfrmDemo::PlaceControls() {
    const pages::Form& form = pages::DemoForm();
    const int addedWidth = width() - form.clientWidth();
    const int addedHeight = height() - form.clientHeight();
    // Leaves a strip as high as the status bar free at the bottom.
    PageControl1->setGeometry(0, 0, width(), height() - form.statusBarHeight);
    for (const pages::Control& c : form.controls) {
        auto it = controls_.find(c.name);
        if (it == controls_.end()) continue;  // placed when its page is built
        const pages::Rect at = pages::PlaceAt(c, addedWidth, addedHeight);
        it->second->setGeometry(at.left, at.top, at.width, at.height);
    }
}

void TfrmDemo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceControls();
}

void TfrmDemo::closeEvent(QCloseEvent* event) {
    // The pages decide. Their own closeWindow calls close(), which also ends up here, so
    // CloseRequested is asked then too; a refusal leaves the window open.
    if (pages_->CloseRequested()) {
        event->accept();
    } else {
        event->ignore();
    }
}
