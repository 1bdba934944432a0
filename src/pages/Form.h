#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Text.h"

// The window as data, the way a form file describes a form: every control with its kind, name,
// page, place, caption or default text, initial state and how it follows a growing window. Both
// renderers build the window from this one description; no renderer states a place of its own.
namespace pages {

enum class Kind { Label, Edit, Memo, RichEdit, Button, CheckBox, List, StatusBar };

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
    bool operator==(const Rect&) const = default;
};

// The share of the width and height the window gains beyond its design size that a control's
// left edge, top edge, width and height take on.
struct Follow {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

// Page positions in the page control, counted whether or not a tab is shown.
enum PagePosition {
    kServicePage = 0,
    kServiceTestPage,
    kInternalPage,
    kExchangePage,
    kToolsPage,
    kIndustryPage,
    kRecordPage,  // the exchange record, after the pages of the form it grew from
};

// Controls outside the page control (the status bar and its button) carry this page number.
inline constexpr int kWindowLevel = -1;

struct Control {
    Kind kind = Kind::Label;
    std::string name;
    int page = kWindowLevel;
    Rect place;        // at the design size, within its page (or the window's client area)
    Text text;         // caption, default text, or a label's lines joined by "\n"
    Text hint;         // greyed text an empty edit shows
    bool readOnly = false;
    bool enabled = true;
    bool visible = true;
    bool masked = false;       // shows a password character instead of each character
    bool fixedPitch = false;   // Base64 and JSON read better when I and l differ
    bool scrollBars = true;    // memo: vertical; rich edit: both
    bool flatBorder = false;
    bool alignRight = false;   // a label that stands left of its control
    Text fontFace;             // empty: the form's font
    int fontPixels = 0;        // 0: the form's size
    std::string buddy;         // the control a label names
    Follow follow;
};

struct Page {
    std::string name;
    Text caption;
    bool tabVisible = true;
};

struct Form {
    std::string name;
    Text caption;
    Text fontFace;
    int fontPoints = 0;
    int pageAreaWidth = 0;   // the page control, at the top of the client area
    int pageAreaHeight = 0;
    int statusBarHeight = 0;  // below the page control
    int activePage = 0;
    std::vector<Page> pages;
    std::vector<Control> controls;

    int clientWidth() const { return pageAreaWidth; }
    int clientHeight() const { return pageAreaHeight + statusBarHeight; }
    // Null for a name the form does not have.
    const Control* Find(std::string_view name) const;
};

// The bench's one window.
const Form& DemoForm();

// The control's place when the window is larger than its design size by the given amounts (never
// negative: the design size is the minimum).
Rect PlaceAt(const Control& control, int addedWidth, int addedHeight);

}  // namespace pages
