#include "message/Formatter.h"

#include "message/TextBuffer.h"
#include "platform/BenchError.h"
#include "platform/Utf.h"

namespace message {

namespace {

// Each "{" indents the lines after it by one more unit, so a text of nothing but braces grows
// with the square of its length. Past this much indentation the result is refused rather than
// exhausting memory; texts a person reads stay far below it.
constexpr std::size_t kMaxIndentUnits = std::size_t{1} << 24;

// The result with its indentation, which comes from one prepared run of units copied in one go.
class Output : public detail::TextBuffer {
  public:
    Output(TextView unit, std::size_t expected) : TextBuffer(expected), unit_(unit) {}

    void LineBreak() { Push2(u'\r', u'\n'); }
    void Indent(long long depth) {
        if (depth <= 0 || unit_.empty()) return;
        if (static_cast<unsigned long long>(depth) > (kMaxIndentUnits - indented_) / unit_.size()) {
            throw BenchError(platform::U("缩进过深，无法格式化"));
        }
        const std::size_t units = static_cast<std::size_t>(depth) * unit_.size();
        indented_ += units;
        while (indentRun_.size() < units) indentRun_.append(unit_);
        Append(indentRun_.data(), units);
    }

  private:
    TextView unit_;
    Text indentRun_;
    std::size_t indented_ = 0;
};

}  // namespace

Text FormatJsonText(TextView unit, TextView text) {
    // CR LF pairs and tabs go before anything else is looked at, strings included.
    Text clean;
    clean.resize(text.size());
    std::size_t w = 0;
    for (std::size_t i = 0, n = text.size(); i < n; ++i) {
        char16_t c = text[i];
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') {
            ++i;
            continue;
        }
        clean[w] = c;
        w += c != u'\t';
    }
    clean.resize(w);

    const std::size_t brace = clean.find(u'{');
    if (brace == Text::npos) return clean;

    Output out(unit, clean.size() * 2);
    out.Append(clean.data(), brace);

    long long depth = 0;
    bool inString = false;
    bool afterColon = false;
    bool escapeNext = false;
    const char16_t* p = clean.data() + brace;
    const char16_t* const end = clean.data() + clean.size();
    while (p != end) {
        const char16_t c = *p;
        if (escapeNext) {
            escapeNext = false;
            if (c != u' ') out.Push(c);
            ++p;
            continue;
        }
        if (inString && c != u'"' && c != u'\\') {
            const char16_t* run = p;
            while (p != end && *p != u'"' && *p != u'\\') ++p;
            out.Append(run, static_cast<std::size_t>(p - run));
            continue;
        }
        ++p;
        switch (c) {
            case u'\\':
                out.Push(c);
                escapeNext = true;
                break;
            case u'"':
                if (!inString && !afterColon) out.Indent(depth);
                out.Push(c);
                inString = !inString;
                afterColon = false;
                break;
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
            default: {
                // Runs of plain characters (numbers, words) outside strings are copied whole.
                const char16_t* run = p - 1;
                while (p != end && *p != u'\\' && *p != u'"' && *p != u',' && *p != u':' &&
                       *p != u'{' && *p != u'[' && *p != u'}' && *p != u']' && *p != u' ') {
                    ++p;
                }
                out.Append(run, static_cast<std::size_t>(p - run));
            }
        }
    }
    return out.Take();
}

}  // namespace message
