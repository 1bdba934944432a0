// A long single line pasted into a memo or a field reads back exactly: nothing cut at the edit
// control's default limit, nothing broken where the control would wrap it, and done in seconds (a
// memo that wraps takes hours for it under Wine).
#include <algorithm>

#include "pages/PiecedText.h"
#include "support/WindowFixture.h"
#include "ui/win32/Win32View.h"

class Win32Paste : public WindowFixture {};

TEST_F(Win32Paste, OneMebibyteLineReadsBackExactly) {
    // No line break anywhere; ASCII and Chinese mixed so a lost or doubled piece shows.
    const Text unit = u"0123456789abcdef中文ABC-";
    Text line;
    while (line.size() < (1u << 20)) line += unit;
    line.resize(1u << 20);
    const std::wstring wide = Wide(line);

    struct {
        const char* name;
        const char* memo;
        UINT message;
    } cases[] = {
        {"memo, pasted from the clipboard", "mmodatamp", WM_PASTE},
        {"memo, selection replaced", "Memo6", EM_REPLACESEL},
        {"rich edit, pasted from the clipboard", "RichEdit1", WM_PASTE},
        {"single-line field, pasted from the clipboard", "edt2", WM_PASTE},
        {"masked field, pasted from the clipboard", "edtappkeyp", WM_PASTE},
    };
    win32ui::Win32View view(window());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND memo = control(c.memo);
        SetWindowTextW(memo, L"");
        if (c.message == WM_PASTE) {
            view.CopyText(line);
            SendMessageW(memo, WM_PASTE, 0, 0);
        } else {
            SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
        }
        Pump();
        const Text back = view.GetText(c.memo);
        ASSERT_EQ(back.size(), line.size());
        const auto differ = std::mismatch(back.begin(), back.end(), line.begin());
        EXPECT_TRUE(differ.first == back.end())
            << "first difference at " << (differ.first - back.begin());
    }
}

namespace {

Text Clipboard(HWND owner) {
    Text text;
    if (!OpenClipboard(owner)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* at = static_cast<const char16_t*>(GlobalLock(data))) {
            text = at;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void EmptyClipboardOf(HWND owner) {
    if (!OpenClipboard(owner)) return;
    EmptyClipboard();
    CloseClipboard();
}

// The longest line the control lays out.
size_t LongestLine(HWND memo) {
    const LRESULT lines = SendMessageW(memo, EM_GETLINECOUNT, 0, 0);
    size_t longest = 0;
    for (LRESULT i = 0; i < lines; ++i) {
        const LRESULT start = SendMessageW(memo, EM_LINEINDEX, static_cast<WPARAM>(i), 0);
        longest = std::max<size_t>(
            longest, static_cast<size_t>(SendMessageW(memo, EM_LINELENGTH, start, 0)));
    }
    return longest;
}

void Select(HWND memo, size_t from, size_t to) {
    SendMessageW(memo, EM_SETSEL, static_cast<WPARAM>(from), static_cast<LPARAM>(to));
}

}  // namespace

// The edit control lays out and measures a whole line on every key: a reply of 1 MiB on one line
// took seconds to show and more than a second a key under Wine. Such a line is shown in pieces,
// and everything the user does with it (typing, deleting, copying, cutting, undoing, pasting)
// gives the memo's text as if it were one line.
TEST_F(Win32Paste, ALongLineIsShownInPiecesAndReadAsOneLine) {
    constexpr size_t kPiece = pages::PiecedText::kPieceLength;
    const Text unit = u"0123456789abcdef中文ABC-";
    Text line;
    while (line.size() < (1u << 20)) line += unit;
    line.resize(1u << 20);
    win32ui::Win32View view(window());
    HWND memo = control("mmortnp");

    view.SetText("mmortnp", line + u"\r\nend");
    EXPECT_LE(LongestLine(memo), kPiece);
    EXPECT_TRUE(view.GetText("mmortnp") == line + u"\r\nend");

    // Typed at the end of the long line, and the break between two pieces deleted.
    const size_t lineEnd = line.size() + 2 * (line.size() / kPiece - 1);
    Select(memo, lineEnd, lineEnd);
    SendMessageW(memo, WM_CHAR, L'!', 0);
    Select(memo, kPiece, kPiece);
    SendMessageW(memo, WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_TRUE(view.GetText("mmortnp") == line + u"!\r\nend");

    // A selection across pieces copied, cut and put back by the undo.
    view.SetText("mmortnp", line);
    Select(memo, 100, 3 * kPiece);
    const Text selected = line.substr(100, 3 * kPiece - 100 - 4);  // two soft breaks in it
    SendMessageW(memo, WM_COPY, 0, 0);
    EXPECT_TRUE(Clipboard(window().handle()) == selected);
    SendMessageW(memo, WM_CUT, 0, 0);
    EXPECT_TRUE(Clipboard(window().handle()) == selected);
    EXPECT_TRUE(view.GetText("mmortnp") ==
                line.substr(0, 100) + line.substr(100 + selected.size()));
    SendMessageW(memo, EM_UNDO, 0, 0);
    EXPECT_TRUE(view.GetText("mmortnp") == line);
    // The same by the keys the control answers itself: Ctrl+Insert, Shift+Delete, Shift+Insert.
    struct {
        const char* name;
        BYTE modifier;
        WORD key;
        Text expected;  // the memo's text after the key
    } keys[] = {
        {"Ctrl+Insert copies", VK_CONTROL, VK_INSERT, line},
        {"Shift+Delete cuts", VK_SHIFT, VK_DELETE,
         line.substr(0, 100) + line.substr(100 + selected.size())},
        {"Shift+Insert pastes it back", VK_SHIFT, VK_INSERT, line},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        const bool paste = k.key == VK_INSERT && k.modifier == VK_SHIFT;
        if (paste) {
            Select(memo, 100, 100);
            view.CopyText(selected);  // what the cut took
        } else {
            Select(memo, 100, 3 * kPiece);
            EmptyClipboardOf(window().handle());
        }
        BYTE state[256] = {};
        GetKeyboardState(state);
        state[k.modifier] = 0x80;
        SetKeyboardState(state);
        SendMessageW(memo, WM_KEYDOWN, k.key, 1);
        state[k.modifier] = 0;
        SetKeyboardState(state);
        if (!paste) {
            EXPECT_TRUE(Clipboard(window().handle()) == selected);
        }
        EXPECT_TRUE(view.GetText("mmortnp") == k.expected);
    }

    // A long line pasted into a short one goes in in pieces.
    view.SetText("mmortnp", u"ab");
    view.CopyText(line);
    Select(memo, 1, 1);
    SendMessageW(memo, WM_PASTE, 0, 0);
    EXPECT_LE(LongestLine(memo), kPiece + 1);
    EXPECT_TRUE(view.GetText("mmortnp") == u"a" + line + u"b");

    // Text put in by other means is read as it stands.
    const std::wstring other = L"x\r\n" + std::wstring(3 * kPiece, L'y');
    SetWindowTextW(memo, other.c_str());
    EXPECT_TRUE(view.GetText("mmortnp") == u"x\r\n" + Text(3 * kPiece, u'y'));
}
