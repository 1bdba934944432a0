/*
 * Turns the pages' requests, which name controls by string, into messages and calls on native
 * windows. Each control is looked up through the window object, which also does the reading and
 * writing of text boxes, because a memo's shown text can differ from its real text. Text bound for
 * a window, list, message box or the clipboard first has its NULs replaced. Work posted here comes
 * back through the window's message handler.
 */
#include "ui/win32/Win32View.h"

#include <commdlg.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "pages/MemoText.h"
#include "pages/PageTexts.h"
#include "ui/win32/Win32Window.h"

namespace win32ui {

namespace {
std::wstring Wide(TextView text) {
    return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}
}  // namespace

Text WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return {};
    std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
    // The length asked for beforehand may be larger than the text, so the count actually copied
    // decides the size.
    const int copied = GetWindowTextW(window, buffer.data(), length + 1);
    return Text(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<size_t>(copied));
}

// A window's text, a box's and the clipboard's end at the first NUL, so a reply holding one would
// show only its start; the symbol for NUL stands in for it and the rest stays in view.
namespace {
std::wstring WithoutNuls(TextView text) {
    std::wstring wide(reinterpret_cast<const wchar_t*>(text.data()), text.size());
    std::replace(wide.begin(), wide.end(), L'\0', L'\u2400');
    return wide;
}
}  // namespace

void SetWindowText16(HWND window, TextView text) {
    SetWindowTextW(window, WithoutNuls(text).c_str());
}

HWND Win32View::handle(std::string_view control) {
    HWND h = window_.control(control);
    // An unknown name is a programming error and throws, so callers never send messages to a null
    // window.
    if (!h) throw std::logic_error("the form has no control " + std::string(control));
    return h;
}

Text Win32View::GetText(std::string_view control) { return window_.ReadBox(handle(control)); }

void Win32View::SetText(std::string_view control, TextView text) {
    HWND h = handle(control);
    const pages::Control* c = window_.formControl(h);
    const bool box = c && (c->kind == pages::Kind::Memo || c->kind == pages::Kind::RichEdit);
    // A multi-line edit breaks lines only at CR LF; a lone LF would show as a box.
    if (box) {
        // WriteBox lets a memo show long lines in pieces and marks the write as the program's own,
        // so the change notice is not taken for a user's edit.
        window_.WriteBox(h, pages::AsMemoText(Text(text)));
    } else {
        SetWindowText16(h, text);
    }
}

bool Win32View::Checked(std::string_view control) {
    return SendMessageW(handle(control), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32View::SetChecked(std::string_view control, bool checked) {
    HWND h = handle(control);
    // Read before the change, because BM_SETCHECK sends no click notice: Toggled has to be called
    // by hand, and only when the state really differs.
    const bool was = SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED;
    SendMessageW(h, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    // A state set from code keeps the fields in step, as a click does.
    if (was != checked) window_.pages().Toggled(control);
}

bool Win32View::Enabled(std::string_view control) { return IsWindowEnabled(handle(control)); }

void Win32View::SetEnabled(std::string_view control, bool enabled) {
    window_.EnableControl(handle(control), enabled, control == "btnCancel");
}

void Win32View::Focus(std::string_view control) { SetFocus(handle(control)); }

int Win32View::CurrentPage() { return window_.currentPage(); }

void Win32View::Notice(const Text& text) {
    MessageBoxW(window_.handle(), WithoutNuls(text).c_str(),
                Wide(pages::texts::kApplicationTitle).c_str(), MB_OK);
}

void Win32View::Error(const Text& text) {
    MessageBoxW(window_.handle(), WithoutNuls(text).c_str(),
                Wide(pages::texts::kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
}

std::optional<Text> Win32View::ChooseFile() {
    // The dialog reads this buffer as the initial file name, so it must start with a NUL; the
    // chosen path is written over it.
    std::wstring path(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_.handle();
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.Flags = OFN_EXPLORER;
    // Zero means the user cancelled or the dialog failed; both come back as no file.
    if (!GetOpenFileNameW(&dialog)) return std::nullopt;
    return Text(reinterpret_cast<const char16_t*>(path.c_str()));
}

void Win32View::SetItems(std::string_view control, const std::vector<Text>& items) {
    HWND list = handle(control);
    // Painting is held back while the list is refilled, so a long list is not redrawn for every
    // item; it is turned on and the list invalidated at the end.
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const Text& item : items) {
        const std::wstring line = WithoutNuls(item);
        // SendMessageW returns only after the list has handled the string, so the temporary line
        // lives long enough.
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

int Win32View::SelectedItem(std::string_view control) {
    const LRESULT item = SendMessageW(handle(control), LB_GETCURSEL, 0, 0);
    return item == LB_ERR ? -1 : static_cast<int>(item);
}

void Win32View::SelectItem(std::string_view control, int item) {
    // An item of -1 clears the selection. The list sends no LBN_SELCHANGE for this message, so the
    // pages' Selected is not called.
    SendMessageW(handle(control), LB_SETCURSEL, static_cast<WPARAM>(item), 0);
}

void Win32View::CopyText(const Text& text) { PutOnClipboard(window_.handle(), text); }

void PutOnClipboard(HWND owner, TextView text) {
    // If another program holds the clipboard open, nothing is copied and the caller is not told.
    if (!OpenClipboard(owner)) return;
    EmptyClipboard();
    const std::wstring copied = WithoutNuls(text);
    // Counts the closing NUL, which CF_UNICODETEXT requires: three characters take (3 + 1) * 2 = 8
    // bytes.
    const size_t bytes = (copied.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* at = GlobalLock(memory)) {
            std::memcpy(at, copied.c_str(), bytes);
            GlobalUnlock(memory);
            // On success the system owns the memory and it must not be freed here; on failure it
            // is still ours.
            if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

std::optional<Text> Win32View::ChooseSaveFile() {
    std::wstring path(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_.handle();
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT;
    if (!GetSaveFileNameW(&dialog)) return std::nullopt;
    return Text(reinterpret_cast<const char16_t*>(path.c_str()));
}

void Win32View::SetWaitCursor(bool on) { window_.SetWaitCursor(on); }

void Win32View::Post(std::function<void()> work) {
    // The function travels as a raw pointer in lParam. The window's handler takes ownership, runs
    // it and deletes it; if the message can't be queued, it is deleted here and the work never
    // runs.
    auto* posted = new std::function<void()>(std::move(work));
    if (!PostMessageW(window_.handle(), RunPostedMessage(), 0, reinterpret_cast<LPARAM>(posted))) {
        delete posted;
    }
}

}  // namespace win32ui
