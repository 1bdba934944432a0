#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ServiceRoutes.h"

namespace service {

// What one service may hold at once, so hostile or broken peers cannot take it down.
struct ServerLimits {
    // A connection that makes no progress for this long is dropped.
    std::chrono::milliseconds idleTimeout{30000};
    // Connections past this many are answered 503 and closed.
    std::size_t maxConnections = 256;
    // Request bodies held at once across all connections; a request past it is answered 503.
    std::uint64_t bodyBudget = std::uint64_t{256} << 20;
};

// The largest request the service reads: its header and its body.
inline constexpr std::uint32_t kMaxHeaderBytes = 1u << 20;
inline constexpr std::uint64_t kMaxBodyBytes = std::uint64_t{64} << 20;

// The service's HTTP side on 127.0.0.1. One thread does all network I/O; each request is
// answered on a thread of its own, so a slow library call holds up neither the heartbeat nor
// other clients. Keep-alive honoured. Run() returns after SIGINT or SIGTERM, once every
// request thread has ended.
class HttpServer {
  public:
    HttpServer(unsigned short port, ServiceRoutes& routes, ServerLimits limits = {});
    ~HttpServer();
    unsigned short port() const;
    void Run();

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace service
