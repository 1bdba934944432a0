#pragma once

#include <QLineEdit>

namespace ui {

// The single-line edit of the pages. Qt lays a line edit's text out whole on every change and
// every paint (the caret's blink included), which for a pasted text of a few MiB keeps the window
// busy for good. A text longer than kLongText is therefore kept whole but not laid out: the field
// shows its start, drawn here, and takes keys, pastes and copies as before.
class FieldEdit : public QLineEdit {
    Q_OBJECT
  public:
    static constexpr qsizetype kLongText = 32 * 1024;

    explicit FieldEdit(QWidget* parent = nullptr);

    // The echo mode the form gives the field (Password for a masked one); echoMode() answers it
    // unless a long text is held.
    void setDesignEchoMode(EchoMode mode);
    // Called before a text of `length` characters comes in by another way than the field's own
    // keys, so that it is never laid out whole even once.
    void PrepareFor(qsizetype length);
    // Whether the field holds a long text shown by its start.
    bool showsStartOnly() const { return startOnly_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // A field holds one line, as its settings entry does: what the user brings in (a paste, a
    // drop) keeps its text up to its first line break, as the Windows edit control does.
    void KeepFirstLineOfInsert(const QString& now);
    void FollowLength();
    void ShowStartOnly(bool on);
    void StepCaret(bool forward, bool extend);
    // The caret's place after a step by a word, found in the text near the caret.
    int WordStep(bool forward) const;
    bool TakeWordKey(QKeyEvent* event);
    void MoveCaretTo(int next, bool extend);

    EchoMode design_ = Normal;
    bool startOnly_ = false;
    QString before_;  // the text before the user's latest change
};

}  // namespace ui
