// The window built from the form description with native controls.
#include "ui/win32/Win32Window.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "pages/MemoText.h"
#include "ui/win32/Win32View.h"

namespace win32ui {
namespace {

constexpr wchar_t kWindowClass[] = L"TfrmDemo";
constexpr wchar_t kPanelClass[] = L"TTabSheet";
constexpr UINT_PTR kTickTimer = 1;
constexpr int kFirstControlId = 100;
constexpr wchar_t kMemoProperty[] = L"QmBench.Memo";

std::wstring Wide(TextView text) {
    return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

// Captions of two lines are written with "\n" in the form; a static control breaks at CR LF.
std::wstring Caption(const pages::Control& c) {
    return Wide(c.kind == pages::Kind::Label ? pages::AsMemoText(c.text) : c.text);
}

HFONT MakeFont(int pixels, const wchar_t* face, DWORD charset = DEFAULT_CHARSET,
               DWORD pitch = DEFAULT_PITCH) {
    return CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       pitch | FF_DONTCARE, face);
}

// The selection of an edit control, in characters (EM_GETSEL's return value holds 16 bits each).
std::pair<size_t, size_t> Selection(HWND edit) {
    DWORD from = 0;
    DWORD to = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    return {from, to};
}

// The clipboard's text, or nothing when it holds none.
std::optional<Text> ClipboardText(HWND owner) {
    if (!OpenClipboard(owner)) return std::nullopt;
    std::optional<Text> text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* at = static_cast<const char16_t*>(GlobalLock(data))) {
            // Bounded by the block's size: a text without its NUL ends there.
            const size_t units = GlobalSize(data) / sizeof(char16_t);
            text = Text(at, std::find(at, at + units, u'\0'));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

}  // namespace

UINT RunPostedMessage() {
    static const UINT message = RegisterWindowMessageW(L"QmBench.RunPosted");
    return message;
}

TfrmDemo::TfrmDemo() = default;

TfrmDemo::~TfrmDemo() {
    // The pages may still hand work to the controls while a call ends; the controls outlive them.
    pages_.reset();
    view_.reset();
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    for (HFONT font : otherFonts_) DeleteObject(font);
    if (fixedFont_) DeleteObject(fixedFont_);
    if (formFont_) DeleteObject(formFont_);
}

bool TfrmDemo::Create(HINSTANCE instance) {
    instance_ = instance;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TfrmDemo::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    windowClass.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    RegisterClassExW(&windowClass);
    WNDCLASSEXW panelClass = windowClass;
    panelClass.lpfnWndProc = &TfrmDemo::PanelProc;
    panelClass.lpszClassName = kPanelClass;
    panelClass.hIcon = nullptr;
    RegisterClassExW(&panelClass);

    const pages::Form& form = pages::DemoForm();
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT frame{0, 0, form.clientWidth(), form.clientHeight()};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // Centred on the screen, as the form opens.
    const int left = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
    const int top = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
    window_ = CreateWindowExW(0, kWindowClass, Wide(form.caption).c_str(), style, left, top, width,
                              height, nullptr, nullptr, instance, this);
    if (!window_) return false;

    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    formFont_ = MakeFont(MulDiv(form.fontPoints, dpi, 72), Wide(form.fontFace).c_str());
    fixedFont_ = MakeFont(MulDiv(9, dpi, 72), L"Consolas", DEFAULT_CHARSET, FIXED_PITCH);

    view_ = std::make_unique<Win32View>(*this);
    pages_ = std::make_unique<pages::DemoPages>(*view_);
    pages_->closeWindow = [this] { PostMessageW(window_, WM_CLOSE, 0, 0); };
    BuildControls();
    SelectPage(form.activePage, false);
    Layout();
    SetTimer(window_, kTickTimer, 1000, nullptr);
    pages_->FormCreate();
    return true;
}

void TfrmDemo::BuildControls() {
    const pages::Form& form = pages::DemoForm();
    tabs_ = CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                            form.pageAreaWidth, form.pageAreaHeight, window_, nullptr, instance_,
                            nullptr);
    SendMessageW(tabs_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_), FALSE);
    SetWindowLongPtrW(tabs_, GWLP_ID, 1);
    for (size_t i = 0; i < form.pages.size(); ++i) {
        const pages::Page& page = form.pages[i];
        HWND panel = CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, L"",
                                     WS_CHILD | WS_CLIPSIBLINGS, 0, 0, form.pageAreaWidth,
                                     form.pageAreaHeight, window_, nullptr, instance_, this);
        panels_.push_back(panel);
        controls_.emplace(page.name, panel);
        // A native tab control cannot hide a tab: pages whose tab is hidden get none.
        if (!page.tabVisible) continue;
        std::wstring caption = Wide(page.caption);
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = caption.data();
        SendMessageW(tabs_, TCM_INSERTITEMW, tabPages_.size(), reinterpret_cast<LPARAM>(&item));
        tabPages_.push_back(static_cast<int>(i));
    }
    for (const pages::Control& c : form.controls) {
        HWND h = BuildControl(c);
        controls_.emplace(c.name, h);
        specs_.emplace(h, &c);
    }
    // Below every other control, so what lies on it (the cancel button) is drawn over it.
    for (const pages::Control& c : form.controls) {
        if (c.kind != pages::Kind::StatusBar) continue;
        SetWindowPos(controls_.at(c.name), HWND_BOTTOM, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

HWND TfrmDemo::BuildControl(const pages::Control& c) {
    HWND parent = c.page == pages::kWindowLevel ? window_ : panels_.at(c.page);
    const wchar_t* windowClass = L"STATIC";
    DWORD style = WS_CHILD | (c.visible ? WS_VISIBLE : 0);
    DWORD exStyle = 0;
    switch (c.kind) {
        case pages::Kind::Label:
            style |= SS_NOPREFIX | (c.alignRight ? SS_RIGHT : SS_LEFT);
            break;
        case pages::Kind::Edit:
            windowClass = L"EDIT";
            style |= WS_TABSTOP | ES_AUTOHSCROLL | (c.masked ? ES_PASSWORD : 0) |
                     (c.readOnly ? ES_READONLY : 0);
            exStyle = WS_EX_CLIENTEDGE;
            break;
        case pages::Kind::Memo:
            windowClass = L"EDIT";
            // No word wrap: the edit control wraps a line anew on every change at a cost that
            // grows with the square of its length (a pasted 64 KiB line took 40 s under Wine).
            style |= WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN |
                     (c.scrollBars ? WS_VSCROLL : 0) | (c.flatBorder ? WS_BORDER : 0);
            exStyle = c.flatBorder ? 0 : WS_EX_CLIENTEDGE;
            break;
        case pages::Kind::RichEdit:
            windowClass = L"EDIT";
            style |= WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN |
                     WS_VSCROLL | WS_HSCROLL;
            exStyle = WS_EX_CLIENTEDGE;
            break;
        case pages::Kind::Button:
            windowClass = L"BUTTON";
            style |= WS_TABSTOP | BS_PUSHBUTTON;
            break;
        case pages::Kind::CheckBox:
            windowClass = L"BUTTON";
            style |= WS_TABSTOP | BS_AUTOCHECKBOX;
            break;
        case pages::Kind::StatusBar:
            // The cancel button lies on it: its repaints (a second during a call) leave it be.
            style |= SS_SUNKEN | SS_LEFTNOWORDWRAP | SS_NOPREFIX | WS_CLIPSIBLINGS;
            break;
        case pages::Kind::List:
            windowClass = L"LISTBOX";
            style |= WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY;
            exStyle = WS_EX_CLIENTEDGE;
            break;
    }
    const bool hasText = c.kind != pages::Kind::Memo && c.kind != pages::Kind::RichEdit;
    const pages::Rect at = c.place;
    const int id = kFirstControlId + static_cast<int>(specs_.size());
    HWND h = CreateWindowExW(exStyle, windowClass, hasText ? Caption(c).c_str() : L"", style,
                             at.left, at.top, at.width, at.height, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    if (h && !hasText) {
        auto memo = std::make_unique<Memo>();
        SetPropW(h, kMemoProperty, memo.get());
        memo->control = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TfrmDemo::MemoProc)));
        memos_.emplace(h, std::move(memo));
    }
    HFONT font = c.fixedPitch ? fixedFont_ : formFont_;
    if (!c.fontFace.empty() || c.fontPixels > 0) {
        font = MakeFont(c.fontPixels > 0 ? c.fontPixels : 11,
                        c.fontFace.empty() ? L"Tahoma" : Wide(c.fontFace).c_str(), GB2312_CHARSET);
        otherFonts_.push_back(font);
    }
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (c.kind == pages::Kind::Edit || c.kind == pages::Kind::Memo ||
        c.kind == pages::Kind::RichEdit) {
        // The default caps (32,767 characters) would cut a pasted reply silently.
        SendMessageW(h, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
        if (!c.hint.empty()) {
            const std::wstring hint = Wide(c.hint);
            SendMessageW(h, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(hint.c_str()));
        }
        if (!hasText && !c.text.empty()) WriteBox(h, pages::AsMemoText(c.text));
    }
    if (!c.enabled) EnableWindow(h, FALSE);
    return h;
}

HWND TfrmDemo::control(std::string_view name) const {
    auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second;
}

const pages::Control* TfrmDemo::formControl(HWND control) const {
    auto it = specs_.find(control);
    return it == specs_.end() ? nullptr : it->second;
}

void TfrmDemo::SelectPage(int position, bool byUser) {
    const bool changed = position != currentPage_;
    currentPage_ = position;
    for (size_t i = 0; i < panels_.size(); ++i) {
        ShowWindow(panels_[i], static_cast<int>(i) == position ? SW_SHOW : SW_HIDE);
    }
    auto tab = std::find(tabPages_.begin(), tabPages_.end(), position);
    if (tab != tabPages_.end()) {
        SendMessageW(tabs_, TCM_SETCURSEL, tab - tabPages_.begin(), 0);
    }
    if (byUser && changed && pages_) pages_->PageChanged();
}

void TfrmDemo::Layout() {
    if (!tabs_) return;
    const pages::Form& form = pages::DemoForm();
    RECT client{};
    GetClientRect(window_, &client);
    const int width = std::max<int>(client.right, form.clientWidth());
    const int height = std::max<int>(client.bottom, form.clientHeight());
    const int addedWidth = width - form.clientWidth();
    const int addedHeight = height - form.clientHeight();
    const int pageAreaHeight = height - form.statusBarHeight;
    SetWindowPos(tabs_, nullptr, 0, 0, width, pageAreaHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT display{0, 0, width, pageAreaHeight};
    SendMessageW(tabs_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    for (HWND panel : panels_) {
        SetWindowPos(panel, HWND_TOP, display.left, display.top, display.right - display.left,
                     display.bottom - display.top, SWP_NOACTIVATE);
    }
    for (const pages::Control& c : form.controls) {
        const pages::Rect at = pages::PlaceAt(c, addedWidth, addedHeight);
        SetWindowPos(control(c.name), nullptr, at.left, at.top, at.width, at.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(window_, nullptr, TRUE);
}

void TfrmDemo::WriteBox(HWND control, TextView memoText) {
    auto memo = memos_.find(control);
    if (memo == memos_.end()) {
        SetWindowText16(control, memoText);
        return;
    }
    const Text shown = memo->second->pieces.Show(memoText);
    memo->second->writing = true;
    SetWindowText16(control, shown);
    memo->second->writing = false;
}

Text TfrmDemo::ReadBox(HWND control) {
    auto memo = memos_.find(control);
    if (memo == memos_.end() || !memo->second->pieces.Tracking()) return WindowText(control);
    return memo->second->pieces.Read(WindowText(control));
}

void TfrmDemo::SetWaitCursor(bool on) {
    waitCursor_ = on;
    POINT at{};
    GetCursorPos(&at);
    SetCursorPos(at.x, at.y);  // makes the system ask for the cursor again
}

void TfrmDemo::EnableControl(HWND control, bool enabled, bool standIn) {
    if (standIn) standIn_ = control;
    if (!enabled) {
        const bool focused = GetFocus() == control;
        EnableWindow(control, FALSE);
        if (focused) {
            if (control == standIn_ && OwnsFocus(parked_)) {
                SetFocus(parked_);  // the call is over and its button is on again
                parked_ = nullptr;
                return;
            }
            if (control != standIn_) parked_ = control;
            // A control turned off leaves the focus nowhere, and the keys then reach no one as
            // keys: the window takes it, so Esc cancels a call started by a click.
            SetFocus(window_);
        }
        return;
    }
    EnableWindow(control, TRUE);
    if (control != parked_) return;
    parked_ = nullptr;
    // The focus left on the window itself, nowhere, or on the cancel button (a click on it
    // during the call) was not put anywhere by the user.
    const HWND focus = GetFocus();
    if (focus && focus != window_ && focus != standIn_) return;
    if (GetActiveWindow() == window_) {
        SetFocus(control);
    } else if (!OwnsFocus(lastFocus_)) {
        lastFocus_ = control;  // a box or another program is in front: given back on activation
    }
}

bool TfrmDemo::OwnsFocus(HWND control) const {
    return control && control != window_ && IsWindow(control) && IsChild(window_, control) &&
           IsWindowVisible(control) && IsWindowEnabled(control);
}

void TfrmDemo::FocusFirstControl() {
    if (currentPage_ < 0 || currentPage_ >= static_cast<int>(panels_.size())) {
        SetFocus(window_);
        return;
    }
    HWND panel = panels_[currentPage_];
    HWND first = GetNextDlgTabItem(panel, nullptr, FALSE);
    SetFocus(first && IsChild(panel, first) ? first : window_);
}

bool TfrmDemo::StepPage(const MSG& msg) {
    if (msg.message != WM_KEYDOWN || GetKeyState(VK_CONTROL) >= 0 || tabPages_.empty()) {
        return false;
    }
    int step = 0;
    if (msg.wParam == VK_TAB) step = GetKeyState(VK_SHIFT) < 0 ? -1 : 1;
    if (msg.wParam == VK_NEXT) step = 1;
    if (msg.wParam == VK_PRIOR) step = -1;
    if (step == 0 || (msg.hwnd != window_ && !IsChild(window_, msg.hwnd))) return false;
    const int count = static_cast<int>(tabPages_.size());
    auto at = std::find(tabPages_.begin(), tabPages_.end(), currentPage_);
    const int from = at == tabPages_.end() ? 0 : static_cast<int>(at - tabPages_.begin());
    SelectPage(tabPages_[(from + step + count) % count], true);
    // The control that had the focus went with its page.
    if (!OwnsFocus(GetFocus())) FocusFirstControl();
    return true;
}

bool TfrmDemo::LeaveMemo(const MSG& msg) {
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_TAB || GetKeyState(VK_CONTROL) < 0) {
        return false;
    }
    const pages::Control* c = formControl(msg.hwnd);
    if (!c || (c->kind != pages::Kind::Memo && c->kind != pages::Kind::RichEdit)) return false;
    // A multi-line edit keeps the Tab key and hands it on only to a dialog's own window, which
    // this window is not: the focus would stay in the memo for good.
    HWND next = GetNextDlgTabItem(window_, msg.hwnd, GetKeyState(VK_SHIFT) < 0);
    if (next && next != msg.hwnd) {
        SetFocus(next);
        if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
            SendMessageW(next, EM_SETSEL, 0, -1);
        }
    }
    return true;
}

bool TfrmDemo::PreTranslate(MSG& msg) {
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && pages_ && pages_->Busy()) {
        pages_->Cancel();
        return true;
    }
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
        // Enter presses the focused button, as Space does: the dialog keys would make it the
        // window's OK command, which nothing here answers.
        const pages::Control* c = formControl(msg.hwnd);
        if (c && c->kind == pages::Kind::Button) {
            if (IsWindowEnabled(msg.hwnd)) SendMessageW(msg.hwnd, BM_CLICK, 0, 0);
            return true;
        }
    }
    return StepPage(msg) || LeaveMemo(msg);
}

void TfrmDemo::Dispatch(MSG& msg) {
    if (PreTranslate(msg)) return;
    if (window_ && IsDialogMessageW(window_, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void TfrmDemo::OnCommand(HWND from, WORD code) {
    if (code == EN_CHANGE) {
        // The user changed a memo: its soft breaks follow the change.
        auto memo = memos_.find(from);
        if (memo != memos_.end() && !memo->second->writing && memo->second->pieces.Tracking()) {
            memo->second->pieces.Edited(WindowText(from), Selection(from).second);
        }
        return;
    }
    const pages::Control* c = formControl(from);
    if (!c) return;
    if (c->kind == pages::Kind::List && code == LBN_SELCHANGE) pages_->Selected(c->name);
    if (code != BN_CLICKED) return;
    if (c->kind == pages::Kind::Button) pages_->Click(c->name);
    if (c->kind == pages::Kind::CheckBox) pages_->Toggled(c->name);
}

LRESULT TfrmDemo::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == RunPostedMessage()) {
        std::unique_ptr<std::function<void()>> work(
            reinterpret_cast<std::function<void()>*>(lParam));
        if (work && *work) (*work)();
        return 0;
    }
    switch (message) {
        case WM_SIZE:
            Layout();
            return 0;
        case WM_GETMINMAXINFO: {
            const pages::Form& form = pages::DemoForm();
            RECT frame{0, 0, form.clientWidth(), form.clientHeight()};
            AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)),
                               FALSE, 0);
            auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            limits->ptMinTrackSize.x = frame.right - frame.left;
            limits->ptMinTrackSize.y = frame.bottom - frame.top;
            return 0;
        }
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->hwndFrom == tabs_ && header->code == TCN_SELCHANGE) {
                const LRESULT tab = SendMessageW(tabs_, TCM_GETCURSEL, 0, 0);
                if (tab >= 0 && tab < static_cast<LRESULT>(tabPages_.size())) {
                    SelectPage(tabPages_[tab], true);
                }
            }
            return 0;
        }
        case WM_COMMAND:
            OnCommand(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
            return 0;
        case WM_TIMER:
            if (wParam == kTickTimer && pages_) pages_->Tick();
            return 0;
        case WM_SETCURSOR:
            if (waitCursor_) {
                SetCursor(LoadCursor(nullptr, IDC_WAIT));
                return TRUE;
            }
            break;
        case WM_CTLCOLORSTATIC:
            SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        case WM_CLOSE:
            if (pages_->CloseRequested()) DestroyWindow(window_);
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                lastFocus_ = OwnsFocus(focus) ? focus : nullptr;
                return 0;
            }
            if (HIWORD(wParam)) break;  // minimised
            // Back from a message box or another program: the keys go where they went before.
            if (OwnsFocus(lastFocus_)) {
                SetFocus(lastFocus_);
            } else if (!parked_) {
                FocusFirstControl();
            } else {
                SetFocus(window_);  // the parked control takes it back when turned on
            }
            return 0;
        case WM_ENDSESSION:
            // The session ends: the settings are saved as a close would save them, a call running
            // or not (the process ends with the session either way).
            if (wParam && pages_) pages_->FormClose();
            return 0;
        case WM_DESTROY:
            KillTimer(window_, kTickTimer);
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

