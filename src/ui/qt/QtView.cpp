/*
 * Gives the pages access to the form's widgets by control name, casting each widget to the Qt
 * class a call needs. Lookups go through widget(), which may build the control's page on the way,
 * while text and check writes are first offered to the window, which keeps them for a page not
 * built yet. Between calls it remembers only the wait cursor's state and the control whose focus
 * is to come back.
 */
#include "ui/qt/QtView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <stdexcept>
#include <string>

#include "ui/qt/Dialogs.h"
#include "ui/qt/PageControl.h"
#include "ui/qt/TfrmDemo.h"
#include "ui/qt/UiText.h"

namespace ui {

// An unknown name throws instead of returning null, so callers use the result unchecked.
QWidget* QtView::widget(std::string_view control) {
    QWidget* w = window_.control(control);
    if (!w) throw std::logic_error("the form has no control " + std::string(control));
    return w;
}

// Reading builds the page if needed, and building writes any kept text, so a read after a deferred
// SetText sees that text. A check box or button gives its caption; a list gives empty text.
Text QtView::GetText(std::string_view control) {
    QWidget* w = widget(control);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return ReadText(e);
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return ReadText(m);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return FromQString(b->text());
    if (auto* l = qobject_cast<QLabel*>(w)) return FromQString(l->text());
    return {};
}

void QtView::SetText(std::string_view control, TextView text) {
    // A page not built yet takes the text when it is built: start-up writes into several.
    if (window_.DeferText(control, text)) return;
    WriteWidgetText(widget(control), text);
}

bool QtView::Checked(std::string_view control) {
    auto* box = qobject_cast<QCheckBox*>(widget(control));
    return box && box->isChecked();
}

void QtView::SetChecked(std::string_view control, bool checked) {
    if (window_.DeferChecked(control, checked)) return;
    if (auto* box = qobject_cast<QCheckBox*>(widget(control))) box->setChecked(checked);
}

bool QtView::Enabled(std::string_view control) { return widget(control)->isEnabled(); }

void QtView::SetEnabled(std::string_view control, bool enabled) {
    QWidget* w = widget(control);
    QWidget* window = w->window();
    if (!enabled && window->focusWidget() == w) {
        // Qt hands the focus of a control turned off to the next one, a field or check box that
        // would then take the keys meant for the button (a Space toggling a box, text typed into a
        // memo).
        w->setEnabled(false);
        // Read only after the disabling, since that is what moves the focus.
        parked_ = w;
        parkedAt_ = window->focusWidget();
        return;
    }
    w->setEnabled(enabled);
    if (enabled && parked_ == w) {
        // The focus returns only if it is still where Qt put it; if the user has clicked into
        // another field since, it stays there.
        if (window->focusWidget() == parkedAt_) w->setFocus(Qt::OtherFocusReason);
        parked_ = nullptr;
        parkedAt_ = nullptr;
    }
}

void QtView::Focus(std::string_view control) { widget(control)->setFocus(); }

int QtView::CurrentPage() { return window_.PageControl1->currentIndex(); }

void QtView::Notice(const Text& text) { dialogs_.information(text); }

void QtView::Error(const Text& text) { dialogs_.error(text); }

std::optional<Text> QtView::ChooseFile() { return dialogs_.chooseFile(); }

void QtView::SetItems(std::string_view control, const std::vector<Text>& items) {
    auto* list = qobject_cast<QListWidget*>(widget(control));
    if (!list) return;
    // Refilling would otherwise emit currentRowChanged and call the pages' Selected in the middle
    // of the update.
    const QSignalBlocker quiet(list);
    list->clear();
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(items.size()));
    for (const Text& item : items) lines.append(ToQString(item));
    list->addItems(lines);
}

// -1 means either no current row or a control that is not a list.
int QtView::SelectedItem(std::string_view control) {
    auto* list = qobject_cast<QListWidget*>(widget(control));
    return list ? list->currentRow() : -1;
}

// Signals are not blocked here, so a changed row reaches the pages' Selected as a user's choice
// does.
void QtView::SelectItem(std::string_view control, int item) {
    if (auto* list = qobject_cast<QListWidget*>(widget(control))) list->setCurrentRow(item);
}

void QtView::CopyText(const Text& text) {
    QGuiApplication::clipboard()->setText(FromMemoLines(text));
}

std::optional<Text> QtView::ChooseSaveFile() { return dialogs_.chooseSaveFile(); }

void QtView::SetWaitCursor(bool on) {
    // Qt stacks override cursors, so a repeated call must not push a second one: after on, on,
    // off, a single restore brings the normal cursor back.
    if (on == waitCursor_) return;
    waitCursor_ = on;
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void QtView::Post(std::function<void()> work) {
    // Queued to the window's thread; dropped with the window if it is gone by then.
    QMetaObject::invokeMethod(&window_, std::move(work), Qt::QueuedConnection);
}

}  // namespace ui
