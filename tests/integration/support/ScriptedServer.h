#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A loopback HTTP peer that answers each connection with the next canned answer of its script
// (the last one repeats) and records every request exactly as its bytes arrived. It reads a whole
// request (head plus Content-Length bytes) before answering, and always closes afterwards, so a
// client under test never waits on it.
class ScriptedServer {
  public:
    struct Answer {
        std::string bytes;   // sent as they stand: status line, headers, body
        bool reset = false;  // end with a connection reset instead of an orderly close
    };

    explicit ScriptedServer(std::vector<Answer> script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    unsigned short port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string BaseAddress() const;
    std::vector<std::string> Requests() const;

    // A complete answer with a Content-Length; extra header lines end in CR LF.
    static Answer Reply(const std::string& statusLine, const std::string& body,
                        const std::string& extraHeaders = "");

  private:
    void Serve();
    void HandleConnection(int fd);

    std::vector<Answer> script_;
    int listenFd_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    size_t answered_ = 0;
    std::thread thread_;
};
