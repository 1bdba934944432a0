#include "ui/qt/MemoEdit.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>

#include "pages/MemoText.h"
#include "ui/qt/UiText.h"

namespace ui {

namespace {

// A paste shorter than this goes in the way Qt does it, with its undo step; a longer one could hold
// a line that Qt would take minutes to lay out whole.
constexpr qsizetype kLongPaste = 4096;

QMimeData* SelectionAsText(const QTextCursor& cursor) {
    auto* data = new QMimeData;
    data->setText(FromMemoLines(SelectedMemoText(cursor)));
    return data;
}

// The memo's text with the selection replaced by the pasted text, written as the bench writes any
// text (long lines in pieces), with the caret after the pasted text.
bool PasteInPieces(QPlainTextEdit* box, const QMimeData* source) {
    if (!source->hasText()) return false;
    const QString pasted = source->text();
    if (pasted.size() < kLongPaste) return false;
    QTextDocument* document = box->document();
    const QTextCursor selection = box->textCursor();
    QTextCursor before(document);
    before.setPosition(selection.selectionStart(), QTextCursor::KeepAnchor);
    QTextCursor after(document);
    after.setPosition(selection.selectionEnd());
    after.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);

    Text whole = SelectedMemoText(before);
    whole += pages::AsMemoText(FromQString(pasted));
    const size_t caret = whole.size();
    whole += SelectedMemoText(after);
    WriteText(box, whole);

    QTextCursor at(document);
    at.setPosition(DocumentPosition(document, caret));
    box->setTextCursor(at);
    box->ensureCursorVisible();
    return true;
}

}  // namespace

QMimeData* MemoEdit::createMimeDataFromSelection() const { return SelectionAsText(textCursor()); }

void MemoEdit::insertFromMimeData(const QMimeData* source) {
    if (!PasteInPieces(this, source)) QPlainTextEdit::insertFromMimeData(source);
}

}  // namespace ui
