#pragma once

#include <windows.h>

namespace win32ui {

// Saves the window's client area as a 24-bit BMP file.
bool SaveClientBitmap(HWND window, const wchar_t* path);

// Half a second after the window is shown: saves the picture (its path printed on standard
// output), then closes the window the normal way.
void ScreenshotThenClose(HWND window, const wchar_t* path);

}  // namespace win32ui
