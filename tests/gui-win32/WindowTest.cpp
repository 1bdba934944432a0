// The native window built from the form description, and the pages driven through it.
#include <windows.h>

#include <commctrl.h>

#include <map>
#include <string>

#include "pages/Form.h"
#include "pages/MemoText.h"
#include "pages/PageTexts.h"
#include "support/WindowFixture.h"
#include "ui/win32/Win32View.h"

namespace {

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

}  // namespace

class Win32Window : public WindowFixture {};

TEST_F(Win32Window, EveryControlOfTheFormIsANativeControlWithItsCaption) {
    using pages::Kind;
    // The native class each kind is made of, and the style bits that make it that kind.
    const std::map<Kind, std::pair<std::wstring, LONG>> natives = {
        {Kind::Label, {L"Static", 0}},
        {Kind::Edit, {L"Edit", 0}},
        {Kind::Memo, {L"Edit", ES_MULTILINE}},
        {Kind::RichEdit, {L"Edit", ES_MULTILINE}},
        {Kind::Button, {L"Button", BS_PUSHBUTTON}},
        {Kind::CheckBox, {L"Button", BS_AUTOCHECKBOX}},
        {Kind::List, {L"ListBox", LBS_NOTIFY}},
        {Kind::StatusBar, {L"Static", 0}},
    };
    const pages::Form& form = pages::DemoForm();
    ASSERT_FALSE(form.controls.empty());
    for (const pages::Control& c : form.controls) {
        SCOPED_TRACE(c.name);
        HWND h = window().control(c.name);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(_wcsicmp(ClassOf(h).c_str(), natives.at(c.kind).first.c_str()), 0)
            << Utf8(Text(reinterpret_cast<const char16_t*>(ClassOf(h).c_str())));
        const LONG style = GetWindowLongW(h, GWL_STYLE);
        EXPECT_EQ(style & natives.at(c.kind).second, natives.at(c.kind).second);
        EXPECT_EQ((style & ES_PASSWORD) != 0, c.masked && c.kind == Kind::Edit);
        EXPECT_EQ(IsWindowEnabled(h) != FALSE, c.enabled);
        if (c.kind == Kind::Edit || c.kind == Kind::Memo || c.kind == Kind::RichEdit) {
            EXPECT_EQ((style & ES_READONLY) != 0, c.readOnly);
        }
        // Captions as the form has them, CR LF between lines (fields are filled at start).
        const Text shown = win32ui::WindowText(h);
        if (c.kind == Kind::Label || c.kind == Kind::Button || c.kind == Kind::CheckBox) {
            EXPECT_EQ(shown, pages::AsMemoText(c.text)) << Utf8(shown);
        }
        // On the panel of its page, or on the window itself.
        HWND expectedParent = c.page == pages::kWindowLevel
                                  ? window().handle()
                                  : window().control(form.pages.at(c.page).name);
        EXPECT_EQ(GetParent(h), expectedParent);
    }
}

TEST_F(Win32Window, TabsCarryThePagesCaptions) {
    const pages::Form& form = pages::DemoForm();
    HWND tabs = FindWindowExW(window().handle(), nullptr, WC_TABCONTROLW, nullptr);
    ASSERT_NE(tabs, nullptr);
    std::vector<Text> expected;
    for (const pages::Page& page : form.pages) {
        if (page.tabVisible) expected.push_back(page.caption);
    }
    std::vector<Text> shown;
    const int count = static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t caption[128] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = caption;
        item.cchTextMax = 128;
        SendMessageW(tabs, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
        shown.emplace_back(reinterpret_cast<const char16_t*>(caption));
    }
    EXPECT_EQ(shown, expected);
}

