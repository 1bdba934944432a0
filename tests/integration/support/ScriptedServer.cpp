/*
 * Runs a scripted HTTP peer on one background thread that handles connections strictly one after
 * another, so a hanging or deaf answer also keeps later connections waiting until destruction.
 * Each handled connection adds one entry to both the request log and the sent log, which keeps
 * their indexes aligned; a mutex guards them against the test's thread. The destructor wakes a
 * blocked accept or a held answer, joins the thread and only then frees the listener. FullListener
 * needs no thread: it just fills a queue nobody empties.
 */
#include "support/ScriptedServer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "support/LoopbackSocket.h"

namespace {

// Content-Length of a request head, 0 when absent.
size_t ContentLength(const std::string& head) {
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    size_t pos = lower.find("\r\ncontent-length:");
    if (pos == std::string::npos) return 0;
    // 17 is the length of the searched text, CR LF included; strtoul skips blanks and stops at the
    // line's end, so " 5" gives 5.
    return std::strtoul(lower.c_str() + pos + 17, nullptr, 10);
}

void SendAll(loopback::Socket s, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const long n = loopback::Send(s, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) return;  // the client gave up reading: nothing left to do
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

ScriptedServer::ScriptedServer(std::vector<Answer> script) : script_(std::move(script)) {
    listenFd_ = loopback::Listen(port_);
    // The thread starts last because it uses listenFd_ at once; if Listen throws, there is no
    // thread to join.
    thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
    {
        // Setting the flag under the mutex keeps a waiter from missing the wake-up between testing
        // the flag and going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    loopback::WakeAccept(listenFd_);
    thread_.join();
    loopback::EndListening(listenFd_);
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
        const loopback::Socket s = loopback::Accept(listenFd_);
        if (s == loopback::kNoSocket) {
            if (stopping_) return;
            continue;
        }
        HandleConnection(s);
    }
}

void ScriptedServer::HandleConnection(std::intptr_t fd) {
    {
        std::unique_lock lock(mutex_);
        // Past the end the last answer repeats: with two answers and answered_ at 5, min(5, 1)
        // picks index 1. Deafness is checked here because it must come before the first Receive.
        if (!script_.empty() && script_[std::min(answered_, script_.size() - 1)].deaf) {
            ++answered_;
            requests_.emplace_back();
            sent_.emplace_back();
            // Waiting releases the mutex, so Requests() and Sent() still work meanwhile.
            stopped_.wait(lock, [this] { return stopping_.load(); });
            lock.unlock();
            loopback::Close(fd);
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
            // With headEnd at 36 and a Content-Length of 5, want is 36 + 4 + 5 = 45 bytes.
            if (headEnd != std::string::npos) want = headEnd + 4 + ContentLength(request);
        }
        if (headEnd != std::string::npos && request.size() >= want) break;
        const long n = loopback::Receive(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        request.append(chunk, static_cast<size_t>(n));
    }
    Answer answer;
    {
        std::lock_guard lock(mutex_);
        // Recorded before any byte goes out, so a client that has its answer already finds its
        // request in Requests().
        requests_.push_back(request);
        answer = script_.empty() ? Answer{} : script_[std::min(answered_, script_.size() - 1)];
        ++answered_;
        sent_.push_back(answer.hang ? std::string() : answer.bytes);
    }
    if (answer.hang) {
        std::unique_lock lock(mutex_);
        stopped_.wait(lock, [this] { return stopping_.load(); });
        lock.unlock();
        loopback::Close(fd);
        return;
    }
    SendAll(fd, answer.bytes);
    if (answer.reset) {
        loopback::CloseWithReset(fd);
    } else {
        loopback::EndSending(fd);
        loopback::Close(fd);
    }
}

FullListener::FullListener() {
    // Backlog 0 asks for the shortest queue, so a few connections fill it.
    listenFd_ = loopback::Listen(port_, 0);
    // Connections nobody accepts fill the backlog; later attempts get no answer to their SYN.
    for (int i = 0; i < 3; ++i) fillers_.push_back(loopback::ConnectWithoutWaiting(port_));
    // The connects return before they finish; the pause gives them time to take their places in
    // the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

FullListener::~FullListener() {
    for (std::intptr_t s : fillers_) loopback::Close(s);
    loopback::Close(listenFd_);
}

std::string FullListener::BaseAddress() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}
