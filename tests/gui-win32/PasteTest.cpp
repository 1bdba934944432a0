// A long single line pasted into a memo or a field reads back exactly: nothing cut at the edit
// control's default limit, nothing broken where the control would wrap it, and done in seconds (a
// memo that wraps takes hours for it under Wine).
#include <algorithm>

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
