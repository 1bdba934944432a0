#include "message/Formatter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "message/TextBuffer.h"
#include "platform/BenchError.h"
#include "platform/Utf.h"

namespace message {

namespace {

// Each "{" indents the lines after it by one more unit, so a text of nothing but braces grows
// with the square of its length. Past this much indentation, or past so many units for each
// character of the text when that is more, the result is refused rather than exhausting memory.
// The second bound lets long documents of ordinary depth through (a list of some 10^5 records
// already needs more than the first); indentation as deep as a runaway text's stays refused.
constexpr std::size_t kMaxIndentUnits = std::size_t{1} << 24;
constexpr std::size_t kMaxIndentUnitsPerCharacter = 8;

// The result with its indentation, which comes from one prepared run of units copied in one go.
class Output : public detail::TextBuffer {
  public:
    Output(TextView unit, std::size_t textSize)
        : TextBuffer(textSize * 2),
          unit_(unit),
          maxIndented_(std::max(kMaxIndentUnits, textSize > SIZE_MAX / kMaxIndentUnitsPerCharacter
                                                     ? SIZE_MAX
                                                     : textSize * kMaxIndentUnitsPerCharacter)) {}

    void LineBreak() { Push2(u'\r', u'\n'); }
    void Indent(long long depth) {
        if (depth <= 0 || unit_.empty()) return;
        if (static_cast<unsigned long long>(depth) > (maxIndented_ - indented_) / unit_.size()) {
            throw BenchError(platform::U("缩进过深，无法格式化"));
        }
        const std::size_t units = static_cast<std::size_t>(depth) * unit_.size();
        indented_ += units;
        // Copied in whole blocks of eight units; what lies past the indentation is overwritten
        // by the next piece.
        const std::size_t blocks = (units + 7) / 8;
        while (indentRun_.size() < blocks * 8) indentRun_.append(unit_);
        Ensure(blocks * 8);
        char16_t* d = Cursor();
        for (std::size_t i = 0; i < blocks; ++i) {
            std::memcpy(d + 8 * i, indentRun_.data() + 8 * i, 8 * sizeof(char16_t));
        }
        Advance(units);
    }

  private:
    TextView unit_;
    std::size_t maxIndented_;
    Text indentRun_;
    std::size_t indented_ = 0;
};

// Appends the text without its CR LF pairs and tabs.
void AppendCleaned(TextView text, detail::TextBuffer& out) {
    for (std::size_t i = 0, n = text.size(); i < n; ++i) {
        const char16_t c = text[i];
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') {
            ++i;
        } else if (c != u'\t') {
            out.Push(c);
        }
    }
}

}  // namespace

Text FormatJsonText(TextView unit, TextView text) {
    // CR LF pairs and tabs count as removed before anything else is looked at, strings included;
    // the walk below skips them where it meets them, which gives the same result in one pass.
    const std::size_t brace = text.find(u'{');
    if (brace == TextView::npos) {
        detail::TextBuffer out(text.size());
        AppendCleaned(text, out);
        return out.Take();
    }
    Output out(unit, text.size());
    AppendCleaned(text.substr(0, brace), out);

    long long depth = 0;
    bool afterColon = false;
    const char16_t* p = text.data() + brace;
    const char16_t* const end = text.data() + text.size();

    // After a backslash the next character left by the cleaning is copied unlooked-at (a blank
    // is dropped).
    auto copyEscaped = [&] {
        while (p != end) {
            if (*p == u'\t') {
                ++p;
            } else if (*p == u'\r' && p + 1 != end && p[1] == u'\n') {
                p += 2;
            } else {
                if (*p != u' ') out.Push(*p);
                ++p;
                return;
            }
        }
    };

    while (p != end) {
        const char16_t c = *p++;
        switch (c) {
            case u'\t':
                break;
            case u'\\':
                out.Push(c);
                copyEscaped();
                break;
            case u'"': {
                if (!afterColon) out.Indent(depth);
                out.Push(c);
                afterColon = false;
                // Inside the string: everything is copied but tabs, CR LF pairs and escapes.
                for (;;) {
                    const char16_t* run = p;
                    while (p != end && *p != u'"' && *p != u'\\' && *p != u'\t' && *p != u'\r') ++p;
                    out.Append(run, static_cast<std::size_t>(p - run));
                    if (p == end) break;
                    const char16_t s = *p++;
                    if (s == u'"') {
                        out.Push(s);
                        break;
                    }
                    if (s == u'\\') {
                        out.Push(s);
                        copyEscaped();
                    } else if (s == u'\r') {
                        if (p != end && *p == u'\n') {
                            ++p;
                        } else {
                            out.Push(s);
                        }
                    }
                }
                break;
            }
            case u',':
                out.Push(c);
                out.LineBreak();
                afterColon = false;
                break;
            case u':':
                out.Push2(c, u' ');
                afterColon = true;
                break;
            case u'{':
            case u'[':
                if (!afterColon) out.Indent(depth);
                out.Push(c);
                out.LineBreak();
                ++depth;
                afterColon = false;
                break;
            case u'}':
            case u']':
                out.LineBreak();
                out.Indent(depth - 1);
                out.Push(c);
                --depth;
                break;
            case u' ':
                break;
            case u'\r':
                if (p != end && *p == u'\n') {
                    ++p;
                    break;
                }
                [[fallthrough]];
            default: {
                // Runs of plain characters (numbers, words) outside strings are copied whole.
                const char16_t* run = p - 1;
                while (p != end && *p != u'\\' && *p != u'"' && *p != u',' && *p != u':' &&
                       *p != u'{' && *p != u'[' && *p != u'}' && *p != u']' && *p != u' ' &&
                       *p != u'\t' && *p != u'\r') {
                    ++p;
                }
                out.Append(run, static_cast<std::size_t>(p - run));
            }
        }
    }
    return out.Take();
}

}  // namespace message
