/*
 * Stands in for the window by keeping each control's state in a map filled from the form's design.
 * Page code reads and writes that state through the view interface, while boxes, focus, clipboard
 * and cursor changes are recorded for the test to inspect. Access to a control goes through
 * state(), which is where an unknown name is caught.
 */
#include "support/RecordingView.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "pages/MemoText.h"
#include "platform/Utf.h"

// googletest finds this by overload and uses it to show a box in failure messages.
void PrintTo(const Box& box, std::ostream* os) {
    *os << (box.kind == Box::Kind::Information ? "information" : "error") << " \""
        << platform::ToUtf8(box.text) << "\"";
    if (!box.detail.empty()) *os << " (" << platform::ToUtf8(box.detail) << ")";
}
Box Notice(const char* utf8) { return {Box::Kind::Information, platform::FromUtf8Lossy(utf8)}; }
Box Error(const char* utf8) { return {Box::Kind::Error, platform::FromUtf8Lossy(utf8)}; }

RecordingView::RecordingView() { Reset(); }

void RecordingView::Reset() {
    boxes.clear();
    fileAnswers.clear();
    focused.clear();
    waitCursor = false;
    cursorChanges.clear();
    clipboard.clear();
    controls_.clear();
    const pages::Form& form = pages::DemoForm();
    // Controls and page come from the form again, so nothing a test changed in them survives a
    // reset.
    currentPage = form.activePage;
    for (const pages::Control& c : form.controls) {
        State s;
        s.kind = c.kind;
        s.text = c.kind == pages::Kind::Memo || c.kind == pages::Kind::RichEdit
                     ? pages::AsMemoText(c.text)
                     : c.text;
        s.enabled = c.enabled;
        s.visible = c.visible;
        controls_.emplace(c.name, std::move(s));
    }
}

RecordingView::State& RecordingView::state(std::string_view control) {
    auto it = controls_.find(control);
    if (it == controls_.end()) {
        // The failure is recorded before the throw, so the test fails even if the calling code
        // catches the exception; there is no state to return a reference to.
        ADD_FAILURE() << "no control " << control;
        throw std::logic_error("no control " + std::string(control));
    }
    return it->second;
}

Text RecordingView::GetText(std::string_view control) { return state(control).text; }

void RecordingView::SetText(std::string_view control, TextView text) {
    State& s = state(control);
    // Normalized on the way in, so reading the text back gives what a real memo would, not what
    // was set.
    s.text = s.kind == pages::Kind::Memo || s.kind == pages::Kind::RichEdit
                 ? pages::AsMemoText(Text(text))
                 : Text(text);
}

bool RecordingView::Checked(std::string_view control) { return state(control).checked; }
void RecordingView::SetChecked(std::string_view control, bool checked) {
    state(control).checked = checked;
}
bool RecordingView::Enabled(std::string_view control) { return state(control).enabled; }
void RecordingView::SetEnabled(std::string_view control, bool enabled) {
    state(control).enabled = enabled;
}
void RecordingView::Focus(std::string_view control) {
    // Called only for its check that the control exists.
    state(control);
    focused = std::string(control);
}

void RecordingView::Notice(const Text& text) {
    boxes.push_back({Box::Kind::Information, text, {}, state("StatusBar1").text});
}
void RecordingView::Error(const Text& text) {
    // Copied now, since the status bar may change after the box.
    const Text status = state("StatusBar1").text;
    const size_t lineEnd = text.find(u'\n');
    if (lineEnd == Text::npos) {
        boxes.push_back({Box::Kind::Error, text, {}, status});
    } else {
        // The first line break splits the text: "a\nb\nc" becomes message "a" and detail "b\nc".
        boxes.push_back(
            {Box::Kind::Error, text.substr(0, lineEnd), text.substr(lineEnd + 1), status});
    }
}

std::optional<Text> RecordingView::ChooseFile() {
    // An empty queue and a queued nullopt both mean cancel, but only the latter is used up.
    if (fileAnswers.empty()) return std::nullopt;
    std::optional<Text> answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

void RecordingView::SetItems(std::string_view control, const std::vector<Text>& items) {
    State& s = state(control);
    s.items = items;
    // New items drop the old selection, whose index may no longer fit.
    s.selected = -1;
}

void RecordingView::SelectItem(std::string_view control, int item) {
    State& s = state(control);
    // With three items, 0 to 2 select; -1 or 3 leaves nothing selected.
    s.selected = item >= 0 && item < static_cast<int>(s.items.size()) ? item : -1;
}

std::optional<Text> RecordingView::ChooseSaveFile() { return ChooseFile(); }

void RecordingView::SetWaitCursor(bool on) {
    waitCursor = on;
    // Each call is recorded, even one that repeats the current state, so tests can check the
    // sequence.
    cursorChanges.push_back(on);
}
