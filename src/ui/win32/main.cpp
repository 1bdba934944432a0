// qmbench.exe: the window on its own. QMBENCH_SCREENSHOT=<file.bmp> saves a picture of the window
// once it is shown and then closes it the normal way (settings are written as on any close).
#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <string>

#include "ui/win32/Screenshot.h"
#include "ui/win32/Win32Window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    win32ui::TfrmDemo frmDemo;
    if (!frmDemo.Create(instance)) return 1;
    ShowWindow(frmDemo.handle(), show);
    UpdateWindow(frmDemo.handle());

    const wchar_t* screenshot = _wgetenv(L"QMBENCH_SCREENSHOT");
    if (screenshot && *screenshot) win32ui::ScreenshotThenClose(frmDemo.handle(), screenshot);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) frmDemo.Dispatch(msg);
    return static_cast<int>(msg.wParam);
}
