/*
 * Copying and dragging from both boxes share one helper that turns the selection into plain text
 * with "\n" line ends, leaving any formatting behind.
 */
#include "ui/MemoEdit.h"

#include <QMimeData>
#include <QTextBlock>

#include "ui/UiText.h"

namespace ui {

namespace {

QMimeData* SelectionAsText(const QTextCursor& cursor) {
    auto* data = new QMimeData;
    data->setText(FromMemoLines(SelectedMemoText(cursor)));
    return data;
}

}  // namespace

QMimeData* MemoEdit::createMimeDataFromSelection() const { return SelectionAsText(textCursor()); }

QMimeData* RichEditBox::createMimeDataFromSelection() const {
    return SelectionAsText(textCursor());
}

}  // namespace ui
