#pragma once

#include <QPlainTextEdit>

namespace ui {

// The memo and rich edit of the pages. A long line is shown in pieces (see UiText.cpp); copying
// or dragging a selection joins the pieces again, so what leaves the box is the line as it is, and
// a long paste is cut into pieces on its way in, so the window never lays a pasted line out whole.
class MemoEdit : public QPlainTextEdit {
    Q_OBJECT
  public:
    using QPlainTextEdit::QPlainTextEdit;

  protected:
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
};

// The tools page's boxes hold plain text too; a plain text edit lays a text of many lines out
// as it is scrolled to, where a rich text edit lays it all out at once (seconds for a few MiB).
class RichEditBox : public MemoEdit {
    Q_OBJECT
  public:
    using MemoEdit::MemoEdit;
};

}  // namespace ui
