/*
 * Drives a native window on the test's own thread while a second thread answers the message boxes
 * that window opens. SetUp creates the window first and then the watcher for the current thread; a
 * test changes controls, posts clicks, pumps the queue and collects the boxes recorded so far. The
 * two threads share the list of boxes, under a mutex, and an atomic stop flag. TearDown stops and
 * joins the watcher before the window member is destroyed.
 */
#include "support/WindowFixture.h"

#include <commctrl.h>

#include "platform/ModulePath.h"
#include "platform/Utf.h"
#include "ui/win32/Win32View.h"

std::wstring Wide(TextView text) {
    return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}
Text Utf16(const std::string& utf8) { return platform::FromUtf8Lossy(utf8); }
std::string Utf8(TextView text) { return platform::ToUtf8(text); }

namespace {

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring TextOf(HWND window) { return Wide(win32ui::WindowText(window)); }

// A destroyed window leaves a quit request behind, which would end the next message box at once.
void DropQuitRequests() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

// Stops at the first shown message box and puts it in *found. A CALLBACK, not a lambda: the
// enumeration calls it stdcall on 32-bit x86.
BOOL CALLBACK FindShownBox(HWND w, LPARAM found) {
    // #32770 is the system's dialog class, which message boxes use. TRUE goes on to the next
    // window, so a box not yet visible is left for a later poll.
    if (ClassOf(w) != L"#32770" || !IsWindowVisible(w)) return TRUE;
    *reinterpret_cast<HWND*>(found) = w;
    return FALSE;
}

}  // namespace

BoxAnswerer::BoxAnswerer(DWORD uiThread) : uiThread_(uiThread) {
    thread_ = std::thread([this] { Watch(); });
}

BoxAnswerer::~BoxAnswerer() {
    stop_ = true;
    thread_.join();
}

std::vector<ShownBox> BoxAnswerer::Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(boxes_, {});
}

void BoxAnswerer::Watch() {
    HWND answered = nullptr;
    while (!stop_) {
        HWND box = nullptr;
        EnumThreadWindows(uiThread_, &FindShownBox, reinterpret_cast<LPARAM>(&box));
        // A box can stay open for a while after OK is posted, so the same handle may turn up in
        // the next poll; remembering it keeps one box from being recorded twice.
        if (box && box != answered) {
            ShownBox shown;
            shown.caption = TextOf(box);
            for (HWND child = GetWindow(box, GW_CHILD); child;
                 child = GetWindow(child, GW_HWNDNEXT)) {
                if (ClassOf(child) != L"Static" || !IsWindowVisible(child)) continue;
                // The type bits hold a number, not flags, so they are masked out and compared
                // whole.
                if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
                    shown.hasIcon = SendMessageW(child, STM_GETICON, 0, 0) != 0;
                } else if (std::wstring t = TextOf(child); !t.empty()) {
                    shown.text = t;
                }
            }
            {
                // Recorded before OK is posted, so the entry is there by the time the call that
                // opened the box returns to the test.
                std::lock_guard lock(mutex_);
                boxes_.push_back(shown);
            }
            answered = box;
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        } else if (!box) {
            answered = nullptr;
        }
        Sleep(10);
    }
}

void WindowFixture::SetUp() {
    DropQuitRequests();
    platform::SetExecutableDirectoryForTesting(Utf16(dir_.path()) + u"\\");
    static const bool commonControls = [] {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
        return InitCommonControlsEx(&controls) != FALSE;
    }();
    ASSERT_TRUE(commonControls);
    ASSERT_TRUE(window_.Create(GetModuleHandleW(nullptr)));
    answerer_ = std::make_unique<BoxAnswerer>(GetCurrentThreadId());
    ShowWindow(window_.handle(), SW_SHOW);
    UpdateWindow(window_.handle());
    Pump();
}

void WindowFixture::TearDown() {
    answerer_.reset();
    platform::SetExecutableDirectoryForTesting(u"");
}

HWND WindowFixture::control(const char* name) {
    HWND h = window_.control(name);
    EXPECT_NE(h, nullptr) << name;
    return h;
}

Text WindowFixture::text(const char* name) { return window_.ReadBox(control(name)); }

void WindowFixture::setText(const char* name, TextView value) {
    win32ui::SetWindowText16(control(name), value);
}

void WindowFixture::Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) continue;
        window_.Dispatch(msg);
    }
}

bool WindowFixture::PumpUntil(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        // Wakes on new input or after 10 ms, so a condition that another thread makes true without
        // posting a message is still noticed.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        Pump();
    }
    return true;
}

void WindowFixture::clickThroughLoop(const char* name) {
    // Posted, not sent: this call returns at once, and the click runs only when the caller pumps.
    PostMessageW(control(name), BM_CLICK, 0, 0);
}
