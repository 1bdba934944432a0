/*
 * Runs a small HTTP server on the loopback interface whose one thread, Serve, takes connections
 * one after another. The first whole requests get the listed bodies at once; a later one is held
 * until Release, destruction or the client closing its end. While one connection is held, the next
 * waits in the listen backlog. The test's thread and Serve meet through the flags, the held_ count
 * and releasedBody_, which mutex_ guards.
 */
#include "support/HoldingServer.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace {

// Reads one request (head and Content-Length bytes); false when the peer closed first.
bool ReadRequest(SOCKET fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        // Checking before recv() matters: once the request is complete, another recv() would block
        // on a client that is itself waiting for the answer.
        if (HoldsWholeRequest(bytes)) return true;
        const int n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

void Answer(SOCKET fd, const std::string& body) {
    const std::string bytes = OkAnswer(body);
    size_t sent = 0;
    // send() may take only part of the bytes, so the loop goes on from `sent`; a client that has
    // gone ends it quietly.
    while (sent < bytes.size()) {
        const int n = ::send(fd, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

HoldingServer::HoldingServer(std::vector<std::string> answeredAtOnce)
    : answeredAtOnce_(std::move(answeredAtOnce)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener == INVALID_SOCKET) throw std::runtime_error("socket failed");
    listenFd_ = static_cast<intptr_t>(listener);
    // The zeroed address leaves sin_port at 0, so bind() picks a free port and getsockname() reads
    // back which one.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::closesocket(listener);
        throw std::runtime_error("cannot listen on the loopback interface");
    }
    port_ = ntohs(addr.sin_port);
    // Started last, because Serve uses listenFd_ from its first step.
    thread_ = std::thread([this] { Serve(); });
}

HoldingServer::~HoldingServer() {
    // Set before the listener closes, so that Serve, woken with INVALID_SOCKET, finds the flag and
    // leaves its loop.
    stopping_ = true;
    ::closesocket(static_cast<SOCKET>(listenFd_));  // wakes the blocked accept()
    thread_.join();
    WSACleanup();
}

std::string HoldingServer::BaseAddress() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void HoldingServer::Release(const std::string& body) {
    {
        std::lock_guard lock(mutex_);
        releasedBody_ = body;
    }
    // Raised after the body is stored: Serve reads the body once it sees this flag.
    released_ = true;
}

std::string HoldingServer::ReleasedBody() {
    std::lock_guard lock(mutex_);
    return releasedBody_;
}

void HoldingServer::Serve() {
    size_t served = 0;
    while (!stopping_) {
        const SOCKET fd = ::accept(static_cast<SOCKET>(listenFd_), nullptr, nullptr);
        if (fd == INVALID_SOCKET) continue;  // closed, or a connection that went away
        const bool read = ReadRequest(fd);
        if (read && served < answeredAtOnce_.size()) {
            // `served` moves only for a whole request, so a connection that closes early uses up
            // no answer. With two bodies listed, the third whole request is the first one held.
            Answer(fd, answeredAtOnce_[served++]);
        } else if (read) {
            ++held_;
            // Hold until released or stopped, watching for the client closing its end.
            while (!stopping_ && !released_) {
                WSAPOLLFD p{fd, POLLIN, 0};
                // Waiting 20 ms at a time lets the loop notice a release or a stop even when the
                // client sends nothing.
                if (::WSAPoll(&p, 1, 20) > 0) {
                    char byte;
                    // MSG_PEEK tests for the end of the stream without consuming data; 0 or an
                    // error counts as closed.
                    if (::recv(fd, &byte, 1, MSG_PEEK) <= 0) {
                        closedByClient_ = true;
                        break;
                    }
                }
            }
            if (released_ && !closedByClient_) Answer(fd, ReleasedBody());
        }
        ::closesocket(fd);
    }
}
