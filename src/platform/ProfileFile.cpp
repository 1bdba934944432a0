#include "platform/ProfileFile.h"

#include <vector>

#include "platform/Ansi.h"
#include "platform/FileSystem.h"
#include "platform/Utf.h"

namespace platform::profile {
namespace {

constexpr BytesView kBom = "\xEF\xBB\xBF";
constexpr BytesView kUtf16Bom = "\xFF\xFE";

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// Files the bench writes are UTF-8; a file kept by an older bench or edited in a Windows editor
// holds its names and values in the ANSI code page, which would otherwise read as U+FFFD and be
// written back that way. The whole file decides: many short ANSI texts (two Chinese characters in
// GBK, say) are valid UTF-8 by chance, and only the file's other lines tell them apart.
enum class Encoding { Utf8, Ansi };

Encoding EncodingOf(BytesView contents, bool marked) {
    return marked || FromUtf8Strict(contents) ? Encoding::Utf8 : Encoding::Ansi;
}

Text DecodeText(BytesView bytes, Encoding encoding) {
    return encoding == Encoding::Ansi ? Ansi::Decode(bytes) : FromUtf8Lossy(bytes);
}

// The text in the file's encoding; nullopt when the ANSI code page cannot hold it.
std::optional<Bytes> EncodeText(TextView text, Encoding encoding) {
    if (encoding == Encoding::Utf8) return ToUtf8(text);
    Bytes bytes = Ansi::Encode(text);
    if (Ansi::Decode(bytes) != text) return std::nullopt;
    return bytes;
}

// A file saved as "Unicode" (UTF-16LE with its mark) is worked on as UTF-8 and written back as
// it came.
Bytes Utf16LeToUtf8(BytesView bytes) {
    Text text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return ToUtf8(text);
}

Bytes Utf8ToUtf16Le(BytesView bytes) {
    Text text = FromUtf8Lossy(bytes);
    Bytes out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsBlankByte(char c) { return c == ' ' || c == '\t'; }

TextView Trim(TextView s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

BytesView TrimBytes(BytesView s) {
    while (!s.empty() && IsBlankByte(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlankByte(s.back())) s.remove_suffix(1);
    return s;
}

// Simple case folding for the scripts with case that names are likely to use.
char16_t Fold(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c + 0x20;
    if (c < 0x80) return c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F) || (c >= 0xFF21 && c <= 0xFF3A)) {
        return c + 0x20;
    }
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

bool SameName(TextView a, TextView b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) return false;
    }
    return true;
}

enum class LineKind { Other, Section, BrokenSection, Entry };

struct Line {
    size_t begin = 0;  // byte offsets into the contents, without the line end
    size_t end = 0;
    size_t next = 0;  // start of the following line
    LineKind kind = LineKind::Other;
    Text name;        // section name or key
    BytesView value;  // raw bytes after "=" of an entry
};

// Splits the contents (BOM already skipped) into lines and classifies each one.
std::vector<Line> Parse(BytesView contents, size_t offset, Encoding encoding) {
    std::vector<Line> lines;
    size_t pos = offset;
    while (pos < contents.size()) {
        Line line;
        line.begin = pos;
        // CR LF, LF or a lone CR (as older editors of other systems end lines).
        size_t lineEnd = contents.find_first_of("\r\n", pos);
        line.end = lineEnd == BytesView::npos ? contents.size() : lineEnd;
        line.next = lineEnd == BytesView::npos ? contents.size() : lineEnd + 1;
        if (lineEnd != BytesView::npos && contents[lineEnd] == '\r' &&
            lineEnd + 1 < contents.size() && contents[lineEnd + 1] == '\n') {
            ++line.next;
        }
        BytesView text = TrimBytes(contents.substr(line.begin, line.end - line.begin));
        if (!text.empty() && text.front() == '[') {
            size_t close = text.find(']');
            if (close == BytesView::npos) {
                // Keys under a header without its bracket belong to no section we could name.
                line.kind = LineKind::BrokenSection;
            } else {
                line.kind = LineKind::Section;
                line.name = Text(Trim(DecodeText(text.substr(1, close - 1), encoding)));
            }
        } else if (!text.empty() && text.front() != ';') {
            size_t equals = text.find('=');
            if (equals != BytesView::npos) {
                line.kind = LineKind::Entry;
                line.name = Text(Trim(DecodeText(text.substr(0, equals), encoding)));
                line.value = TrimBytes(text.substr(equals + 1));
            }
        }
        lines.push_back(std::move(line));
        pos = lines.back().next;
    }
    return lines;
}

size_t ContentStart(BytesView contents) {
    return contents.substr(0, kBom.size()) == kBom ? kBom.size() : 0;
}

// Index range [first, last) of the lines of the first section with that name; first is the
// header's index. nullopt when absent.
std::optional<std::pair<size_t, size_t>> FindSection(const std::vector<Line>& lines,
                                                     TextView section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != LineKind::Section || !SameName(lines[i].name, section)) continue;
        size_t last = i + 1;
        while (last < lines.size() && lines[last].kind != LineKind::Section &&
               lines[last].kind != LineKind::BrokenSection) {
            ++last;
        }
        return std::make_pair(i, last);
    }
    return std::nullopt;
}

std::optional<size_t> FindKey(const std::vector<Line>& lines, std::pair<size_t, size_t> range,
                              TextView key) {
    for (size_t i = range.first + 1; i < range.second; ++i) {
        if (lines[i].kind == LineKind::Entry && SameName(lines[i].name, key)) return i;
    }
    return std::nullopt;
}

