#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pages/DemoPages.h"
#include "pages/Form.h"
#include "pages/PiecedText.h"

namespace win32ui {

class Win32View;

// The bench's one window with native controls, built from the form description: a tab control
// over one panel per page, the controls on the panels, the status bar below. The handlers live in
// pages::DemoPages; this class maps the form's controls to window handles and their notifications
// to the handlers.
class TfrmDemo {
  public:
    TfrmDemo();
    ~TfrmDemo();
    TfrmDemo(const TfrmDemo&) = delete;
    TfrmDemo& operator=(const TfrmDemo&) = delete;

    // Creates the window (hidden) and runs FormCreate.
    bool Create(HINSTANCE instance);
    HWND handle() const { return window_; }
    pages::DemoPages& pages() { return *pages_; }
    HWND control(std::string_view name) const;
    const pages::Control* formControl(HWND control) const;
    int currentPage() const { return currentPage_; }
    // Brings a page to the front as the user's tab click does (PageControl1Change runs when the
    // page changes and its tab is shown).
    void SelectPage(int position, bool byUser);

    // Handles what the window's own loop must see before dispatching: Esc cancels a call.
    bool PreTranslate(MSG& msg);
    // One message of the thread's queue as the window's loop handles it: Esc, dialog keys (Tab
    // between controls), then the usual translation and dispatch.
    void Dispatch(MSG& msg);

    void SetWaitCursor(bool on);
    bool waitCursor() const { return waitCursor_; }
    // Turns a control on or off. A control turned off loses the keyboard focus; it gets it back
    // when it is turned on again, unless the user put the focus on another control meanwhile.
    // The cancel button (standIn) holds the focus only while a call runs: focus on it does not
    // keep the control the call was started from from getting it back.
    void EnableControl(HWND control, bool enabled, bool standIn = false);
    // A memo's or rich edit's text, written and read with its long lines shown in pieces; any
    // other control's text as it stands.
    void WriteBox(HWND control, TextView memoText);
    Text ReadBox(HWND control);

  private:
    static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK PanelProc(HWND, UINT, WPARAM, LPARAM);
    // A memo's own procedure before the edit control's: pastes go in in pieces, copies leave the
    // soft breaks out, and text set by other means drops them.
    static LRESULT CALLBACK MemoProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void BuildControls();
    HWND BuildControl(const pages::Control& c);
    void Layout();
    void OnCommand(HWND from, WORD code);
    // Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown and Ctrl+PageUp: the next or previous shown tab.
    bool StepPage(const MSG& msg);
    // Tab and Shift+Tab in a memo: the next or previous control, as from a single-line field.
    bool LeaveMemo(const MSG& msg);
    bool OwnsFocus(HWND control) const;
    void FocusFirstControl();

    HINSTANCE instance_ = nullptr;
    HWND window_ = nullptr;
    HWND tabs_ = nullptr;
    std::vector<HWND> panels_;
    std::vector<int> tabPages_;  // page position of each shown tab
    std::map<std::string, HWND, std::less<>> controls_;
    std::map<HWND, const pages::Control*> specs_;
    HFONT formFont_ = nullptr;
    HFONT fixedFont_ = nullptr;
    std::vector<HFONT> otherFonts_;
    int currentPage_ = 0;
    bool waitCursor_ = false;
    // The control that had the focus when the window was last deactivated (a message box over it,
    // another program in front), given back when it is activated again.
    HWND lastFocus_ = nullptr;
    // The control turned off while it had the focus; nullptr when none.
    HWND parked_ = nullptr;
    HWND standIn_ = nullptr;  // the cancel button, once seen
    struct Memo {
        pages::PiecedText pieces;
        WNDPROC control = nullptr;  // the edit control's procedure
        bool writing = false;       // the text is being set by WriteBox
    };
    std::map<HWND, std::unique_ptr<Memo>> memos_;
    std::unique_ptr<Win32View> view_;
    std::unique_ptr<pages::DemoPages> pages_;
};

// Registered message that runs work handed to the window's thread.
UINT RunPostedMessage();

}  // namespace win32ui
