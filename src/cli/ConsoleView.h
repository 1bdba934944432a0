#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "pages/Form.h"
#include "pages/View.h"

namespace cli {

// A text as a console shows it: CR LF line breaks (as memos hold them) become LF, and control
// characters other than LF and TAB are written as \u001B and the like, so a peer's text cannot
// drive the terminal (colours, title, cursor) that shows it. A JSON text keeps its meaning: such
// characters may stand in one only inside strings, where the escape means the same.
std::string ConsoleText(TextView text);

// The window's controls held in memory for a run from the command line: texts as the controls
// hold them (a memo's line breaks become CR LF, as in the window), boxes written to the error
// stream and counted, so the runner knows a step did not get through. Dialogs answer "cancel":
// nobody is there to choose a file.
class ConsoleView : public pages::View {
  public:
    explicit ConsoleView(std::ostream& messages);

    Text GetText(std::string_view control) override;
    void SetText(std::string_view control, TextView text) override;
    bool Checked(std::string_view control) override;
    void SetChecked(std::string_view control, bool checked) override;
    bool Enabled(std::string_view control) override;
    void SetEnabled(std::string_view control, bool enabled) override;
    void Focus(std::string_view) override {}
    int CurrentPage() override { return currentPage_; }
    void Notice(const Text& text) override;
    void Error(const Text& text) override;
    std::optional<Text> ChooseFile() override { return std::nullopt; }
    void SetItems(std::string_view control, const std::vector<Text>& items) override;
    int SelectedItem(std::string_view) override { return -1; }
    void SelectItem(std::string_view, int) override {}
    void CopyText(const Text&) override {}
    std::optional<Text> ChooseSaveFile() override { return std::nullopt; }
    void SetWaitCursor(bool) override {}
    // The runner pumps the pages' queue itself (DemoPages::WaitIdle), so a wake-up is not needed.
    void Post(std::function<void()>) override {}

    // Boxes shown since the last call, and forgets them.
    int TakeBoxes();
    // The text of the last box shown, for a report of the run.
    const Text& LastBox() const { return lastBox_; }
    // The application key, replaced by "***" in the boxes shown from now on.
    void SetSecret(TextView key) { secret_ = Text(key); }
    const Text& Secret() const { return secret_; }

  private:
    struct State {
        pages::Kind kind;
        Text text;
        bool checked = false;
        bool enabled = true;
    };
    State& state(std::string_view control);

    std::ostream& messages_;
    std::map<std::string, State, std::less<>> controls_;
    int currentPage_ = 0;
    int boxes_ = 0;
    Text lastBox_;
    Text secret_;
};

}  // namespace cli