bool HasAny(TextView s, TextView chars) { return s.find_first_of(chars) != TextView::npos; }

// Blanks at either end and quotes at both ends would be taken off by the reader; a pair of
// quotes around the value keeps them.
Bytes QuoteValue(TextView value, Bytes bytes) {
    if (value.empty()) return bytes;
    bool wrap = IsBlank(value.front()) || IsBlank(value.back()) || value.front() == u'"' ||
                value.back() == u'"';
    return wrap ? "\"" + bytes + "\"" : bytes;
}

Text DecodeValue(BytesView raw, Encoding encoding) {
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
        raw = raw.substr(1, raw.size() - 2);
    }
    return DecodeText(raw, encoding);
}

}  // namespace

std::optional<Text> ReadString(TextView path, TextView section, TextView key) {
    std::optional<Bytes> contents = ReadFileBytes(path);
    if (!contents) return std::nullopt;
    const bool utf16 = contents->starts_with(kUtf16Bom);
    if (utf16) *contents = Utf16LeToUtf8(BytesView(*contents).substr(kUtf16Bom.size()));
    const size_t start = ContentStart(*contents);
    const Encoding encoding = EncodingOf(*contents, start > 0 || utf16);
    std::vector<Line> lines = Parse(*contents, start, encoding);
    auto range = FindSection(lines, Trim(section));
    if (!range) return std::nullopt;
    auto index = FindKey(lines, *range, Trim(key));
    if (!index) return std::nullopt;
    return DecodeValue(lines[*index].value, encoding);
}

bool WriteString(TextView path, TextView section, TextView key, TextView value) {
    static constexpr TextView kBreaks(u"\r\n\0", 3);
    section = Trim(section);
    key = Trim(key);
    if (section.empty() || key.empty() || HasAny(section, kBreaks) || HasAny(key, kBreaks) ||
        HasAny(value, kBreaks) || section.find(u']') != TextView::npos ||
        key.find(u'=') != TextView::npos || key.front() == u'[' || key.front() == u';') {
        return false;
    }

    // Nothing, not even the lock file, goes into a folder that takes no new files.
    if (FolderWriteProtected(path)) return false;
    std::optional<FileLock> lock = FileLock::Acquire(Text(path) + u".lock");
    if (!lock) return false;

    std::optional<Bytes> read = ReadFileBytes(path);
    // A file that is there but cannot be read must not be replaced by one without its entries.
    if (!read && (FileExists(path) || DirectoryExists(path))) return false;
    Bytes contents = read ? std::move(*read) : Bytes();
    const bool utf16 = contents.starts_with(kUtf16Bom);
    if (utf16) contents = Utf16LeToUtf8(BytesView(contents).substr(kUtf16Bom.size()));

    size_t start = ContentStart(contents);
    Encoding encoding = EncodingOf(contents, start > 0 || utf16);
    // An ANSI file stays ANSI, so that the older bench and the editor that made it read it as
    // before; one that must take a character its code page lacks becomes UTF-8 as a whole.
    std::optional<Bytes> sectionBytes = EncodeText(section, encoding);
    std::optional<Bytes> keyBytes = EncodeText(key, encoding);
    std::optional<Bytes> valueBytes = EncodeText(value, encoding);
    if (!sectionBytes || !keyBytes || !valueBytes) {
        contents = ToUtf8(Ansi::Decode(contents));
        encoding = Encoding::Utf8;
        sectionBytes = ToUtf8(section);
        keyBytes = ToUtf8(key);
        valueBytes = ToUtf8(value);
    }
    std::vector<Line> lines = Parse(contents, start, encoding);
    // New lines end as the file's first line does.
    size_t firstBreak = contents.find_first_of("\r\n");
    Bytes eol = "\n";
    if (firstBreak != Bytes::npos && contents[firstBreak] == '\r') {
        eol = firstBreak + 1 < contents.size() && contents[firstBreak + 1] == '\n' ? "\r\n" : "\r";
    }
    Bytes entry = *keyBytes + "=" + QuoteValue(value, std::move(*valueBytes));

    Bytes result;
    auto range = FindSection(lines, section);
    if (!range) {
        result = contents;
        if (result.size() > start && !IsLineEnd(result.back())) result += eol;
        result += "[" + *sectionBytes + "]" + eol + entry + eol;
    } else if (auto index = FindKey(lines, *range, key)) {
        const Line& line = lines[*index];
        result = contents.substr(0, line.begin) + entry + contents.substr(line.end);
    } else {
        // After the section's last non-blank line, so blank lines before the next header stay
        // where they are.
        size_t after = range->first;
        for (size_t i = range->first + 1; i < range->second; ++i) {
            if (!TrimBytes(
                     BytesView(contents).substr(lines[i].begin, lines[i].end - lines[i].begin))
                     .empty()) {
                after = i;
            }
        }
        const Line& line = lines[after];
        size_t insertAt = line.next;
        Bytes prefix = contents.substr(0, insertAt);
        if (insertAt == contents.size() && !prefix.empty() && !IsLineEnd(prefix.back())) {
            prefix += eol;
        }
        result = prefix + entry + eol + contents.substr(insertAt);
    }
    if (utf16) result = Bytes(kUtf16Bom) + Utf8ToUtf16Le(result);
    return ReplaceFileAtomically(path, result);
}

}  // namespace platform::profile
