#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "access/HttpUrl.h"

namespace component {

// The cookies of one action. Kept in memory only: the jar lives as long as the action's client.
// Expiry and the Secure flag follow RFC 6265: a cookie whose Max-Age is zero or less or whose
// Expires lies in the past removes the stored one of that name, Max-Age wins over Expires, and a
// Secure cookie is never sent over plain http (the only scheme this client speaks). A Set-Cookie
// holding a control byte other than a tab is ignored whole.
class CookieJar {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    explicit CookieJar(Clock now = std::chrono::system_clock::now) : now_(std::move(now)) {}

    // One Set-Cookie value received from the given address.
    void Store(const HttpUrl& from, std::string_view setCookie);
    // The Cookie header value for a request to the address; empty when no cookie applies.
    std::string HeaderFor(const HttpUrl& to) const;

  private:
    struct Cookie {
        std::string name, value, domain, path;
        bool hostOnly = true;
        bool secure = false;
        std::optional<std::chrono::system_clock::time_point> expiry;  // none: for the session
    };
    Clock now_;
    std::list<Cookie> cookies_;  // in the order first set
    // By name, domain and path: a peer that sets many thousands of cookies costs a look-up each,
    // not a walk through all it set before.
    std::unordered_map<std::string, std::list<Cookie>::iterator> index_;
};

// An RFC 6265 cookie-date ("Sun, 06 Nov 1994 08:49:37 GMT" and the other forms servers send)
// as seconds since 1970; nullopt when it is no date.
std::optional<int64_t> ParseCookieDate(std::string_view text);

}  // namespace component
