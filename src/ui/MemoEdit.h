#pragma once

#include <QPlainTextEdit>
#include <QTextEdit>

namespace ui {

// The memo and rich edit of the pages. A long line is shown in pieces (see UiText.cpp); copying
// or dragging a selection joins the pieces again, so what leaves the box is the line as it is.
class MemoEdit : public QPlainTextEdit {
    Q_OBJECT
  public:
    using QPlainTextEdit::QPlainTextEdit;

  protected:
    QMimeData* createMimeDataFromSelection() const override;
};

class RichEditBox : public QTextEdit {
    Q_OBJECT
  public:
    using QTextEdit::QTextEdit;

  protected:
    QMimeData* createMimeDataFromSelection() const override;
};

}  // namespace ui
