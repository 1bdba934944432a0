#pragma once

#include <cstddef>
#include <vector>

#include "platform/Text.h"

namespace pages {

// A memo's text as a native edit control shows it: every line longer than kPieceLength characters
// cut into pieces by line breaks of its own (soft breaks), since the control lays out and measures
// a whole line on every key: under Wine a 1 MiB line took 2.3 s to show and 1.9 s a key, in pieces
// 0.5 s and 60 ms. Shorter pieces make keys quicker but showing slower, since each line shown
// costs its own layout. Reads leave the soft breaks out, so what the memo gives back is what was
// written and typed. The control's text is followed through each change (the edit found by
// comparing before and after), so soft breaks move with the text around them, and one the user
// deletes is simply gone, joining two pieces of one line.
//
// The shown text (the control's) is only kept while it holds soft breaks.
class PiecedText {
  public:
    static constexpr std::size_t kPieceLength = 4096;
    static constexpr std::size_t kNoCaret = static_cast<std::size_t>(-1);

    // True when a line of text is longer than one piece.
    static bool HasLongLine(TextView text);

    // The text to put into the control for a memo text (lines by CR LF); the soft breaks in it
    // are recorded.
    Text Show(TextView memoText);
    // The control's text was replaced by other means: it holds no soft break.
    void Clear();
    // True while reads and edits need the control's text: soft breaks are shown, a paste is on its
    // way in, or an undo could bring soft breaks back.
    bool Tracking() const { return !soft_.empty() || pending_.active || !removed_.soft.empty(); }

    // The control's text changed to `now`; `caret` is where its caret is after the change (the
    // end of what was typed, pasted or restored), or kNoCaret.
    void Edited(TextView now, std::size_t caret);

    // A paste replacing [from, to) of the control's text `now`: the text to put in its place, long
    // lines cut into pieces. The next Edited takes the soft breaks in it; EndPaste forgets them
    // when the control did not take the text.
    Text Paste(TextView now, std::size_t from, std::size_t to, TextView pasted);
    void EndPaste();

    // The memo's text for the control's text `now` (an edit missed is followed first).
    Text Read(TextView now);
    // [from, to) of the control's text `now` as the memo's text, for copying.
    Text Selected(TextView now, std::size_t from, std::size_t to);

    // Offsets of the soft breaks (each a CR LF) in the shown text, ascending.
    const std::vector<std::size_t>& softBreaks() const { return soft_; }

  private:
    // Cuts the long lines of text, adding the soft breaks' offsets (plus `base`) to `soft`.
    static Text Cut(TextView text, std::size_t base, std::vector<std::size_t>& soft);
    void Follow(TextView now);
    void Forget();

    Text shown_;
    std::vector<std::size_t> soft_;
    struct Pending {
        bool active = false;
        std::size_t from = 0, to = 0, length = 0;
        std::vector<std::size_t> soft;  // offsets within the pasted text
    } pending_;
    // What the last change took out (its place, its text and the soft breaks in it), so an undo
    // that puts it back gets its soft breaks back instead of line breaks the user never typed.
    struct Removed {
        std::size_t at = 0;
        Text text;
        std::vector<std::size_t> soft;  // offsets within text
    } removed_;
};

}  // namespace pages
