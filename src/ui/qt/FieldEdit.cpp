#include "ui/qt/FieldEdit.h"

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextLayout>
#include <algorithm>

namespace ui {

namespace {
// Enough characters to fill the widest field of the form.
constexpr qsizetype kShownStart = 512;
// How far from the caret a word's end is looked for: a longer "word" is crossed in steps.
constexpr int kWordReach = 4096;
}  // namespace

FieldEdit::FieldEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, &FieldEdit::FollowLength);
    connect(this, &QLineEdit::textEdited, this, &FieldEdit::KeepFirstLineOfInsert);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& now) { before_ = now; });
}

void FieldEdit::KeepFirstLineOfInsert(const QString& now) {
    const auto isBreak = [](QChar c) { return c == u'\r' || c == u'\n'; };
    if (std::none_of(now.begin(), now.end(), isBreak)) return;
    // The inserted part lies between what the text kept of its start and of its end.
    const QString& old = before_;
    qsizetype head = 0;
    while (head < old.size() && head < now.size() && old.at(head) == now.at(head)) ++head;
    qsizetype tail = 0;
    while (tail < old.size() - head && tail < now.size() - head &&
           old.at(old.size() - 1 - tail) == now.at(now.size() - 1 - tail)) {
        ++tail;
    }
    QString inserted = now.mid(head, now.size() - head - tail);
    const auto cut = std::find_if(inserted.begin(), inserted.end(), isBreak);
    if (cut == inserted.end()) return;  // a break the program put there is left alone
    inserted.truncate(cut - inserted.begin());
    setText(old.left(head) + inserted + old.right(tail));
    setCursorPosition(int(head + inserted.size()));
}

void FieldEdit::setDesignEchoMode(EchoMode mode) {
    design_ = mode;
    if (!startOnly_) setEchoMode(mode);
}

void FieldEdit::PrepareFor(qsizetype length) {
    if (length > kLongText) ShowStartOnly(true);
}

void FieldEdit::FollowLength() { ShowStartOnly(text().size() > kLongText); }

void FieldEdit::ShowStartOnly(bool on) {
    if (on == startOnly_) return;
    startOnly_ = on;
    // Nothing is laid out for NoEcho; the start is drawn in paintEvent.
    setEchoMode(on ? NoEcho : design_);
    update();
}

void FieldEdit::paintEvent(QPaintEvent* event) {
    // Qt's own painting places the caret by laying the text out up to it, which for a caret at the
    // end of a long text costs as much as laying out the whole text.
    if (!startOnly_) return QLineEdit::paintEvent(event);
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    area = area.marginsRemoved(textMargins()).adjusted(2, 0, -2, 0);
    painter.setClipRect(area);

    QString start = text().left(kShownStart);
    if (design_ == Password) {
        const QChar bullet(style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &panel, this));
        start.fill(bullet);
    }
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    const QFontMetrics metrics = fontMetrics();
    const int top = area.top() + (area.height() - metrics.height() + 1) / 2;
    const int baseline = top + metrics.ascent();
    auto xAt = [&](qsizetype position) {
        return area.left() +
               metrics.horizontalAdvance(start.left(std::min(position, start.size())));
    };
    painter.setPen(palette().color(group, QPalette::Text));
    painter.drawText(area.left(), baseline, start);
    if (hasSelectedText() && selectionStart() < start.size()) {
        const qsizetype from = selectionStart();
        const qsizetype to = std::min<qsizetype>(from + selectionLength(), start.size());
        const QRect selected(xAt(from), top, xAt(to) - xAt(from), metrics.height());
        painter.fillRect(selected, palette().color(group, QPalette::Highlight));
        painter.setPen(palette().color(group, QPalette::HighlightedText));
        painter.drawText(selected.left(), baseline, start.mid(from, to - from));
    }
    if (hasFocus() && !isReadOnly() && cursorPosition() <= start.size()) {
        const int x = xAt(cursorPosition());
        painter.fillRect(QRect(x, top, 1, metrics.height()),
                         palette().color(group, QPalette::Text));
    }
}

