#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A loopback HTTP peer that answers its first connections at once, in order, and then holds
// every later one: the request is read whole and no answer comes until Release(). It notices a
// held connection that the client closes. Connections are served one after another.
class HoldingServer {
  public:
    // Bodies of the "200 OK" answers sent at once, one per connection.
    explicit HoldingServer(std::vector<std::string> answeredAtOnce);
    ~HoldingServer();
    HoldingServer(const HoldingServer&) = delete;
    HoldingServer& operator=(const HoldingServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string BaseAddress() const;
    // How many requests have been read and are held or were held.
    int Held() const { return held_; }
    // The client closed a held connection before any answer.
    bool HeldConnectionClosedByClient() const { return closedByClient_; }
    // Answers the held connection, and every later one, with this body.
    void Release(const std::string& body);

  private:
    void Serve();
    std::string ReleasedBody();

    std::vector<std::string> answeredAtOnce_;
    std::intptr_t listenFd_ = -1;  // a loopback::Socket
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> released_{false};
    std::atomic<int> held_{0};
    std::atomic<bool> closedByClient_{false};
    std::mutex mutex_;
    std::string releasedBody_;
    std::thread thread_;
};
