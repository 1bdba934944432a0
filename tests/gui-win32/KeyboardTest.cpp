// The keyboard over the native window: where the focus is after a call, a cancel and a message box,
// and the keys that bring another page to the front.
#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "pages/Form.h"
#include "support/LoopbackSocket.h"
#include "support/ScriptedServer.h"
#include "support/WindowFixture.h"

namespace {

// A key pressed and let go through the window's loop, as the keyboard sends it to the focus.
void PostKey(HWND to, WORD key) {
    PostMessageW(to, WM_KEYDOWN, key, 1);
    PostMessageW(to, WM_KEYUP, key, 0xC0000001);
}

// The same with Ctrl (and Shift) held down.
void PressWithControl(WORD key, bool shift = false) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    PostKey(GetFocus(), key);
}

void ReleaseModifiers() {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0;
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
}

}  // namespace

class Win32Keyboard : public WindowFixture {
  protected:
    // Runs the loop over a click just posted, then until no call runs and what the call's end
    // queued has run too.
    void Settle() {
        Pump();
        ASSERT_TRUE(PumpUntil([&] { return !window().pages().Busy(); }));
        Pump();
    }
    // Clicks "0、生成初始化配置" from its focus against a service that never answers; returns the
    // button with the call running.
    HWND StartACallThatHangs(const ScriptedServer& silent) {
        window().SelectPage(pages::kExchangePage, true);
        setText("edtExeIp", Utf16(silent.BaseAddress()));
        HWND button = control("btn3");
        SetFocus(button);
        clickThroughLoop("btn3");
        EXPECT_TRUE(PumpUntil([&] { return window().pages().Busy(); }));
        return button;
    }
};

// The window opens with the focus on a field of the page in front, so what the user types first
// is not lost on the window itself.
TEST_F(Win32Keyboard, TheWindowOpensWithTheFocusOnTheFrontPage) {
    const pages::Form& form = pages::DemoForm();
    HWND page = control(form.pages.at(window().currentPage()).name.c_str());
    HWND focus = GetFocus();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(IsChild(page, focus));
    EXPECT_TRUE(IsWindowVisible(focus) && IsWindowEnabled(focus));
}

