#pragma once

#include <string>
#include <string_view>

namespace component {

// An http:// address split for the wire. Only plain HTTP is spoken: the component service listens
// on the loopback interface.
struct HttpUrl {
    std::string host;  // as written, brackets of an IPv6 literal included
    unsigned short port = 80;
    std::string target;  // path and query, at least "/"

    // The Host header value: the port is left out when it is 80.
    std::string HostHeader() const;
    // Host without IPv6 brackets, for name resolution.
    std::string ResolveHost() const;
    std::string ToString() const;
};

// Throws BenchError for another scheme or a malformed address.
HttpUrl ParseHttpUrl(std::string_view address);
// A Location value resolved against the address that answered with it.
HttpUrl ResolveLocation(const HttpUrl& base, std::string_view location);

}  // namespace component
