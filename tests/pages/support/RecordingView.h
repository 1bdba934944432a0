#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pages/Form.h"
#include "pages/View.h"

// What the window showed instead of a modal box. An error box's first line is the message (with
// its "." rule); what follows it, the detail (where and why), is kept apart, so a box compares by
// its message.
struct Box {
    enum class Kind { Information, Error };
    Kind kind;
    Text text;
    Text detail = {};
    Text status = {};  // the status bar while the box was shown
    bool operator==(const Box& other) const { return kind == other.kind && text == other.text; }
};
void PrintTo(const Box& box, std::ostream* os);
Box Notice(const char* utf8);
Box Error(const char* utf8);

// A window without a toolkit: the form's controls as plain records, in their design state. Memos
// keep their text as a memo gives it back (line breaks as CR LF); boxes are recorded and answered
// at once; the file chooser answers from a queue (cancel when it is empty). A name the form does
// not have fails the test.
class RecordingView : public pages::View {
  public:
    RecordingView();
    // Back to the design state, as a new window.
    void Reset();

    Text GetText(std::string_view control) override;
    void SetText(std::string_view control, TextView text) override;
    bool Checked(std::string_view control) override;
    void SetChecked(std::string_view control, bool checked) override;
    bool Enabled(std::string_view control) override;
    void SetEnabled(std::string_view control, bool enabled) override;
    void Focus(std::string_view control) override;
    int CurrentPage() override { return currentPage; }
    void Notice(const Text& text) override;
    void Error(const Text& text) override;
    std::optional<Text> ChooseFile() override;
    void SetItems(std::string_view control, const std::vector<Text>& items) override;
    int SelectedItem(std::string_view control) override { return state(control).selected; }
    void SelectItem(std::string_view control, int item) override;
    void CopyText(const Text& text) override { clipboard = text; }
    std::optional<Text> ChooseSaveFile() override;
    void SetWaitCursor(bool on) override;
    void Post(std::function<void()>) override { ++wakeUps; }

    struct State {
        pages::Kind kind;
        Text text;
        bool checked = false;
        bool enabled = true;
        bool visible = true;
        std::vector<Text> items;
        int selected = -1;
    };
    State& state(std::string_view control);

    std::vector<Box> boxes;
    std::deque<std::optional<Text>> fileAnswers;  // open and save dialogs alike
    Text clipboard;
    std::string focused;
    int currentPage = 0;
    bool waitCursor = false;
    std::vector<bool> cursorChanges;
    std::atomic<int> wakeUps{0};

  private:
    std::map<std::string, State, std::less<>> controls_;
};
