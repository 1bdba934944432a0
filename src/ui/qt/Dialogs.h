#pragma once

#include <optional>

#include "platform/Text.h"

class QWidget;

namespace ui {

// Everything modal the window shows. The program passes QtDialogs; tests pass a recorder that
// answers without blocking.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // A notice: plain box, OK button, captioned with the application title.
    virtual void information(const Text& text) = 0;
    // An error that ended a handler; the text arrives ready to show.
    virtual void error(const Text& text) = 0;
    // The shared file-open dialog: the chosen file's full path, nullopt when cancelled.
    virtual std::optional<Text> chooseFile() = 0;
    // The file-save dialog: the path to write, nullopt when cancelled.
    virtual std::optional<Text> chooseSaveFile() = 0;
};

class QtDialogs : public Dialogs {
  public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    void information(const Text& text) override;
    void error(const Text& text) override;
    std::optional<Text> chooseFile() override;
    std::optional<Text> chooseSaveFile() override;

  private:
    QWidget* parent_;
};

// "QM-综合组件EXE请求工具": the caption of every box.
const Text& ApplicationTitle();

}  // namespace ui
