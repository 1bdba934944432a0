#pragma once

#include <windows.h>

#include "pages/View.h"

namespace win32ui {

class TfrmDemo;

// The pages' view over the native controls of the window.
class Win32View : public pages::View {
  public:
    explicit Win32View(TfrmDemo& window) : window_(window) {}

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
    HWND handle(std::string_view control);
    TfrmDemo& window_;
};

// Text of a window as UTF-16, and its replacement.
Text WindowText(HWND window);
void SetWindowText16(HWND window, TextView text);
// Puts text on the clipboard (a NUL shown as the symbol for it, as in a window).
void PutOnClipboard(HWND owner, TextView text);

}  // namespace win32ui
