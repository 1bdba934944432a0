#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ServiceRoutes.h"

namespace service {

// The service's HTTP side: 127.0.0.1, one thread per connection so a slow client does not hold
// up the heartbeat of another, keep-alive honoured. Run() returns after SIGINT or SIGTERM, once
// every connection thread has ended.
class HttpServer {
  public:
    HttpServer(unsigned short port, ServiceRoutes& routes);
    ~HttpServer();
    unsigned short port() const;
    void Run();

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace service
