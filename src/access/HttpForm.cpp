/*
 * Builds a form body from text lines: EncodeFormBody splits and joins the fields, and
 * AppendFormEncoded escapes their bytes with the help of a table computed at compile time.
 */
#include "access/HttpForm.h"

#include <array>

#include "platform/Utf.h"

namespace component {
namespace {

constexpr std::array<bool, 256> MakeUnreserved() {
    std::array<bool, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
    for (int c = '0'; c <= '9'; ++c) table[c] = true;
    table['*'] = table['-'] = table['.'] = table['_'] = true;
    return table;
}
constexpr std::array<bool, 256> kUnreserved = MakeUnreserved();
constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

void AppendFormEncoded(Bytes& out, BytesView utf8) {
    // Three bytes for each input byte is the worst case, so the loop does not reallocate.
    out.reserve(out.size() + utf8.size() * 3);
    for (char c : utf8) {
        // A plain char may be negative and would index outside the table.
        auto u = static_cast<unsigned char>(c);
        if (kUnreserved[u]) {
            out.push_back(c);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            // High half first: the byte 0xC3 becomes "%C3".
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 0x0F]);
        }
    }
}

Bytes EncodeFormBody(const std::vector<Text>& lines) {
    Bytes body;
    for (size_t i = 0; i < lines.size(); ++i) {
        // An empty line still gets its separator: "a=1", "" and "b=2" give "a=1&&b=2".
        if (i > 0) body.push_back('&');
        TextView line = lines[i];
        size_t eq = line.find(u'=');
        if (eq == TextView::npos) {
            AppendFormEncoded(body, platform::ToUtf8(line));
            continue;
        }
        // An "=" within the value is escaped: "a=b=c" becomes "a=b%3Dc".
        AppendFormEncoded(body, platform::ToUtf8(line.substr(0, eq)));
        body.push_back('=');
        AppendFormEncoded(body, platform::ToUtf8(line.substr(eq + 1)));
    }
    return body;
}

}  // namespace component
