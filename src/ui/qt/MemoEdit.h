#pragma once

#include <QPlainTextEdit>
#include <QTextEdit>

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

class RichEditBox : public QTextEdit {
    Q_OBJECT
  public:
    using QTextEdit::QTextEdit;

  protected:
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace ui
