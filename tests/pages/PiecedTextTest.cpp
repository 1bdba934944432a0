// A memo's long lines shown in pieces by soft breaks, the pieces followed through the user's edits,
// and the memo's text read back without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pages/PiecedText.h"

namespace {

using pages::PiecedText;
constexpr std::size_t kPiece = PiecedText::kPieceLength;

// A line of n characters, ASCII and Chinese mixed so a lost or doubled piece shows.
Text Line(std::size_t n, char16_t first = u'a') {
    const Text unit = Text(1, first) + u"123456789中文-";
    Text line;
    while (line.size() < n) line += unit;
    line.resize(n);
    return line;
}

// Every line the control shows (between any two line breaks) is at most `limit` long.
std::size_t LongestShownLine(TextView shown) {
    std::size_t longest = 0, run = 0;
    for (char16_t c : shown) {
        run = (c == u'\r' || c == u'\n') ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

// An edit control as the user changes it: its text, and the pieces following it.
struct Control {
    PiecedText pieces;
    Text shown;

    explicit Control(TextView memoText) : shown(pieces.Show(memoText)) {}
    // Replaces [from, to) by typed text; the caret ends after it.
    void Type(std::size_t from, std::size_t to, TextView typed) {
        shown.replace(from, to - from, typed);
        pieces.Edited(shown, from + typed.size());
    }
    void Paste(std::size_t from, std::size_t to, TextView pasted) {
        const Text put = pieces.Paste(shown, from, to, pasted);
        shown.replace(from, to - from, put);
        pieces.Edited(shown, from + put.size());
        pieces.EndPaste();
    }
    Text Read() { return pieces.Read(shown); }
};

TEST(PiecedText, LongLinesAreShownInPiecesAndReadBackWhole) {
    const Text pair = u"\U0001F600";  // a surrogate pair
    // The pair straddles the first cut: it goes whole into the second piece.
    const Text straddling = Line(kPiece - 1) + pair + Line(kPiece);
    struct {
        const char* name;
        Text text;
        std::size_t softBreaks;
    } cases[] = {
        {"empty", u"", 0},
        {"short lines", u"ab\r\n\r\ncd\r\n", 0},
        {"a line of exactly one piece", Line(kPiece), 0},
        {"one character more", Line(kPiece + 1), 1},
        {"three and a half pieces, then short lines",
         Line(3 * kPiece + kPiece / 2) + u"\r\nx\r\n" + Line(5), 3},
        {"long lines side by side", Line(2 * kPiece + 1) + u"\r\n" + Line(kPiece + 7, u'b'), 3},
        {"a surrogate pair at a cut", straddling, 2},
        {"a line ending in a break", Line(kPiece + 1) + u"\r\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PiecedText pieces;
        const Text shown = pieces.Show(c.text);
        EXPECT_EQ(pieces.softBreaks().size(), c.softBreaks);
        EXPECT_EQ(pieces.Tracking(), c.softBreaks > 0);
        EXPECT_LE(LongestShownLine(shown), kPiece);
        EXPECT_TRUE(pieces.Read(shown) == c.text);
    }
    PiecedText pieces;
    const Text shown = pieces.Show(straddling);
    EXPECT_EQ(shown.substr(kPiece - 1, 4), u"\r\n" + pair);
}

// Each edit is made on the shown text as the control makes it; the memo's text follows it.
TEST(PiecedText, EditsAroundSoftBreaksChangeTheMemoTextAsTheyChangeWhatIsShown) {
    const Text head = Line(kPiece);
    const Text tail = Line(kPiece / 2, u'z');
    const Text line = head + tail;  // shown as head, soft break, tail
    struct {
        const char* name;
        std::size_t from, to;
        Text typed;
        Text expected;
    } cases[] = {
        {"typed at the end", line.size() + 2, line.size() + 2, u"!", line + u"!"},
        {"typed at the start", 0, 0, u"!", u"!" + line},
        {"typed just before the soft break", kPiece, kPiece, u"!", head + u"!" + tail},
        {"typed just after it", kPiece + 2, kPiece + 2, u"!", head + u"!" + tail},
        {"the soft break deleted: the pieces join", kPiece, kPiece + 2, u"", line},
        {"Enter just before it", kPiece, kPiece, u"\r\n", head + u"\r\n" + tail},
        {"a selection across it replaced", kPiece - 3, kPiece + 5, u"#",
         head.substr(0, kPiece - 3) + u"#" + tail.substr(3)},
        {"everything selected and deleted", 0, line.size() + 2, u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Control control(line);
        control.Type(c.from, c.to, c.typed);
        EXPECT_TRUE(control.Read() == c.expected);
    }
}

TEST(PiecedText, ABreakTypedBesideASoftBreakKeepsItsPlaceWhenEitherIsDeleted) {
    const Text head = Line(kPiece);
    const Text tail = Line(10, u'z');
    Control control(head + tail);
    control.Type(kPiece, kPiece, u"\r\n");  // "head\r\n(typed)\r\n(soft)tail"
    // Delete from after the typed break: the soft break goes, the typed one stays.
    Control deleteSoft = control;
    deleteSoft.Type(kPiece + 2, kPiece + 4, u"");
    EXPECT_TRUE(deleteSoft.Read() == head + u"\r\n" + tail);
    // Backspace from after the typed break: the typed one goes, and with it the line break.
    Control deleteTyped = control;
    deleteTyped.Type(kPiece, kPiece + 2, u"");
    EXPECT_TRUE(deleteTyped.Read() == head + tail);
    EXPECT_EQ(deleteTyped.pieces.softBreaks().size(), 1u);
}

TEST(PiecedText, AnUndoPuttingBackACutGetsItsSoftBreaksBack) {
    const Text line = Line(3 * kPiece);
    Control control(line);
    const Text shown = control.shown;
    // Cut from inside the first piece to inside the last, then the undo puts it back.
    const std::size_t from = 10, to = shown.size() - 10;
    const Text cut = shown.substr(from, to - from);
    control.Type(from, to, u"");
    EXPECT_TRUE(control.Read() == line.substr(0, 10) + line.substr(line.size() - 10));
    control.Type(from, from, cut);
    EXPECT_TRUE(control.Read() == line);
    EXPECT_EQ(control.pieces.softBreaks().size(), 2u);
}

TEST(PiecedText, APastedLongLineGoesInInPieces) {
    const Text pasted = Line(4 * kPiece + 3, u'p');
    struct {
        const char* name;
        Text before;
        std::size_t from, to;  // in the shown text
        Text expected;
    } cases[] = {
        {"into an empty memo", u"", 0, 0, pasted},
        {"in the middle of a short line", u"abcd", 2, 2, u"ab" + pasted + u"cd"},
        {"over a selection", u"abcd\r\nef", 1, 7, u"a" + pasted + u"f"},
        {"after a long line", Line(kPiece + 5) + u"\r\n", kPiece + 9, kPiece + 9,
         Line(kPiece + 5) + u"\r\n" + pasted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Control control(c.before);
        control.Paste(c.from, c.to, pasted);
        EXPECT_TRUE(control.Read() == c.expected);
        EXPECT_LE(LongestShownLine(control.shown), kPiece + 2);
    }
    // A lone LF of the clipboard's text stays as it is, as the control would keep it.
    Control control(u"");
    const Text mixed = Line(kPiece + 1) + u"\n" + Line(3);
    control.Paste(0, 0, mixed);
    EXPECT_TRUE(control.Read() == mixed);
}

TEST(PiecedText, APasteTheControlRefusedLeavesNothingBehind) {
    PiecedText pieces;
    const Text shown = pieces.Show(u"abc");
    pieces.Paste(shown, 1, 1, Line(3 * kPiece));
    EXPECT_TRUE(pieces.Tracking());
    pieces.EndPaste();  // read-only, or over its limit: the text did not change
    EXPECT_FALSE(pieces.Tracking());
    EXPECT_TRUE(pieces.Read(shown) == u"abc");
}

TEST(PiecedText, ACopiedSelectionLeavesTheSoftBreaksOut) {
    const Text line = Line(3 * kPiece);
    Control control(line + u"\r\nxy");
    const Text& shown = control.shown;
    EXPECT_TRUE(control.pieces.Selected(shown, 5, shown.size()) == line.substr(5) + u"\r\nxy");
    EXPECT_TRUE(control.pieces.Selected(shown, kPiece - 1, kPiece + 3) ==
                line.substr(kPiece - 1, 2));
    EXPECT_TRUE(control.pieces.Selected(shown, 0, 3) == line.substr(0, 3));
}

TEST(PiecedText, TextReplacedByOtherMeansHoldsNoSoftBreak) {
    Control control(Line(2 * kPiece));
    control.pieces.Clear();
    const Text other = u"x\r\n" + Line(kPiece + 5);
    EXPECT_FALSE(control.pieces.Tracking());
    EXPECT_TRUE(control.pieces.Read(other) == other);
    // An edit the pieces were not told of (no caret known) is still followed.
    Control missed(Line(2 * kPiece));
    Text changed = missed.shown;
    changed.insert(3, u"++");
    EXPECT_TRUE(missed.pieces.Read(changed) == Line(2 * kPiece).insert(3, u"++"));
}

}  // namespace
