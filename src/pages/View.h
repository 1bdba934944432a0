#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Text.h"

namespace pages {

// What the pages need of a window, by control name as the form names them. A renderer implements
// it over its widgets; tests implement it over plain records. Every call but Post is made on the
// window's thread.
class View {
  public:
    virtual ~View() = default;

    // The control's text exactly as shown (a memo's lines joined by CR LF), and its replacement.
    virtual Text GetText(std::string_view control) = 0;
    virtual void SetText(std::string_view control, TextView text) = 0;
    virtual bool Checked(std::string_view control) = 0;
    virtual void SetChecked(std::string_view control, bool checked) = 0;
    virtual bool Enabled(std::string_view control) = 0;
    virtual void SetEnabled(std::string_view control, bool enabled) = 0;
    virtual void Focus(std::string_view control) = 0;
    // The position of the page in front.
    virtual int CurrentPage() = 0;

    // The information box: waits until the user closes it.
    virtual void Notice(const Text& text) = 0;
    // The error box; the text arrives ready to show.
    virtual void Error(const Text& text) = 0;
    // The shared file-open dialog: the chosen file's full path, nullopt when cancelled.
    virtual std::optional<Text> ChooseFile() = 0;

    // A list's lines, replaced whole, and its selected line (-1: none).
    virtual void SetItems(std::string_view control, const std::vector<Text>& items) = 0;
    virtual int SelectedItem(std::string_view control) = 0;
    virtual void SelectItem(std::string_view control, int item) = 0;
    // The system's clipboard gets the text.
    virtual void CopyText(const Text& text) = 0;
    // The system's file-save dialog: the chosen path, nullopt when cancelled.
    virtual std::optional<Text> ChooseSaveFile() = 0;

    // The wait cursor over the window while an action runs off the window's thread.
    virtual void SetWaitCursor(bool on) = 0;

    // Runs `work` on the window's thread, soon and in order of posting. Safe from any thread.
    virtual void Post(std::function<void()> work) = 0;
};

}  // namespace pages