LRESULT CALLBACK TfrmDemo::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<TfrmDemo*>(create->lpCreateParams);
        self->window_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TfrmDemo*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
}

// A page's panel passes what its controls report to the window.
LRESULT CALLBACK TfrmDemo::PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<TfrmDemo*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) {
        switch (message) {
            case WM_COMMAND:
            case WM_NOTIFY:
            case WM_CTLCOLORSTATIC:
                return self->Handle(message, wParam, lParam);
            case WM_CLOSE:
                // A multi-line edit answers Esc by closing its parent, which would take the page
                // with it; Esc means something only during a call, and the window handles it.
                return 0;
            case WM_SETCURSOR:
                if (self->waitCursor_) return self->Handle(message, wParam, lParam);
                break;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK TfrmDemo::MemoProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* memo = static_cast<Memo*>(GetPropW(hwnd, kMemoProperty));
    if (!memo) return DefWindowProcW(hwnd, message, wParam, lParam);
    const WNDPROC control = memo->control;
    const bool readOnly = (GetWindowLongPtrW(hwnd, GWL_STYLE) & ES_READONLY) != 0;
    switch (message) {
        case WM_SETTEXT:
            if (!memo->writing) memo->pieces.Clear();
            break;
        case WM_PASTE: {
            if (readOnly) break;
            const std::optional<Text> pasted = ClipboardText(hwnd);
            if (!pasted || (!memo->pieces.Tracking() && !pages::PiecedText::HasLongLine(*pasted))) {
                break;
            }
            const auto [from, to] = Selection(hwnd);
            const std::wstring put = Wide(memo->pieces.Paste(WindowText(hwnd), from, to, *pasted));
            SendMessageW(hwnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(put.c_str()));
            memo->pieces.EndPaste();
            return 0;
        }
        case WM_COPY:
        case WM_CUT: {
            if (!memo->pieces.Tracking()) break;
            const auto [from, to] = Selection(hwnd);
            if (from == to) return 0;
            PutOnClipboard(hwnd, memo->pieces.Selected(WindowText(hwnd), from, to));
            if (message == WM_CUT && !readOnly) {
                SendMessageW(hwnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L""));
            }
            return 0;
        }
        case WM_KEYDOWN: {
            // The edit control answers Shift+Insert, Ctrl+Insert and Shift+Delete itself, without
            // the messages above: they are turned into those messages, as its Ctrl+V, Ctrl+C and
            // Ctrl+X are.
            const bool shift = GetKeyState(VK_SHIFT) < 0;
            const bool ctrl = GetKeyState(VK_CONTROL) < 0;
            UINT command = 0;
            if (wParam == VK_INSERT) command = shift ? WM_PASTE : ctrl ? WM_COPY : 0;
            if (wParam == VK_DELETE && shift && !ctrl) {
                const auto [from, to] = Selection(hwnd);
                if (from != to) command = WM_CUT;
            }
            if (command == 0) break;
            SendMessageW(hwnd, command, 0, 0);
            return 0;
        }
        case WM_NCDESTROY:
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(control));
            RemovePropW(hwnd, kMemoProperty);
            break;
    }
    return CallWindowProcW(control, hwnd, message, wParam, lParam);
}

}  // namespace win32ui
