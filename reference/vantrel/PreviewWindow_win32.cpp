/*
 * Shows a text in a read-only edit control that fills a top-level window. OpenPreviewWindow pins
 * the library first, registers the class under the pinned module, creates the frame hidden, puts
 * the edit control in it and shows it last. From then on PreviewProc keeps the control fitted to
 * the frame.
 */
#include <windows.h>

#include <string>

#include "PreviewWindow.h"

namespace vantrel {
namespace {

LRESULT CALLBACK PreviewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            // There is no child until the edit control exists, so a size message before that has
            // nothing to move.
            if (HWND page = GetWindow(window, GW_CHILD)) {
                MoveWindow(page, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            }
            return 0;
        case WM_PAINT: {
            // BeginPaint validates the update region; returning 0 without it would bring WM_PAINT
            // back endlessly.
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The caller frees the library once the export returns; the window's procedure must stay behind,
// so the library stays loaded for the rest of the process once it has opened a window.
HINSTANCE PinThisLibrary() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&PreviewProc), &module);
    return module;
}

}  // namespace

void OpenPreviewWindow(const Text& data) {
    HINSTANCE instance = PinThisLibrary();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &PreviewProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kPreviewWindowClass;
    RegisterClassExW(&windowClass);  // fails harmlessly once registered
    HWND window =
        CreateWindowExW(0, kPreviewWindowClass, L"打印预览", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, 480, 360, nullptr, nullptr, instance, nullptr);
    if (!window) return;
    // wchar_t has 16 bits on Windows, so the characters carry over unchanged; the control shows
    // them up to the first NUL.
    const std::wstring page(reinterpret_cast<const wchar_t*>(data.data()), data.size());
    CreateWindowExW(0, L"EDIT", page.c_str(),
                    WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 0, 0, 480, 360,
                    window, nullptr, instance, nullptr);
    ShowWindow(window, SW_SHOWNOACTIVATE);
}

}  // namespace vantrel