// A call turns its button off, and a control turned off loses the keyboard focus; a message box
// takes it too. When the call ends, or the box is answered, the focus is back on the button, so
// the next Space or Enter is the button's and not lost on the window.
TEST_F(Win32Keyboard, TheFocusComesBackToTheButtonAfterACallOrABox) {
    const Text dead = Utf16(loopback::UnusedAddress());
    struct {
        const char* name;
        pages::PagePosition page;
        const char* button;
        std::vector<std::pair<const char*, Text>> fields;
        size_t boxes;
    } cases[] = {
        {"service call whose transport fails: an error box",
         pages::kExchangePage,
         "btn3",
         {{"edtExeIp", dead}},
         1},
        {"library call whose own check fails: an error box",
         pages::kIndustryPage,
         "Button1",
         {{"Edit1", Utf16(REFERENCE_LIBRARY_PATH)}, {"Memo1", u""}},
         1},
        {"library call that succeeds",
         pages::kInternalPage,
         "Button16",
         {{"Edit4", Utf16(REFERENCE_LIBRARY_PATH)},
          {"Edit5", u"PrintPreview"},
          {"Memo6", u"d"},
          {"Memo7", u"c"}},
         0},
        {"handler on the window's thread that shows a notice",
         pages::kIndustryPage,
         "Button8",
         {{"Memo11", u""}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window().SelectPage(c.page, true);
        for (const auto& [field, value] : c.fields) setText(field, value);
        HWND button = control(c.button);
        SetFocus(button);
        ASSERT_EQ(GetFocus(), button);
        clickThroughLoop(c.button);
        Settle();
        EXPECT_EQ(boxes().size(), c.boxes);
        EXPECT_EQ(GetFocus(), button);
    }
}

// The user puts the focus into a field while a call runs, then cancels it with Esc: the focus
// stays where the user put it, through the cancel's notice.
TEST_F(Win32Keyboard, AFocusMovedDuringACallStaysThere) {
    ScriptedServer silent({ScriptedServer::Answer{"", false, true}});
    StartACallThatHangs(silent);
    HWND field = control("edt2");
    SetFocus(field);
    PostKey(field, VK_ESCAPE);
    Settle();
    const std::vector<ShownBox> shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(GetFocus(), field);
}

// A call started by a click turns its focused button off: the keys go to the window meanwhile, so
// Esc cancels the call; the cancel button stays on top of the status bar that ticks under it.
TEST_F(Win32Keyboard, EscCancelsACallStartedFromItsButton) {
    ScriptedServer silent({ScriptedServer::Answer{"", false, true}});
    HWND button = StartACallThatHangs(silent);
    EXPECT_EQ(GetFocus(), window().handle());
    HWND cancel = control("btnCancel");
    HWND bar = control("StatusBar1");
    bool barBelow = false;
    for (HWND h = GetWindow(cancel, GW_HWNDNEXT); h; h = GetWindow(h, GW_HWNDNEXT)) {
        if (h == bar) barBelow = true;
    }
    EXPECT_TRUE(barBelow) << "the status bar is drawn over the cancel button";
    PostKey(GetFocus(), VK_ESCAPE);
    Settle();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(GetFocus(), button);
}

// Clicking the cancel button moves the focus onto it; when the call ends and the button goes
// off, the focus goes back to the button the call was started from, not to the window.
TEST_F(Win32Keyboard, TheFocusComesBackAfterACancelByTheButton) {
    ScriptedServer silent({ScriptedServer::Answer{"", false, true}});
    HWND button = StartACallThatHangs(silent);
    HWND cancel = control("btnCancel");
    ASSERT_TRUE(IsWindowEnabled(cancel));
    SetFocus(cancel);
    clickThroughLoop("btnCancel");
    Settle();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(GetFocus(), button);
}

// Esc with no call running changes nothing: a multi-line edit answers it by closing its parent,
// which took the page and its controls with it, and the close then saved empty settings.
TEST_F(Win32Keyboard, EscInAMemoWithNoCallLeavesThePageWhole) {
    const pages::Form& form = pages::DemoForm();
    for (const pages::Control& c : form.controls) {
        if (c.kind != pages::Kind::Memo && c.kind != pages::Kind::RichEdit) continue;
        if (c.page < 0 || !form.pages.at(c.page).tabVisible || !c.visible) continue;
        SCOPED_TRACE(c.name);
        window().SelectPage(static_cast<pages::PagePosition>(c.page), false);
        HWND page = control(form.pages.at(c.page).name.c_str());
        HWND memo = control(c.name.c_str());
        const Text before = text(c.name.c_str());
        SetFocus(memo);
        PostKey(memo, VK_ESCAPE);
        Pump();
        ASSERT_TRUE(IsWindow(page) && IsWindow(memo));
        EXPECT_TRUE(IsWindowVisible(memo));
        EXPECT_EQ(text(c.name.c_str()), before);
    }
    EXPECT_FALSE(window().pages().Busy());
    EXPECT_TRUE(boxes().empty());
}

// Ctrl+Tab and Ctrl+Shift+Tab (and Ctrl+PageDown, Ctrl+PageUp) step through the shown tabs from
// any control, as the user's tab click does: the page change runs, and the hidden pages are never
// reached.
TEST_F(Win32Keyboard, ControlTabStepsThroughTheShownPages) {
    const pages::Form& form = pages::DemoForm();
    std::vector<int> shown;
    for (size_t i = 0; i < form.pages.size(); ++i) {
        if (form.pages[i].tabVisible) shown.push_back(static_cast<int>(i));
    }
    ASSERT_GE(shown.size(), 2u);
    struct {
        const char* name;
        WORD key;
        bool shift;
        int step;
    } cases[] = {
        {"Ctrl+Tab", VK_TAB, false, 1},
        {"Ctrl+Shift+Tab", VK_TAB, true, -1},
        {"Ctrl+PageDown", VK_NEXT, false, 1},
        {"Ctrl+PageUp", VK_PRIOR, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window().SelectPage(pages::kExchangePage, false);
        SetFocus(control("edt2"));
        size_t at = std::find(shown.begin(), shown.end(), pages::kExchangePage) - shown.begin();
        for (size_t round = 0; round < shown.size() + 1; ++round) {
            PressWithControl(c.key, c.shift);
            Pump();
            ReleaseModifiers();
            at = (at + shown.size() + c.step) % shown.size();
            ASSERT_EQ(window().currentPage(), shown[at]) << "round " << round;
        }
    }
}

// Stepping to the tools page by keys runs its page change: the stored application id comes back.
TEST_F(Win32Keyboard, APageReachedByKeysRunsThePageChange) {
    {
        std::FILE* ini = std::fopen((dir() + "\\config.ini").c_str(), "wb");
        ASSERT_NE(ini, nullptr);
        std::fputs("[InitParams]\r\nAppID=stored\r\n", ini);
        std::fclose(ini);
    }
    window().SelectPage(pages::kExchangePage, false);
    setText("edtappidp", u"typed");
    SetFocus(control("edtappidp"));
    PressWithControl(VK_TAB);
    Pump();
    ReleaseModifiers();
    ASSERT_EQ(window().currentPage(), pages::kToolsPage);
    EXPECT_EQ(Utf8(text("edtappidp")), "stored");
}

// Tab and Shift+Tab leave a memo for the next and previous control, as they leave a single-line
// field, and type nothing into it.
TEST_F(Win32Keyboard, TabLeavesAMemo) {
    struct {
        pages::PagePosition page;
        const char* memo;
    } cases[] = {{pages::kExchangePage, "mmodatap"}, {pages::kToolsPage, "RichEdit1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memo);
        window().SelectPage(c.page, false);
        setText(c.memo, u"a\r\nb");
        HWND memo = control(c.memo);
        SetFocus(memo);
        PostKey(memo, VK_TAB);
        Pump();
        HWND next = GetFocus();
        EXPECT_NE(next, memo);
        EXPECT_TRUE(next && IsChild(window().handle(), next) && IsWindowVisible(next));
        EXPECT_EQ(text(c.memo), u"a\r\nb");
        // Shift+Tab from there comes back.
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_SHIFT] = 0x80;
        SetKeyboardState(keys);
        PostKey(next, VK_TAB);
        Pump();
        ReleaseModifiers();
        EXPECT_EQ(GetFocus(), memo);
        EXPECT_EQ(text(c.memo), u"a\r\nb");
    }
}

// Space and Enter press the button that has the focus.
TEST_F(Win32Keyboard, SpaceAndEnterPressTheFocusedButton) {
    window().SelectPage(pages::kToolsPage, false);
    for (WORD key : {VK_SPACE, VK_RETURN}) {
        SCOPED_TRACE(key == VK_SPACE ? "Space" : "Enter");
        setText("RichEdit1", u"abc");
        setText("RichEdit2", u"");
        HWND button = control("Button22");
        SetFocus(button);
        PostMessageW(button, WM_KEYDOWN, key, 1);
        PostMessageW(button, WM_CHAR, key == VK_SPACE ? L' ' : L'\r', 1);
        PostMessageW(button, WM_KEYUP, key, 0xC0000001);
        Pump();
        EXPECT_EQ(text("RichEdit2"), u"900150983CD24FB0D6963F7D28E17F72");
        EXPECT_EQ(GetFocus(), button);
    }
}
