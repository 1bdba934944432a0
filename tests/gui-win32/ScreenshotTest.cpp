// The window's picture: saved by the renderer's own screenshot, with its Chinese captions drawn as
// glyphs, not as the empty boxes a face without Chinese characters leaves.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "pages/Form.h"
#include "support/WindowFixture.h"
#include "ui/win32/Screenshot.h"
#include "ui/win32/Win32View.h"

namespace {

// A 24-bit bottom-up BMP as the renderer saves it.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bytes;
    size_t offset = 0;
    size_t stride = 0;
    COLORREF at(int x, int y) const {
        const unsigned char* p = &bytes[offset + (height - 1 - y) * stride + x * 3];
        return RGB(p[2], p[1], p[0]);
    }
};

bool Load(const std::string& path, Picture& picture) {
    std::ifstream in(path, std::ios::binary);
    picture.bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (picture.bytes.size() < 54 || picture.bytes[0] != 'B' || picture.bytes[1] != 'M')
        return false;
    auto number = [&](size_t at) {
        int32_t value;
        std::memcpy(&value, &picture.bytes[at], 4);
        return value;
    };
    picture.offset = static_cast<size_t>(number(10));
    picture.width = number(18);
    picture.height = number(22);
    picture.stride = (static_cast<size_t>(picture.width) * 3 + 3) & ~size_t{3};
    return picture.height > 0 &&
           picture.bytes.size() >= picture.offset + picture.stride * picture.height;
}

// Which pixels of a cell differ from the background: the shape drawn there.
std::vector<bool> Shape(const Picture& picture, const RECT& cell, COLORREF background) {
    std::vector<bool> ink;
    for (int y = cell.top; y < cell.bottom; ++y) {
        for (int x = cell.left; x < cell.right; ++x) ink.push_back(picture.at(x, y) != background);
    }
    return ink;
}

}  // namespace

class Win32Screenshot : public WindowFixture {};

// Each Chinese character of a label is cut out of the saved picture at the place the label's font
// puts it (the font's own advance widths), and the shapes of different characters must differ. A
// face without Chinese glyphs draws every one of them as the same box, so equal shapes for
// different characters mean boxes, whatever box the face draws, and this needs no copy of it. An
// empty cell (nothing drawn) fails as well.
TEST_F(Win32Screenshot, ChineseCaptionsAreDrawnAsGlyphs) {
    window().SelectPage(pages::kToolsPage, false);
    RedrawWindow(window().handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump();
    const std::string path = dir() + "\\window.bmp";
    ASSERT_TRUE(win32ui::SaveClientBitmap(window().handle(), Wide(Utf16(path)).c_str()));
    Picture picture;
    ASSERT_TRUE(Load(path, picture));
    RECT client{};
    GetClientRect(window().handle(), &client);
    EXPECT_EQ(picture.width, client.right);
    EXPECT_EQ(picture.height, client.bottom);
    std::printf("screenshot %s\n", path.c_str());

    const COLORREF background = GetSysColor(COLOR_BTNFACE);
    struct Glyph {
        wchar_t character;
        std::vector<bool> shape;
    };
    std::vector<Glyph> glyphs;
    for (const char* name : {"Label34", "Label35"}) {
        SCOPED_TRACE(name);
        HWND label = control(name);
        const std::wstring caption = Wide(win32ui::WindowText(label));
        RECT at{};
        GetClientRect(label, &at);
        MapWindowPoints(label, window().handle(), reinterpret_cast<POINT*>(&at), 2);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old =
            SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
        std::vector<int> ends(caption.size());
        SIZE size{};
        GetTextExtentExPointW(dc, caption.c_str(), static_cast<int>(caption.size()), INT_MAX,
                              nullptr, ends.data(), &size);
        SelectObject(dc, old);
        DeleteDC(dc);
        const int left =
            (GetWindowLongW(label, GWL_STYLE) & SS_RIGHT) ? at.right - size.cx : at.left;
        for (size_t i = 0; i < caption.size(); ++i) {
            if (caption[i] < 0x4E00 || caption[i] > 0x9FFF) continue;
            const RECT cell{left + (i ? ends[i - 1] : 0), at.top, left + ends[i],
                            std::min<LONG>(at.bottom, at.top + size.cy)};
            Glyph g{caption[i], Shape(picture, cell, background)};
            EXPECT_NE(std::count(g.shape.begin(), g.shape.end(), true), 0)
                << "nothing drawn for character " << i;
            glyphs.push_back(std::move(g));
        }
    }
    ASSERT_GE(glyphs.size(), 5u);
    std::string alike;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        for (size_t j = i + 1; j < glyphs.size(); ++j) {
            if (glyphs[i].character == glyphs[j].character) continue;
            if (glyphs[i].shape != glyphs[j].shape) continue;
            alike += Utf8(Text{static_cast<char16_t>(glyphs[i].character)}) + "=" +
                     Utf8(Text{static_cast<char16_t>(glyphs[j].character)}) + " ";
        }
    }
    EXPECT_TRUE(alike.empty()) << "different characters drawn alike (empty boxes): " << alike;
}
