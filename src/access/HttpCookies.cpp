/*
 * Keeps the cookies that answers set and picks the ones to send with a later request. Store reads
 * one Set-Cookie value, starts from the defaults of the address it came from, lets the attributes
 * override them, and then adds, replaces or deletes an entry. HeaderFor walks the entries and
 * joins those that fit the target. The list holds the cookies in order and the index points into
 * it, so both have to change together. Each call reads the injected clock once and judges expiry
 * by that one value.
 */
#include "access/HttpCookies.h"

#include <algorithm>
#include <cctype>

namespace component {
namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    // The cast matters: tolower is undefined for negative values, which a plain char above 0x7F
    // can have.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string PathOf(const HttpUrl& url) { return url.target.substr(0, url.target.find('?')); }

// The directory of the request path, the default path of a cookie.
std::string DefaultPath(const HttpUrl& url) {
    // "/a/b/c" gives "/a/b", while "/a" gives "/". The result is not empty, which PathMatches
    // relies on.
    std::string path = PathOf(url);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

bool DomainMatches(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    return host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain &&
           host[host.size() - domain.size() - 1] == '.';
}

// "/app" covers "/app" and "/app/x" but not "/apple"; "/app/" covers whatever lies below it
// through its own final slash. The cookie path must not be empty, since its last character is
// read.
bool PathMatches(std::string_view path, std::string_view cookiePath) {
    if (path.substr(0, cookiePath.size()) != cookiePath) return false;
    return path.size() == cookiePath.size() || cookiePath.back() == '/' ||
           path[cookiePath.size()] == '/';
}

// "-"? DIGIT+, capped far beyond any useful lifetime so the count itself cannot overflow.
std::optional<int64_t> DeltaSeconds(std::string_view value) {
    // "-5" gives -5, while a lone "-" or an empty text is no number.
    bool negative = !value.empty() && value.front() == '-';
    if (negative) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    int64_t seconds = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        // Capping after each digit keeps the next multiplication by ten well inside 64 bits,
        // however long the number is.
        seconds = std::min<int64_t>(seconds * 10 + (c - '0'), int64_t(1) << 40);
    }
    return negative ? -seconds : seconds;
}

// The colon, 0x3A, is left out on purpose of the ranges, so "08:49:37" stays one token.
bool IsDelimiter(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) ||
           (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

// Leading digits of a token, between `least` and `most` of them; nullopt otherwise.
std::optional<int> Digits(std::string_view token, size_t least, size_t most, size_t* used) {
    size_t n = 0;
    int value = 0;
    // Reads up to one digit more than allowed, so that a longer run is noticed: with at most 2
    // digits "1994" stops at n = 3 and is refused, while "06th" gives 6.
    while (n < token.size() && n < most + 1 && token[n] >= '0' && token[n] <= '9') {
        value = value * 10 + (token[n] - '0');
        ++n;
    }
    if (n < least || n > most) return std::nullopt;
    if (used) *used = n;
    return value;
}

using TimePoint = std::chrono::system_clock::time_point;

// Seconds since 1970 as a time point; dates the clock's time point cannot hold (it counts finer
// than seconds, so only some centuries around 1970) become its first or last value.
TimePoint AtSeconds(int64_t count) {
    using std::chrono::seconds;
    const int64_t last =
        std::chrono::duration_cast<seconds>(TimePoint::max().time_since_epoch()).count();
    const int64_t first =
        std::chrono::duration_cast<seconds>(TimePoint::min().time_since_epoch()).count();
    // Comparing in whole seconds first keeps the conversion to the clock's finer unit from
    // overflowing.
    if (count >= last) return TimePoint::max();
    if (count <= first) return TimePoint::min();
    return TimePoint(seconds(count));
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the year before, which puts the leap day last. For
    // 1970-01-01 y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 -
    // 719468 is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

// Splits the text at delimiters and offers each token to the fields still open, in the order time,
// day, month, year; a token that fits none is skipped. In "Sun, 06 Nov 1994 08:49:37 GMT" the
// weekday and "GMT" fall through, and the result is 784111777.
std::optional<int64_t> ParseCookieDate(std::string_view text) {
    static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};
    std::optional<int> hour, minute, second, day, month, year;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsDelimiter(text[i])) ++i;
        size_t end = i;
        while (end < text.size() && !IsDelimiter(text[end])) ++end;
        const std::string_view token = text.substr(i, end - i);
        i = end;
        if (token.empty()) continue;
        size_t used = 0;
        if (!hour) {
            // hms-time: 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT, then anything
            auto h = Digits(token, 1, 2, &used);
            // A bare "06" has no colon after its digits, so it drops through to the day below.
            if (h && used < token.size() && token[used] == ':') {
                std::string_view rest = token.substr(used + 1);
                auto m = Digits(rest, 1, 2, &used);
                if (m && used < rest.size() && rest[used] == ':') {
                    auto s = Digits(rest.substr(used + 1), 1, 2, nullptr);
                    if (s) {
                        hour = h, minute = m, second = s;
                        continue;
                    }
                }
            }
        }
        if (!day) {
            if (auto d = Digits(token, 1, 2, nullptr)) {
                day = d;
                continue;
            }
        }
        // Three letters decide, so "November" is read like "Nov".
        if (!month && token.size() >= 3) {
            std::string prefix(token.substr(0, 3));
            for (char& c : prefix)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            bool found = false;
            for (int m = 0; m < 12; ++m) {
                if (prefix == kMonths[m]) {
                    month = m + 1;
                    found = true;
                }
            }
            if (found) continue;
        }
        if (!year) {
            if (auto y = Digits(token, 2, 4, nullptr)) year = y;
        }
    }
    if (!hour || !day || !month || !year) return std::nullopt;
    int y = *year;
    // Short years are placed between 1970 and 2069: 94 becomes 1994 and 37 becomes 2037.
    if (y >= 70 && y <= 99) y += 1900;
    if (y >= 0 && y <= 69) y += 2000;
    if (*day < 1 || *day > 31 || y < 1601 || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    return DaysFromCivil(y, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 +
           *hour * 3600 + *minute * 60 + *second;
}

void CookieJar::Store(const HttpUrl& from, std::string_view setCookie) {
    // A control byte (a tab aside) would be sent on in a Cookie line, where a zero or a bare CR
    // breaks the request head: such a cookie is ignored whole, as RFC 6265bis says.
    if (std::any_of(setCookie.begin(), setCookie.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return (u < 0x20 && u != '\t') || u == 0x7F;
        })) {
        return;
    }
    size_t semi = setCookie.find(';');
    std::string_view pair = Trim(setCookie.substr(0, semi));
    // The first "=" divides the pair, so "a=b=c" has the value "b=c". A pair without "=" or
    // without a name is dropped.
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return;
    Cookie cookie;
    cookie.name = Trim(pair.substr(0, eq));
    cookie.value = Trim(pair.substr(eq + 1));
    if (cookie.name.empty()) return;
    // The host is stored in lower case because the comparisons in DomainMatches are exact.
    const std::string host = Lower(from.ResolveHost());
    cookie.domain = host;
    cookie.path = DefaultPath(from);
    std::optional<std::chrono::system_clock::time_point> maxAge, expires;
    const auto now = now_();

    while (semi != std::string_view::npos) {
        size_t start = semi + 1;
        semi = setCookie.find(';', start);
        // When no further semicolon follows, semi is npos and substr takes the rest of the text;
        // the loop then ends. A later usable attribute replaces an earlier one of the same name.
        std::string_view attr = Trim(setCookie.substr(start, semi - start));
        size_t aeq = attr.find('=');
        std::string key = Lower(Trim(attr.substr(0, aeq)));
        std::string_view value = aeq == std::string_view::npos ? "" : Trim(attr.substr(aeq + 1));
        if (key == "domain" && !value.empty()) {
            // A leading dot means nothing: ".example.com" is stored as "example.com".
            std::string domain = Lower(value.front() == '.' ? value.substr(1) : value);
            // A cookie for another site is refused, not stored under the wrong name.
            if (!DomainMatches(host, domain)) return;
            cookie.domain = domain;
            // Naming a domain opens the cookie to the hosts below it; without the attribute it
            // goes back just to the host that set it.
            cookie.hostOnly = false;
        } else if (key == "path" && !value.empty() && value.front() == '/') {
            // A value that does not start with "/" leaves the default path in place, so the stored
            // path is never empty.
            cookie.path = value;
        } else if (key == "max-age") {
            // A zero or negative lifetime is how a server deletes a cookie; no number: ignored.
            if (auto seconds = DeltaSeconds(value)) {
                // The seconds left until the clock's last value. Lifetimes at or beyond that take
                // the last value, so the addition cannot overflow.
                const int64_t room =
                    std::chrono::duration_cast<std::chrono::seconds>(TimePoint::max() - now)
                        .count();
                maxAge = *seconds <= 0     ? TimePoint::min()
                         : *seconds < room ? now + std::chrono::seconds(*seconds)
                                           : TimePoint::max();
            }
        } else if (key == "expires") {
            if (auto date = ParseCookieDate(value)) {
                expires = AtSeconds(*date);
            }
        } else if (key == "secure") {
            cookie.secure = true;
        }
    }
    // Chosen after the loop, so Max-Age wins whichever of the two comes first in the line.
    cookie.expiry = maxAge ? maxAge : expires;
    const bool expired = cookie.expiry && *cookie.expiry <= now;

    // No NUL can be in any of the three (control bytes were refused above): it keeps them apart.
    std::string key = cookie.name + '\0' + cookie.domain + '\0' + cookie.path;
    auto same = index_.find(key);
    if (expired) {
        if (same != index_.end()) {
            // The list entry goes first, as its iterator is read from the index entry that is
            // erased next.
            cookies_.erase(same->second);
            index_.erase(same);
        }
    } else if (same != index_.end()) {
        *same->second = std::move(cookie);
    } else {
        // List iterators stay valid while other entries come and go, which is what lets the index
        // hold them. A replaced cookie was overwritten in place above and keeps its position.
        cookies_.push_back(std::move(cookie));
        index_.emplace(std::move(key), std::prev(cookies_.end()));
    }
}

std::string CookieJar::HeaderFor(const HttpUrl& to) const {
    const std::string host = Lower(to.ResolveHost());
    const std::string path = PathOf(to);
    const auto now = now_();
    std::string header;
    for (const Cookie& c : cookies_) {
        // Expired cookies are skipped and stay in the list, since this method does not change the
        // jar.
        if (c.secure || (c.expiry && *c.expiry <= now)) continue;
        bool hostOk = c.hostOnly ? host == c.domain : DomainMatches(host, c.domain);
        if (!hostOk || !PathMatches(path, c.path)) continue;
        if (!header.empty()) header += "; ";
        header += c.name + "=" + c.value;
    }
    return header;
}

}  // namespace component
