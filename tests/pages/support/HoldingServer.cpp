/*
 * Runs a small HTTP peer on one background thread, which accepts a connection, reads a whole
 * request, answers or holds it, and closes the socket. The test's thread steers it through atomic
 * flags, and the release body passes between the threads under a mutex. Because one thread does
 * all the serving, a held connection keeps later ones waiting until it is released, closed by the
 * client or the server stops.
 */
#include "support/HoldingServer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "support/LoopbackSocket.h"

namespace {

// Whether the bytes read so far hold a whole request: the head and its Content-Length bytes.
bool HoldsWholeRequest(const std::string& bytes) {
    const size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string::npos) return false;
    std::string lower = bytes.substr(0, headEnd);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const size_t at = lower.find("\r\ncontent-length:");
    // The 17 skips the "\r\ncontent-length:" just matched, and a missing header counts as no body.
    // With the head ending at 100 and a length of 5, the request is whole at 100 + 4 + 5 = 109
    // bytes.
    const size_t length =
        at == std::string::npos ? 0 : std::strtoul(lower.c_str() + at + 17, nullptr, 10);
    return bytes.size() >= headEnd + 4 + length;
}

std::string OkAnswer(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Reads one request (head and Content-Length bytes); false when the peer closed first.
bool ReadRequest(loopback::Socket s) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        if (HoldsWholeRequest(bytes)) return true;
        const long n = loopback::Receive(s, buffer, sizeof buffer);
        if (n <= 0) return false;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

void Answer(loopback::Socket s, const std::string& body) {
    const std::string bytes = OkAnswer(body);
    size_t sent = 0;
    while (sent < bytes.size()) {
        const long n = loopback::Send(s, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

HoldingServer::HoldingServer(std::vector<std::string> answeredAtOnce)
    : answeredAtOnce_(std::move(answeredAtOnce)) {
    listenFd_ = loopback::Listen(port_);
    thread_ = std::thread([this] { Serve(); });
}

HoldingServer::~HoldingServer() {
    // The flag is set before the wake-up, or Serve could go straight back to waiting in Accept.
    // The listener is ended after the join, when the thread no longer uses it.
    stopping_ = true;
    loopback::WakeAccept(listenFd_);
    thread_.join();
    loopback::EndListening(listenFd_);
}

std::string HoldingServer::BaseAddress() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void HoldingServer::Release(const std::string& body) {
    {
        // The body is stored before released_ is raised, so Serve cannot see the release and still
        // send the old body.
        std::lock_guard lock(mutex_);
        releasedBody_ = body;
    }
    released_ = true;
}

std::string HoldingServer::ReleasedBody() {
    std::lock_guard lock(mutex_);
    return releasedBody_;
}

void HoldingServer::Serve() {
    size_t served = 0;
    while (!stopping_) {
        const loopback::Socket s = loopback::Accept(listenFd_);
        if (s == loopback::kNoSocket) continue;  // woken to stop, or a peer that went away
        const bool read = ReadRequest(s);
        // A prepared answer is used up when a request was read whole, so a peer that closes early
        // does not shift the order.
        if (read && served < answeredAtOnce_.size()) {
            Answer(s, answeredAtOnce_[served++]);
        } else if (read) {
            ++held_;
            // Hold until released or stopped, watching for the client closing its end.
            while (!stopping_ && !released_) {
                if (loopback::Readable(s, 20)) {
                    char byte;
                    if (loopback::Receive(s, &byte, 1, true) <= 0) {
                        closedByClient_ = true;
                        break;
                    }
                }
            }
            if (released_ && !closedByClient_) Answer(s, ReleasedBody());
        }
        loopback::Close(s);
    }
}
