#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A loopback HTTP peer that answers each connection with the next canned answer of its script
// (the last one repeats) and records every request exactly as its bytes arrived. It reads a whole
// request (head plus Content-Length bytes) before answering, and always closes afterwards, so a
// client under test never waits on it, unless the answer says to hang.
class ScriptedServer {
  public:
    struct Answer {
        std::string bytes;   // sent as they stand: status line, headers, body
        bool reset = false;  // end with a connection reset instead of an orderly close
        bool hang = false;   // read the request, then never answer while the server lives
        bool deaf = false;   // read nothing and answer nothing while the server lives
    };

    explicit ScriptedServer(std::vector<Answer> script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    unsigned short port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string BaseAddress() const;
    std::vector<std::string> Requests() const;
    // The bytes sent on each connection, in the order of Requests().
    std::vector<std::string> Sent() const;

    // A complete answer with a Content-Length; extra header lines end in CR LF.
    static Answer Reply(const std::string& statusLine, const std::string& body,
                        const std::string& extraHeaders = "");

  private:
    void Serve();
    void HandleConnection(std::intptr_t fd);

    std::vector<Answer> script_;
    std::intptr_t listenFd_ = -1;  // a loopback::Socket
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::vector<std::string> requests_;
    std::vector<std::string> sent_;
    size_t answered_ = 0;
    std::thread thread_;
};

// A loopback port whose listener never accepts and whose backlog is full, so a connection attempt
// to it waits for as long as the client lets it.
class FullListener {
  public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    std::string BaseAddress() const;

  private:
    std::intptr_t listenFd_ = -1;  // loopback::Sockets
    std::vector<std::intptr_t> fillers_;
    unsigned short port_ = 0;
};
