#include "support/ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace {

// Content-Length of a request head, 0 when absent.
size_t ContentLength(const std::string& head) {
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    size_t pos = lower.find("\r\ncontent-length:");
    if (pos == std::string::npos) return 0;
    return std::strtoul(lower.c_str() + pos + 17, nullptr, 10);
}

void SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;  // the client gave up reading: nothing left to do
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

ScriptedServer::ScriptedServer(std::vector<Answer> script) : script_(std::move(script)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("cannot listen on the loopback interface");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    // Wakes the blocked accept().
    ::shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    ::close(listenFd_);
}

std::string ScriptedServer::BaseAddress() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> ScriptedServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> ScriptedServer::Sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

ScriptedServer::Answer ScriptedServer::Reply(const std::string& statusLine, const std::string& body,
                                             const std::string& extraHeaders) {
    return {statusLine + "\r\n" + extraHeaders + "Content-Length: " + std::to_string(body.size()) +
                "\r\n\r\n" + body,
            false};
}

void ScriptedServer::Serve() {
    while (!stopping_) {
        int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) {
            if (stopping_) return;
            continue;
        }
        HandleConnection(fd);
    }
}

void ScriptedServer::HandleConnection(int fd) {
    {
        std::unique_lock lock(mutex_);
        if (!script_.empty() && script_[std::min(answered_, script_.size() - 1)].deaf) {
            ++answered_;
            requests_.emplace_back();
            sent_.emplace_back();
            stopped_.wait(lock, [this] { return stopping_.load(); });
            lock.unlock();
            ::close(fd);
            return;
        }
    }
    std::string request;
    char chunk[65536];
    size_t headEnd = std::string::npos;
    size_t want = 0;
    for (;;) {
        if (headEnd == std::string::npos) {
            headEnd = request.find("\r\n\r\n");
            if (headEnd != std::string::npos) want = headEnd + 4 + ContentLength(request);
        }
        if (headEnd != std::string::npos && request.size() >= want) break;
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        request.append(chunk, static_cast<size_t>(n));
    }
    Answer answer;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        answer = script_.empty() ? Answer{} : script_[std::min(answered_, script_.size() - 1)];
        ++answered_;
        sent_.push_back(answer.hang ? std::string() : answer.bytes);
    }
    if (answer.hang) {
        std::unique_lock lock(mutex_);
        stopped_.wait(lock, [this] { return stopping_.load(); });
        lock.unlock();
        ::close(fd);
        return;
    }
    SendAll(fd, answer.bytes);
    if (answer.reset) {
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else {
        ::shutdown(fd, SHUT_WR);
    }
    ::close(fd);
}

FullListener::FullListener() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 0) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("cannot listen on the loopback interface");
    }
    port_ = ntohs(addr.sin_port);
    // Connections nobody accepts fill the backlog; later attempts get no answer to their SYN.
    for (int i = 0; i < 3; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers_.push_back(fd);
    }
    ::usleep(100 * 1000);
}

FullListener::~FullListener() {
    for (int fd : fillers_) ::close(fd);
    ::close(listenFd_);
}

std::string FullListener::BaseAddress() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}
