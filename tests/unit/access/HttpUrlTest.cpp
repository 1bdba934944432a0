/*
 * Checks the splitting of http addresses into the parts a request needs, and the resolving of a
 * redirect's Location against the address that answered. ParseHttpUrl throws a BenchError for what
 * it does not accept, and ResolveLocation does the same for its result, so a redirect cannot lead
 * to an address that could not be requested directly.
 */
#include <gtest/gtest.h>

#include "access/HttpUrl.h"
#include "platform/BenchError.h"

using component::HttpUrl;
using component::ParseHttpUrl;
using component::ResolveLocation;

// The target is what goes into the request line: never empty, without the fragment, and with bytes
// outside ASCII escaped while an existing %41 stays as it is. The Host header leaves out port 80
// even when the address spells it out.
TEST(HttpUrl, SplitsAddressesForTheWire) {
    struct Case {
        const char* address;
        const char* host;
        unsigned short port;
        const char* target;
        const char* hostHeader;
    } cases[] = {
        {"http://127.0.0.1:13526/heart", "127.0.0.1", 13526, "/heart", "127.0.0.1:13526"},
        {"http://127.0.0.1:13526//heart", "127.0.0.1", 13526, "//heart", "127.0.0.1:13526"},
        {"HTTP://Example.org", "Example.org", 80, "/", "Example.org"},
        {"http://h:80/a?b=c#frag", "h", 80, "/a?b=c", "h"},
        {"http://h?x=1", "h", 80, "/?x=1", "h"},
        {"http://[::1]:8080/p", "[::1]", 8080, "/p", "[::1]:8080"},
        {"http://h/\xE6\x89\x93?q=%41", "h", 80, "/%E6%89%93?q=%41", "h"},
    };
    for (const auto& c : cases) {
        HttpUrl url = ParseHttpUrl(c.address);
        EXPECT_EQ(url.host, c.host) << c.address;
        EXPECT_EQ(url.port, c.port) << c.address;
        EXPECT_EQ(url.target, c.target) << c.address;
        EXPECT_EQ(url.HostHeader(), c.hostHeader) << c.address;
    }
    // An IPv6 host keeps its brackets in the Host header, but name resolution takes the bare
    // address.
    EXPECT_EQ(ParseHttpUrl("http://[::1]:8080/p").ResolveHost(), "::1");
}

// Blanks and line breaks are refused because the target is written into the request line, where
// they would end it early or start a header of their own. Port 65536 is the first value that no
// longer fits an unsigned short.
TEST(HttpUrl, RefusesWhatItCannotSendSafely) {
    const char* bad[] = {
        "https://127.0.0.1/",
        "ftp://h/",
        "127.0.0.1:13526",
        "http://",
        "http://:80/",
        "http://h:0/",
        "http://h:65536/",
        "http://h:8o/",
        "http://u@h/",
        "http://h/a b",
        "http://h/a\r\nX-Injected: 1",
        "http://[::1/",
        "http://[::1]x/",
    };
    for (const char* address : bad) {
        EXPECT_THROW(ParseHttpUrl(address), BenchError) << address;
    }
}

TEST(HttpUrl, ResolvesLocationsAgainstTheAnsweringAddress) {
    // Relative paths replace what follows the last slash, so "rel" becomes /dir/rel, whereas
    // "?only=query" keeps the page and replaces only the query. Climbing above the root stops
    // there: "../../../above" gives /above.
    const HttpUrl base = ParseHttpUrl("http://h:81/dir/page?q=1");
    // The last two are relative although an address stands in their query.
    struct Case {
        const char* location;
        const char* resolved;
    } cases[] = {
        {"/abs", "http://h:81/abs"},
        {"rel", "http://h:81/dir/rel"},
        {"../up?x=2", "http://h:81/up?x=2"},
        {"../../../above", "http://h:81/above"},
        {"./same/", "http://h:81/dir/same/"},
        {"?only=query", "http://h:81/dir/page?only=query"},
        {"//other:82/x", "http://other:82/x"},
        {"http://third/y#f", "http://third/y"},
        {" /padded ", "http://h:81/padded"},
        {"/login?next=http://h/x", "http://h:81/login?next=http://h/x"},
        {"rel?u=a://b", "http://h:81/dir/rel?u=a://b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveLocation(base, c.location).ToString(), c.resolved) << c.location;
    }
    EXPECT_THROW(ResolveLocation(base, "https://h/"), BenchError);
    // Blanks around a Location are trimmed, as the padded case shows, but a line break inside it
    // is refused.
    EXPECT_THROW(ResolveLocation(base, "/a\r\nb"), BenchError);
}
