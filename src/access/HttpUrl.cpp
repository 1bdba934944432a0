/*
 * Splits an http address into host, port and request target, and works out where a redirect leads.
 * ParseHttpUrl checks a full address and throws BenchError when it is malformed. ResolveLocation
 * hands absolute references to it and otherwise copies the base address and rebuilds just the
 * target. Targets from ParseHttpUrl start with "/", carry no fragment and have their non-ASCII
 * bytes escaped, and ResolveLocation relies on that first slash in its base.
 */
#include "access/HttpUrl.h"

#include <algorithm>
#include <cctype>

#include "platform/BenchError.h"
#include "platform/Utf.h"

namespace component {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

[[noreturn]] void Malformed(std::string_view address) {
    throw BenchError(platform::FromUtf8Lossy("Malformed address: " + std::string(address)));
}

// Characters that never belong in a request line or a Host header.
bool HasForbiddenByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        // Covers the blank and the control characters, CR and LF among them, which would break up
        // the request head. Bytes from 0x80 up pass; in the target they are escaped later.
        return u <= 0x20 || u == 0x7F;
    });
}

// Removes "." and ".." segments so a relative Location cannot climb above the root.
std::string RemoveDotSegments(std::string_view path) {
    // Expects a path that starts with "/" and copies it segment by segment. For "/a/b/../c" the
    // ".." cuts "/a/b" back to "/a", and the result is "/a/c".
    std::string out;
    size_t i = 0;
    while (i < path.size()) {
        size_t next = path.find('/', i + 1);
        if (next == std::string_view::npos) next = path.size();
        std::string_view segment = path.substr(i, next - i);  // starts with "/"
        if (segment == "/.") {
            // A dot segment at the end stands for a directory, so the slash is kept: "/a/b/.."
            // becomes "/a/".
            if (next == path.size()) out += '/';
        } else if (segment == "/..") {
            size_t cut = out.rfind('/');
            // With nothing left to cut, the output stays empty, so further ".." segments have no
            // effect at the root.
            out.erase(cut == std::string::npos ? 0 : cut);
            if (next == path.size()) out += '/';
        } else {
            out += segment;
        }
        i = next;
    }
    return out.empty() ? "/" : out;
}

// Non-ASCII bytes of a typed path travel percent-encoded: a request line is ASCII.
std::string EscapeNonAscii(std::string_view target) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(target.size());
    for (char c : target) {
        auto u = static_cast<unsigned char>(c);
        // ASCII is copied as it is, "%" included, so a target that is already encoded is not
        // encoded twice.
        if (u < 0x80) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[u >> 4]);
            out.push_back(hex[u & 0xF]);
        }
    }
    return out;
}

// An absolute reference starts with its scheme: a letter, then letters, digits, "+", "-" or ".",
// then ":". A "://" further on (in a query, say) belongs to a relative one.
bool HasScheme(std::string_view reference) {
    if (reference.empty() || !std::isalpha(static_cast<unsigned char>(reference.front()))) {
        return false;
    }
    for (char c : reference.substr(1)) {
        if (c == ':') return true;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return false;
}

}  // namespace

std::string HttpUrl::HostHeader() const {
    return port == 80 ? host : host + ":" + std::to_string(port);
}

std::string HttpUrl::ResolveHost() const {
    // The brackets of an IPv6 host belong in the address and the Host header, but the address
    // parser and the resolver want "::1" rather than "[::1]".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

std::string HttpUrl::ToString() const { return "http://" + HostHeader() + target; }

HttpUrl ParseHttpUrl(std::string_view address) {
    constexpr std::string_view kScheme = "http://";
    if (!StartsWithNoCase(address, kScheme)) {
        // Another scheme gets a message of its own; text with no scheme before "://" is reported
        // as malformed.
        size_t colon = address.find("://");
        if (colon != std::string_view::npos && colon > 0) {
            throw BenchError(platform::FromUtf8Lossy("Unsupported protocol (only http:// is): " +
                                                     std::string(address)));
        }
        Malformed(address);
    }
    if (HasForbiddenByte(address)) Malformed(address);
    std::string_view rest = address.substr(kScheme.size());
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view target = end == std::string_view::npos ? "" : rest.substr(end);
    // Addresses with a user name or password are refused.
    if (authority.find('@') != std::string_view::npos) Malformed(address);

    HttpUrl url;
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        // An IPv6 host contains colons itself, so the port is looked for after the closing
        // bracket.
        size_t close = authority.find(']');
        if (close == std::string_view::npos) Malformed(address);
        url.host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') Malformed(address);
            portText = after.substr(1);
        }
    } else {
        size_t colon = authority.find(':');
        url.host = authority.substr(0, colon);
        if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
    }
    if (url.host.empty() || url.host == "[]") Malformed(address);
    if (!portText.empty()) {
        unsigned long port = 0;
        for (char c : portText) {
            if (c < '0' || c > '9') Malformed(address);
            port = port * 10 + static_cast<unsigned long>(c - '0');
            // Checked after each digit, so a long row of digits cannot overflow the number.
            if (port > 65535) Malformed(address);
        }
        if (port == 0) Malformed(address);
        url.port = static_cast<unsigned short>(port);
    }
    // The fragment stays on this side of the wire.
    target = target.substr(0, target.find('#'));
    url.target = EscapeNonAscii(target);
    // The request line needs a path: "?x=1" becomes "/?x=1" and an empty target becomes "/".
    if (url.target.empty() || url.target.front() == '?') url.target.insert(url.target.begin(), '/');
    return url;
}

HttpUrl ResolveLocation(const HttpUrl& base, std::string_view location) {
    // Surrounding blanks come from sloppy servers; nothing else is forgiven.
    while (!location.empty() && (location.front() == ' ' || location.front() == '\t')) {
        location.remove_prefix(1);
    }
    while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) {
        location.remove_suffix(1);
    }
    // The fragment is cut off before the checks, so a blank inside it does no harm.
    location = location.substr(0, location.find('#'));
    if (HasScheme(location)) return ParseHttpUrl(location);
    // A reference starting with "//" names a new host and keeps the scheme. It has to be caught
    // before the test for a leading "/" further down.
    if (location.substr(0, 2) == "//") return ParseHttpUrl("http:" + std::string(location));
    if (HasForbiddenByte(location)) Malformed(location);

    // The copy carries over host and port; the branches below change the target alone. An empty
    // reference returns the base with its query.
    HttpUrl url = base;
    std::string_view basePath = std::string_view(base.target).substr(0, base.target.find('?'));
    if (location.empty()) return url;
    if (location.front() == '?') {
        // A bare query replaces the old one: "/a/b?x=1" with "?y=2" gives "/a/b?y=2".
        url.target = std::string(basePath) + EscapeNonAscii(location);
        return url;
    }
    std::string_view query;
    size_t q = location.find('?');
    if (q != std::string_view::npos) {
        // Split off before the dot segments are removed, so that a "/../" inside the query stays
        // untouched.
        query = location.substr(q);
        location = location.substr(0, q);
    }
    std::string path;
    if (!location.empty() && location.front() == '/') {
        path = location;
    } else {
        // The last segment of the base gives way to the reference: "/a/b" with "c" gives "/a/c".
        path = std::string(basePath.substr(0, basePath.rfind('/') + 1)) + std::string(location);
    }
    url.target = EscapeNonAscii(RemoveDotSegments(path) + std::string(query));
    return url;
}

}  // namespace component
