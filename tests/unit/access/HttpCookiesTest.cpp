#include <gtest/gtest.h>

#include <string>

#include "access/HttpCookies.h"

using component::CookieJar;
using component::ParseHttpUrl;

TEST(HttpCookies, ReturnsCookiesWhereTheyApply) {
    CookieJar jar;
    const auto heart = ParseHttpUrl("http://127.0.0.1:13526/heart");
    jar.Store(heart, "sid=abc; Path=/; HttpOnly");
    jar.Store(heart, "lang=zh");
    jar.Store(ParseHttpUrl("http://127.0.0.1:13526/app/x"), "scoped=1");
    jar.Store(heart, "sid=def");  // replaces in place
    struct Case {
        const char* to;
        const char* header;
    } cases[] = {
        {"http://127.0.0.1:13526/extend", "sid=def; lang=zh"},
        {"http://127.0.0.1:13526/app/y", "sid=def; lang=zh; scoped=1"},
        {"http://127.0.0.1:13526/application", "sid=def; lang=zh"},
        {"http://other.host/extend", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(jar.HeaderFor(ParseHttpUrl(c.to)), c.header) << c.to;
}

TEST(HttpCookies, DomainsAndDeletion) {
    CookieJar jar;
    const auto from = ParseHttpUrl("http://a.example.org/");
    jar.Store(from, "wide=1; Domain=.example.org");
    jar.Store(from, "foreign=1; Domain=evil.test");  // refused
    jar.Store(from, "gone=1");
    jar.Store(from, "gone=; Max-Age=0");
    jar.Store(from, "novalue");  // no "=": ignored
    EXPECT_EQ(jar.HeaderFor(ParseHttpUrl("http://b.example.org/")), "wide=1");
    EXPECT_EQ(jar.HeaderFor(ParseHttpUrl("http://a.example.org/")), "wide=1");
    EXPECT_EQ(jar.HeaderFor(ParseHttpUrl("http://evil.test/")), "");
    EXPECT_EQ(jar.HeaderFor(ParseHttpUrl("http://notexample.org/")), "");
}

// RFC 6265: an Expires in the past (or a Max-Age of zero or less) removes the cookie, Max-Age wins
// over Expires, and a Secure cookie never goes over http.
TEST(HttpCookies, ExpiryAndSecureFollowTheRfc) {
    struct Case {
        const char* setCookie;
        bool sent;
    } cases[] = {
        {"a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT", false},
        {"a=1; expires=Sunday, 06-Nov-94 08:49:37 GMT", false},
        {"a=1; Expires=Sun Nov  6 08:49:37 1994", false},
        {"a=1; Expires=Wed, 01 Jan 2120 00:00:00 GMT", true},
        // "Never expires", as servers write it: past what the clock's time point can hold.
        {"a=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT", true},
        {"a=1; Max-Age=315360000000", true},
        {"a=1; Max-Age=99999999999999999999", true},
        {"a=1; Expires=Mon, 01 Jan 1601 00:00:00 GMT", false},
        {"a=1; Expires=not a date", true},
        {"a=1; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:00 GMT", true},
        {"a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60", true},
        {"a=1; Expires=Wed, 01 Jan 2120 00:00:00 GMT; Max-Age=-5", false},
        {"a=1; Max-Age=0", false},
        {"a=1; Max-Age=abc", true},
        {"a=1; Secure", false},
        {"a=1; secure; Path=/", false},
        {"a=1; HttpOnly", true},
    };
    for (const auto& c : cases) {
        CookieJar jar;
        const auto url = ParseHttpUrl("http://127.0.0.1:13526/heart");
        jar.Store(url, c.setCookie);
        EXPECT_EQ(jar.HeaderFor(url), c.sent ? "a=1" : "") << c.setCookie;
    }
    // An expired cookie also removes the one stored before it.
    CookieJar jar;
    const auto url = ParseHttpUrl("http://127.0.0.1:13526/heart");
    jar.Store(url, "a=1");
    jar.Store(url, "a=2; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(jar.HeaderFor(url), "");
}

// A control byte in a Set-Cookie (a zero, a bare CR, ...) would travel on in the next request's
// Cookie line; such a cookie is ignored whole and leaves the stored one of that name as it was.
TEST(HttpCookies, IgnoresCookiesWithControlBytes) {
    using namespace std::string_literals;
    const auto url = ParseHttpUrl("http://127.0.0.1:13526/heart");
    struct Case {
        std::string setCookie;
        const char* header;
    } cases[] = {
        {"sid=2 fo\0\0l"s, "sid=1"}, {"sid=2\rX-Injected: 1", "sid=1"},
        {"sid=2\n", "sid=1"},        {"s\x01id=2", "sid=1"},
        {"sid=2\x7F", "sid=1"},      {"sid=2; Path=/\x1F", "sid=1"},
        {"sid=2 \t3", "sid=2 \t3"},  {"sid=\xC3\xA9", "sid=\xC3\xA9"},
    };
    for (const auto& c : cases) {
        CookieJar jar;
        jar.Store(url, "sid=1");
        jar.Store(url, c.setCookie);
        EXPECT_EQ(jar.HeaderFor(url), c.header) << c.setCookie;
    }
}
