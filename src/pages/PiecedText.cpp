/*
 * Cuts a memo text's long lines with soft breaks for an edit control and leaves those breaks out
 * again when the text is read. Show and Paste produce the text the control is given. Edited then
 * compares the control's new text with the kept copy, moves the recorded offsets and notes what
 * was taken out, and Read and Selected skip the breaks by those offsets. Paste has to come before
 * the Edited that uses its breaks, and EndPaste after it. With nothing left to track, Forget drops
 * the copy and reads return the control's text unchanged.
 */
#include "pages/PiecedText.h"

#include <algorithm>

#include "pages/MemoText.h"

namespace pages {
namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool IsBreakAt(TextView text, std::size_t at) {
    return at + 1 < text.size() && text[at] == u'\r' && text[at + 1] == u'\n';
}

}  // namespace

Text PiecedText::Cut(TextView text, std::size_t base, std::vector<std::size_t>& soft) {
    Text out;
    out.reserve(text.size() + text.size() / kPieceLength * 2 + 2);
    const std::size_t n = text.size();
    for (std::size_t start = 0; start < n;) {
        const std::size_t end = FindLineBreak(text, start);
        while (end - start > kPieceLength) {
            // The loop test keeps cut below end, so text[cut] can be read. A line of 10000
            // characters gets soft breaks at output offsets 4096 and 8194 and ends in a piece of
            // 1808.
            std::size_t cut = start + kPieceLength;
            // A pair of surrogates stays in one piece.
            if (IsHighSurrogate(text[cut - 1]) && IsLowSurrogate(text[cut])) --cut;
            out.append(text.substr(start, cut - start));
            soft.push_back(base + out.size());
            out += u"\r\n";
            start = cut;
        }
        out.append(text.substr(start, end - start));
        if (end == n) break;
        // The line's own break, as it stands.
        const std::size_t breakLength = IsBreakAt(text, end) ? 2 : 1;
        out.append(text.substr(end, breakLength));
        start = end + breakLength;
    }
    return out;
}

bool PiecedText::HasLongLine(TextView text) {
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = FindLineBreak(text, start);
        if (end - start > kPieceLength) return true;
        start = end + 1;
    }
    return false;
}

Text PiecedText::Show(TextView memoText) {
    soft_.clear();
    pending_ = {};
    removed_ = {};
    Text shown = Cut(memoText, 0, soft_);
    if (soft_.empty()) {
        Forget();
    } else {
        shown_ = shown;
    }
    return shown;
}

void PiecedText::Clear() {
    soft_.clear();
    pending_ = {};
    removed_ = {};
    Forget();
}

void PiecedText::Forget() {
    if (!soft_.empty() || !removed_.soft.empty() || pending_.active) return;
    shown_ = Text();
    soft_ = {};
    removed_ = {};
}

Text PiecedText::Paste(TextView now, std::size_t from, std::size_t to, TextView pasted) {
    std::vector<std::size_t> soft;
    Text put = Cut(pasted, 0, soft);
    if (soft.empty() && !Tracking()) return put;
    // Outside tracking there is no kept copy, so the text before the paste becomes the one Edited
    // compares with.
    if (!Tracking()) shown_ = Text(now);
    pending_ = {true, from, to, put.size(), std::move(soft)};
    return put;
}

void PiecedText::EndPaste() {
    pending_ = {};
    Forget();
}

