#include <gtest/gtest.h>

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
