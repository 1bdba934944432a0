#pragma once

#include <QPointer>
#include <QWidget>

#include "pages/View.h"

class TfrmDemo;

namespace ui {

class Dialogs;

// The pages' view over the widgets of TfrmDemo.
class QtView : public pages::View {
  public:
    QtView(TfrmDemo& window, Dialogs& dialogs) : window_(window), dialogs_(dialogs) {}

    Text GetText(std::string_view control) override;
    void SetText(std::string_view control, TextView text) override;
    bool Checked(std::string_view control) override;
    void SetChecked(std::string_view control, bool checked) override;
    bool Enabled(std::string_view control) override;
    void SetEnabled(std::string_view control, bool enabled) override;
    void Focus(std::string_view control) override;
    int CurrentPage() override;
    void Notice(const Text& text) override;
    void Error(const Text& text) override;
    std::optional<Text> ChooseFile() override;
    void SetItems(std::string_view control, const std::vector<Text>& items) override;
    int SelectedItem(std::string_view control) override;
    void SelectItem(std::string_view control, int item) override;
    void CopyText(const Text& text) override;
    std::optional<Text> ChooseSaveFile() override;
    void SetWaitCursor(bool on) override;
    void Post(std::function<void()> work) override;

  private:
    QWidget* widget(std::string_view control);
    TfrmDemo& window_;
    Dialogs& dialogs_;
    bool waitCursor_ = false;
    // The control that had the focus when it was turned off for a call, and where Qt moved the
    // focus then: it comes back when the control is turned on again, unless the user moved it.
    QPointer<QWidget> parked_;
    QPointer<QWidget> parkedAt_;
};

}  // namespace ui