void PiecedText::Edited(TextView now, std::size_t caret) {
    if (!Tracking()) return;
    const TextView old = shown_;
    const std::size_t n0 = old.size();
    const std::size_t n1 = now.size();
    std::size_t p = 0;               // where the change starts
    std::size_t oldEnd = 0;          // its end in the old text
    std::size_t newEnd = 0;          // and in the new one
    std::vector<std::size_t> added;  // soft breaks it brings, offsets from p
    // Good for one change: if the sizes do not fit the paste, the comparison below takes over and
    // the paste's breaks are dropped.
    const Pending pending = std::move(pending_);
    pending_ = {};
    if (pending.active && pending.from <= pending.to && pending.to <= n0 &&
        n1 == n0 - (pending.to - pending.from) + pending.length) {
        // A paste: the control put the text where it was told.
        p = pending.from;
        oldEnd = pending.to;
        newEnd = pending.from + pending.length;
        added = pending.soft;
    } else {
        // Take "a", two CR LF and "b" (6 characters) with the first break deleted and the caret at
        // 1: the 3 characters after the caret match, so the change is [1, 3). Without the caret
        // the common prefix would run to 3 and the second break, [3, 5), would count as deleted.
        bool anchored = false;
        std::size_t s = 0;
        // What follows the caret is what followed the change: that places a change among equal
        // characters (deleting one of two line breaks side by side) where it was made.
        if (caret != kNoCaret && caret <= n1 && n1 - caret <= n0 &&
            std::equal(now.end() - static_cast<std::ptrdiff_t>(n1 - caret), now.end(),
                       old.end() - static_cast<std::ptrdiff_t>(n1 - caret))) {
            s = n1 - caret;
            anchored = true;
        }
        // Stopping at the caret and before the matched suffix keeps p from passing oldEnd or
        // newEnd, so the lengths taken from them cannot wrap.
        const std::size_t prefixLimit = anchored ? std::min(caret, n0 - s) : std::min(n0, n1);
        while (p < prefixLimit && old[p] == now[p]) ++p;
        if (!anchored) {
            const std::size_t suffixLimit = std::min(n0, n1) - p;
            while (s < suffixLimit && old[n0 - 1 - s] == now[n1 - 1 - s]) ++s;
        }
        oldEnd = n0 - s;
        newEnd = n1 - s;
        // An undo putting back what the last change took out gets its soft breaks back.
        if (!removed_.soft.empty() && removed_.at == p &&
            now.substr(p, newEnd - p) == TextView(removed_.text)) {
            added = removed_.soft;
        }
    }

    std::vector<std::size_t> soft;
    soft.reserve(soft_.size() + added.size());
    std::vector<std::size_t> dropped;
    std::size_t i = 0;
    for (; i < soft_.size() && soft_[i] + 2 <= p; ++i) soft.push_back(soft_[i]);
    for (std::size_t a : added) {
        if (IsBreakAt(now, p + a)) soft.push_back(p + a);
    }
    // Breaks at or after the change move by the difference in length: 3 characters typed at 10
    // move a break from 4096 to 4099. One the change touches is dropped, its offset counted from
    // p, or 0 if it began before p.
    for (; i < soft_.size(); ++i) {
        if (soft_[i] >= oldEnd) {
            soft.push_back(soft_[i] - n0 + n1);
        } else {
            dropped.push_back(soft_[i] - std::min(soft_[i], p));
        }
    }
    // old looks into shown_, so the removed text is copied before shown_ is replaced. A plain
    // insertion leaves removed_ as it was.
    if (oldEnd > p) {
        removed_ = {p, Text(old.substr(p, oldEnd - p)), std::move(dropped)};
    } else if (!added.empty() && !pending.active) {
        removed_ = {};  // put back: done with
    }
    soft_ = std::move(soft);
    shown_ = Text(now);
    Forget();
}

Text PiecedText::Read(TextView now) { return Selected(now, 0, now.size()); }

Text PiecedText::Selected(TextView now, std::size_t from, std::size_t to) {
    to = std::min(to, now.size());
    from = std::min(from, to);
    if (!Tracking()) return Text(now.substr(from, to - from));
    if (now != TextView(shown_)) Edited(now, kNoCaret);
    Text out;
    out.reserve(to - from);
    std::size_t at = from;
    for (std::size_t soft : soft_) {
        // A soft break only partly inside the range is not skipped: the half inside is copied as
        // it stands.
        if (soft < from) continue;
        if (soft + 2 > to) break;
        out.append(now.substr(at, soft - at));
        at = soft + 2;
    }
    out.append(now.substr(at, to - at));
    return out;
}

}  // namespace pages