// Handlers run through the view over the native controls: fields read and written, boxes shown as
// message boxes captioned with the application title.
TEST_F(Win32Window, PagesRunThroughTheView) {
    struct {
        const char* name;
        const char* field;
        Text input;
        const char* button;
        const char* result;
        Text expected;  // the result field afterwards
        std::optional<ShownBox> box;
    } cases[] = {
        {"MD5 tool", "RichEdit1", u"abc", "Button22", "RichEdit2",
         u"900150983CD24FB0D6963F7D28E17F72", std::nullopt},
        {"JSON format tool", "mmodatamp", u"[{\"a\":1}]", "Button20", "mmodatamp",
         u"[{\r\n   \"a\": 1\r\n}\r\n]", std::nullopt},
        {"request without data: a notice", "Memo11", u"", "Button8", "Memo12", u"",
         ShownBox{L"", Wide(pages::texts::kNoData), false}},
        {"request format without JSON: an error", "Memo12", u"", "Button23", "Memo1", u"",
         ShownBox{L"", Wide(Text(pages::texts::kNoJsonContent) + u"."), true}},
    };
    const std::wstring title = Wide(pages::texts::kApplicationTitle);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        win32ui::Win32View view(window());
        view.SetText(c.field, c.input);
        window().pages().Click(c.button);  // a box's modal loop returns once it is answered
        EXPECT_EQ(view.GetText(c.result), c.expected) << Utf8(view.GetText(c.result));
        const std::vector<ShownBox> shown = boxes();
        ASSERT_EQ(shown.size(), c.box ? 1u : 0u);
        if (!c.box) continue;
        EXPECT_EQ(shown[0].caption, title);
        EXPECT_EQ(shown[0].hasIcon, c.box->hasIcon);
        if (!c.box->text.empty()) {
            EXPECT_EQ(shown[0].text, c.box->text);
        }
        EXPECT_FALSE(shown[0].text.empty());
    }
}

// A window's text, a box's and the clipboard's end at the first NUL: a text holding one (a reply, a
// decoded Base64 text) shows a stand-in for it and keeps everything after it in view.
TEST_F(Win32Window, ATextHoldingNulsIsShownWhole) {
    using namespace std::string_literals;
    win32ui::Win32View view(window());
    const struct {
        const char* control;
        Text shown;
        Text read;
    } cases[] = {
        {"Memo1", u"{\"a\":\"x\0y\"}\0tail"s, u"{\"a\":\"x\u2400y\"}\u2400tail"},
        {"Memo1", u"\0\0"s, u"\u2400\u2400"},
        {"edtdeptp", u"ab\0cd"s, u"ab\u2400cd"},
    };
    for (const auto& c : cases) {
        view.SetText(c.control, c.shown);
        EXPECT_EQ(view.GetText(c.control), c.read) << c.control;
    }
    // The exchange record's copy, too.
    view.CopyText(u"ab\0cd"s);
    ASSERT_TRUE(OpenClipboard(window().handle()));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const wchar_t* copied = data ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
    EXPECT_EQ(copied ? std::wstring(copied) : std::wstring(), L"ab\u2400cd");
    if (copied) GlobalUnlock(data);
    CloseClipboard();
    // And a box (whose text may quote a peer).
    view.Error(u"ab\0cd"s);
    const std::vector<ShownBox> shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, L"ab\u2400cd");
}

// A click that the button itself reports through the message loop (BN_CLICKED to its page, on to
// the window), as the mouse makes it.
TEST_F(Win32Window, ButtonClickedThroughTheMessageLoop) {
    window().SelectPage(pages::kToolsPage, true);
    setText("RichEdit1", u"中文");
    setText("RichEdit2", u"");
    clickThroughLoop("Button22");
    ASSERT_TRUE(PumpUntil([&] { return !text("RichEdit2").empty(); }));
    // MD5 of the UTF-8 bytes E4 B8 AD E6 96 87.
    EXPECT_EQ(text("RichEdit2"), u"A7BAC2239FCDCB3A067903D8077C4A07");
}

// A library call runs off the window's thread; its result reaches the memo through the window's
// own loop, and the page's buttons come back on.
TEST_F(Win32Window, LibraryCallPostsItsResultBackThroughTheLoop) {
    window().SelectPage(pages::kInternalPage, true);
    setText("Edit4", Utf16(REFERENCE_LIBRARY_PATH));
    setText("Edit5", u"PrintPreview");
    setText("Memo6", u"数据");
    setText("Memo7", u"cfg");
    setText("Memo8", u"");
    clickThroughLoop("Button16");
    ASSERT_TRUE(PumpUntil([&] { return !text("Memo8").empty() && !window().pages().Busy(); }));
    EXPECT_NE(Utf8(text("Memo8")).find("\"data\":\"数据\",\"config\":\"cfg\""), std::string::npos)
        << Utf8(text("Memo8"));
    EXPECT_TRUE(IsWindowEnabled(control("Button16")));
    EXPECT_TRUE(boxes().empty());
}
