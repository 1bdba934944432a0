#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "access/HttpUrl.h"

namespace component {

// The cookies of one action. Kept in memory only: the jar lives as long as the action's client.
class CookieJar {
  public:
    // One Set-Cookie value received from the given address.
    void Store(const HttpUrl& from, std::string_view setCookie);
    // The Cookie header value for a request to the address; empty when no cookie applies.
    std::string HeaderFor(const HttpUrl& to) const;

  private:
    struct Cookie {
        std::string name, value, domain, path;
        bool hostOnly = true;
    };
    std::vector<Cookie> cookies_;  // in the order first set
};

}  // namespace component
