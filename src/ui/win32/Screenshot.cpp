/*
 * Copies a window's client area into a memory bitmap, reads it back as 24-bit rows and writes them
 * behind the two BMP headers. The delayed variant stores the path and starts a timer, whose
 * callback saves the picture, prints the outcome and posts a close. It needs a running message
 * loop, since the timer fires through it.
 */
#include "ui/win32/Screenshot.h"

#include <cstdio>
#include <string>
#include <vector>

namespace win32ui {

bool SaveClientBitmap(HWND window, const wchar_t* path) {
    RECT client{};
    GetClientRect(window, &client);
    const int width = client.right;
    const int height = client.bottom;
    if (width <= 0 || height <= 0) return false;
    HDC source = GetDC(window);
    HDC memory = CreateCompatibleDC(source);
    HBITMAP bitmap = CreateCompatibleBitmap(source, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
    // GetDIBits needs a bitmap that is not selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, old);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;  // bottom-up, as the file stores it
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // BMP rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes of pixels and a
    // stride of 16.
    const int stride = (width * 3 + 3) & ~3;
    std::vector<unsigned char> pixels(static_cast<size_t>(stride) * height);
    GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
              DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, source);

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* out = _wfopen(path, L"wb");
    if (!out) return false;
    bool ok = std::fwrite(&file, sizeof file, 1, out) == 1 &&
              std::fwrite(&info, sizeof info, 1, out) == 1 &&
              std::fwrite(pixels.data(), pixels.size(), 1, out) == 1;
    // Closing flushes buffered data and can fail by itself; it stands first so the file is closed
    // even after a failed write.
    ok = std::fclose(out) == 0 && ok;
    return ok;
}

namespace {
std::wstring g_path;
void CALLBACK TakeScreenshot(HWND window, UINT, UINT_PTR timer, DWORD) {
    KillTimer(window, timer);
    const bool saved = SaveClientBitmap(window, g_path.c_str());
    std::printf("%s %ls\n", saved ? "screenshot" : "screenshot failed:", g_path.c_str());
    std::fflush(stdout);
    PostMessageW(window, WM_CLOSE, 0, 0);
}
}  // namespace

void ScreenshotThenClose(HWND window, const wchar_t* path) {
    // A timer callback gets no pointer of the caller's, so the path waits here.
    g_path = path;
    SetTimer(window, 0x5153, 500, &TakeScreenshot);
}

}  // namespace win32ui
