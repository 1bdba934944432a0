/*
 * Keeps the values of a form's controls in memory and prints message boxes as lines of text, so a
 * form can be driven without a window. The constructor fills the control map from the demo form,
 * and the getters and setters then reach it by name through one lookup that throws for an unknown
 * name. Notices and errors share one counter and one last text, masked before it is kept or
 * printed.
 */
#include "cli/ConsoleView.h"

#include <stdexcept>

#include "cli/ExchangeReport.h"
#include "pages/MemoText.h"
#include "platform/Utf.h"

namespace cli {
namespace {

bool IsMemo(pages::Kind kind) { return kind == pages::Kind::Memo || kind == pages::Kind::RichEdit; }

// Covers C0 except newline and tab, then DEL and C1, so a match is at most 0x9F and two hex digits
// are enough for its escape.
bool IsControl(char16_t c) {
    return (c < 0x20 && c != u'\n' && c != u'\t') || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string ConsoleText(TextView text) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    Text out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
        if (IsControl(c)) {
            out += u"\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += c;
        }
    }
    return platform::ToUtf8(out);
}

ConsoleView::ConsoleView(std::ostream& messages) : messages_(messages) {
    const pages::Form& form = pages::DemoForm();
    currentPage_ = form.activePage;
    for (const pages::Control& c : form.controls) {
        State s{c.kind, IsMemo(c.kind) ? pages::AsMemoText(c.text) : c.text, false, c.enabled};
        controls_.emplace(c.name, std::move(s));
    }
}

ConsoleView::State& ConsoleView::state(std::string_view control) {
    auto it = controls_.find(control);
    // A name the form does not have is a fault of the runner, never of the user's input.
    if (it == controls_.end()) throw std::logic_error("no control " + std::string(control));
    return it->second;
}

Text ConsoleView::GetText(std::string_view control) { return state(control).text; }

void ConsoleView::SetText(std::string_view control, TextView text) {
    State& s = state(control);
    // Memo text gets the same conversion as in the constructor, so both sources read back in one
    // form.
    s.text = IsMemo(s.kind) ? pages::AsMemoText(Text(text)) : Text(text);
}

bool ConsoleView::Checked(std::string_view control) { return state(control).checked; }
void ConsoleView::SetChecked(std::string_view control, bool checked) {
    state(control).checked = checked;
}
bool ConsoleView::Enabled(std::string_view control) { return state(control).enabled; }
void ConsoleView::SetEnabled(std::string_view control, bool enabled) {
    state(control).enabled = enabled;
}
// The items are dropped; the lookup stays so that an unknown name still throws.
void ConsoleView::SetItems(std::string_view control, const std::vector<Text>&) { state(control); }

void ConsoleView::Notice(const Text& text) {
    ++boxes_;
    // Masking comes before escaping, so the key is compared with the raw text.
    lastBox_ = MaskKey(text, secret_);
    messages_ << ConsoleText(lastBox_) << '\n';
}

void ConsoleView::Error(const Text& text) {
    ++boxes_;
    lastBox_ = MaskKey(text, secret_);
    messages_ << "error: " << ConsoleText(lastBox_) << '\n';
}

// Reading resets the count: after two boxes this gives 2, then 0.
int ConsoleView::TakeBoxes() {
    const int shown = boxes_;
    boxes_ = 0;
    return shown;
}

}  // namespace cli
