#pragma once

#include <chrono>
#include <cstddef>

// Not "access": POSIX declares a global function of that name, which a namespace may not share.
namespace component {

// The 15th redirect answer of one call ends it with an empty reply.
inline constexpr int kMaxRedirects = 15;

// The limits of one action's client. The defaults wait as long as the system lets a connection
// attempt or a connection live, and follow redirects as the component service exchange does.
struct HttpOptions {
    std::chrono::milliseconds connectTimeout{0};  // 0: no limit; name lookup and connect together
    std::chrono::milliseconds readTimeout{0};     // 0: no limit; the longest the peer may stall us,
                                                  // awaiting bytes or room to send
    int maxRedirects = kMaxRedirects;  // the call's: the Nth redirect answer ends it with an empty
                                       // reply, 0 follows none; the heartbeat never follows
};

}  // namespace component