void FieldEdit::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Paste) {
        PrepareFor(text().size() + QGuiApplication::clipboard()->text().size());
    } else if (startOnly_ && design_ == Normal &&
               (event == QKeySequence::Copy || event == QKeySequence::Cut)) {
        // Qt copies nothing from a field that shows no text; this one holds the user's text.
        if (hasSelectedText()) {
            QGuiApplication::clipboard()->setText(selectedText());
            if (event == QKeySequence::Cut && !isReadOnly()) del();
        }
        event->accept();
        return;
    }
    if (startOnly_ && TakeWordKey(event)) {
        event->accept();
        FollowLength();
        return;
    }
    if (startOnly_ && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) &&
        (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0) {
        // Qt moves the caret by the laid-out text, which a long text does not have here.
        StepCaret(event->key() == Qt::Key_Right, event->modifiers() & Qt::ShiftModifier);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
    FollowLength();
}

void FieldEdit::StepCaret(bool forward, bool extend) {
    const QString& all = text();
    const int position = cursorPosition();
    if (!extend && hasSelectedText()) {
        setCursorPosition(forward ? selectionEnd() : selectionStart());
        return;
    }
    int next = position;
    if (forward && next < all.size()) {
        next += (all.at(next).isHighSurrogate() && next + 1 < all.size() &&
                 all.at(next + 1).isLowSurrogate())
                    ? 2
                    : 1;
    } else if (!forward && next > 0) {
        next -=
            (all.at(next - 1).isLowSurrogate() && next > 1 && all.at(next - 2).isHighSurrogate())
                ? 2
                : 1;
    }
    MoveCaretTo(next, extend);
}

void FieldEdit::MoveCaretTo(int next, bool extend) {
    if (!extend) {
        setCursorPosition(next);
        return;
    }
    const int position = cursorPosition();
    const int anchor = !hasSelectedText()             ? position
                       : position == selectionStart() ? selectionEnd()
                                                      : selectionStart();
    setSelection(anchor, next - anchor);
}

int FieldEdit::WordStep(bool forward) const {
    const QString& all = text();
    const int position = cursorPosition();
    // A masked field has no words to show: its steps go to the ends, as Qt's own do.
    if (design_ != Normal) return forward ? int(all.size()) : 0;
    const int from = std::max(0, position - kWordReach);
    const int to = int(std::min<qsizetype>(all.size(), position + kWordReach));
    // Only the word boundaries are asked of the layout, never a laid-out line.
    QTextLayout near(all.mid(from, to - from), font());
    int next = from + (forward ? near.nextCursorPosition(position - from, QTextLayout::SkipWords)
                               : near.previousCursorPosition(position - from,
                                                             QTextLayout::SkipWords));
    // A step that stopped at the edge of the looked-at part never splits a surrogate pair.
    if (next > 0 && next < all.size() && all.at(next).isLowSurrogate() &&
        all.at(next - 1).isHighSurrogate()) {
        next += forward ? 1 : -1;
    }
    return next;
}

bool FieldEdit::TakeWordKey(QKeyEvent* event) {
    // Qt finds words in the laid-out text, which a long text does not have here.
    if (event == QKeySequence::MoveToNextWord || event == QKeySequence::MoveToPreviousWord) {
        MoveCaretTo(WordStep(event == QKeySequence::MoveToNextWord), false);
    } else if (event == QKeySequence::SelectNextWord ||
               event == QKeySequence::SelectPreviousWord) {
        MoveCaretTo(WordStep(event == QKeySequence::SelectNextWord), true);
    } else if (event == QKeySequence::DeleteEndOfWord ||
               event == QKeySequence::DeleteStartOfWord) {
        if (isReadOnly()) return true;
        if (!hasSelectedText()) {
            MoveCaretTo(WordStep(event == QKeySequence::DeleteEndOfWord), true);
        }
        del();
    } else {
        return false;
    }
    return true;
}

void FieldEdit::contextMenuEvent(QContextMenuEvent* event) {
    // The menu's paste may bring a long text in.
    PrepareFor(text().size() + QGuiApplication::clipboard()->text().size());
    QLineEdit::contextMenuEvent(event);
    FollowLength();
}

void FieldEdit::dropEvent(QDropEvent* event) {
    if (const QMimeData* data = event->mimeData()) PrepareFor(text().size() + data->text().size());
    QLineEdit::dropEvent(event);
    FollowLength();
}

}  // namespace ui
