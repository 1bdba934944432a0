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
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string PathOf(const HttpUrl& url) { return url.target.substr(0, url.target.find('?')); }

// The directory of the request path, the default path of a cookie.
std::string DefaultPath(const HttpUrl& url) {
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

bool PathMatches(std::string_view path, std::string_view cookiePath) {
    if (path.substr(0, cookiePath.size()) != cookiePath) return false;
    return path.size() == cookiePath.size() || cookiePath.back() == '/' ||
           path[cookiePath.size()] == '/';
}

}  // namespace

void CookieJar::Store(const HttpUrl& from, std::string_view setCookie) {
    size_t semi = setCookie.find(';');
    std::string_view pair = Trim(setCookie.substr(0, semi));
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return;
    Cookie cookie;
    cookie.name = Trim(pair.substr(0, eq));
    cookie.value = Trim(pair.substr(eq + 1));
    if (cookie.name.empty()) return;
    const std::string host = Lower(from.ResolveHost());
    cookie.domain = host;
    cookie.path = DefaultPath(from);
    bool expired = false;

    while (semi != std::string_view::npos) {
        size_t start = semi + 1;
        semi = setCookie.find(';', start);
        std::string_view attr = Trim(setCookie.substr(start, semi - start));
        size_t aeq = attr.find('=');
        std::string key = Lower(Trim(attr.substr(0, aeq)));
        std::string_view value = aeq == std::string_view::npos ? "" : Trim(attr.substr(aeq + 1));
        if (key == "domain" && !value.empty()) {
            std::string domain = Lower(value.front() == '.' ? value.substr(1) : value);
            // A cookie for another site is refused, not stored under the wrong name.
            if (!DomainMatches(host, domain)) return;
            cookie.domain = domain;
            cookie.hostOnly = false;
        } else if (key == "path" && !value.empty() && value.front() == '/') {
            cookie.path = value;
        } else if (key == "max-age") {
            // A zero or negative lifetime is how a server deletes a cookie.
            expired = !value.empty() && (value.front() == '-' ||
                                         value.find_first_not_of('0') == std::string_view::npos);
        }
    }

    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    if (expired) {
        if (same != cookies_.end()) cookies_.erase(same);
    } else if (same != cookies_.end()) {
        *same = std::move(cookie);
    } else {
        cookies_.push_back(std::move(cookie));
    }
}

std::string CookieJar::HeaderFor(const HttpUrl& to) const {
    const std::string host = Lower(to.ResolveHost());
    const std::string path = PathOf(to);
    std::string header;
    for (const Cookie& c : cookies_) {
        bool hostOk = c.hostOnly ? host == c.domain : DomainMatches(host, c.domain);
        if (!hostOk || !PathMatches(path, c.path)) continue;
        if (!header.empty()) header += "; ";
        header += c.name + "=" + c.value;
    }
    return header;
}

}  // namespace component
