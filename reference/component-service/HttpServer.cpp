#include "HttpServer.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace service {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// After a refusal the rest of the request is read and dropped for at most this long, so the
// peer sees the answer rather than a reset.
constexpr std::chrono::milliseconds kLinger{2000};
// The slowest upload a body is waited for: a local client sends thousands of times faster.
constexpr std::int64_t kFloorBytesPerSecond = 64 * 1024;
constexpr std::chrono::milliseconds kFirstBackoff{50};
constexpr std::chrono::milliseconds kLastBackoff{1000};

struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

class Connection;

}  // namespace

// Everything but the request threads runs on the thread of Run(), so the counts and the budget
// need no lock.
struct HttpServer::State {
    ServiceRoutes& routes;
    const ServerLimits limits;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::signal_set signals{io, SIGINT, SIGTERM};
    asio::steady_timer backoff{io};
    std::chrono::milliseconds nextBackoff = kFirstBackoff;
    bool stopping = false;
    std::set<Connection*> live;
    std::size_t serving = 0;     // live connections that count against the cap
    std::uint64_t bodyHeld = 0;  // bytes of request bodies reserved
    std::list<Worker> workers;
    std::mutex logMutex;

    State(ServiceRoutes& r, ServerLimits l) : routes(r), limits(l) {}
    void Accept();
    void RetryAcceptLater(const error_code& ec);
    void Stop();
    bool TakeBody(std::uint64_t bytes) {
        if (bytes > limits.bodyBudget - bodyHeld) return false;
        bodyHeld += bytes;
        return true;
    }
    void Log(const std::string& line) {
        std::lock_guard lock(logMutex);
        std::cerr << line << std::endl;
    }
    template <class F>
    void RunWorker(F work) {
        for (auto it = workers.begin(); it != workers.end();) {
            if (*it->done) {
                it->thread.join();
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
        Worker& worker = workers.emplace_back();
        worker.thread = std::thread([done = worker.done, work = std::move(work)]() mutable {
            work();
            *done = true;
        });
    }
};

namespace {

// One client connection: reads requests, has each answered on a request thread, writes the
// answers. Every step has the idle timeout as its deadline.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(HttpServer::State& server, tcp::socket socket, bool counted)
        : server_(server), stream_(std::move(socket)), counted_(counted) {
        server_.live.insert(this);
        if (counted_) ++server_.serving;
    }
    ~Connection() {
        server_.bodyHeld -= reserved_;
        if (counted_) --server_.serving;
        server_.live.erase(this);
    }

    void Start() {
        if (counted_) {
            ReadHeader();
        } else {
            Refuse(11, http::status::service_unavailable, "too many connections");
        }
    }

    void Close() {
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

  private:
    void ReadHeader() {
        parser_.emplace();
        parser_->header_limit(kMaxHeaderBytes);
        parser_->body_limit(kMaxBodyBytes);
        stream_.expires_after(server_.limits.idleTimeout);
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](error_code ec, std::size_t) { self->OnRead(ec, true); });
    }

    void ReadBody() {
        if (parser_->is_done()) return Dispatch();
        // A slow upload is progress, a stall is not; but a trickle of a byte now and then on
        // every connection would hold them all for ever. So each byte received buys time at a
        // floor rate, on top of the idle timeout from the body's start.
        const auto received = static_cast<std::int64_t>(parser_->get().body().size());
        stream_.expires_at(bodyStart_ + server_.limits.idleTimeout +
                           std::chrono::microseconds(received * 1'000'000 / kFloorBytesPerSecond));
        http::async_read_some(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](error_code ec, std::size_t) { self->OnRead(ec, false); });
    }

    void OnRead(error_code ec, bool header) {
        if (server_.stopping) return Close();
        // A client that went away, mid-request or between requests, or stalled, gets no answer.
        if (ec == http::error::end_of_stream || ec == http::error::partial_message) return Close();
        if (ec && ec.category() != make_error_code(http::error::bad_target).category()) {
            return Close();
        }
        if (ec) {
            // A request that cannot be parsed gets a plain refusal, and the connection ends.
            return Refuse(11, http::status::bad_request, "malformed request: " + ec.message());
        }
        // The body's memory is taken when its reading starts: the announced length at once, a
        // chunked body as it grows.
        if (header) bodyStart_ = std::chrono::steady_clock::now();
        const std::uint64_t needed =
            header ? parser_->content_length().value_or(0) : parser_->get().body().size();
        if (needed > reserved_) {
            if (!server_.TakeBody(needed - reserved_)) {
                return Refuse(parser_->get().version(), http::status::service_unavailable,
                              "too much request data held at once");
            }
            reserved_ = needed;
        }
        ReadBody();
    }

    void Dispatch() {
        auto request = std::make_shared<http::request<http::string_body>>(parser_->release());
        parser_.reset();
        server_.RunWorker([self = shared_from_this(), request]() mutable {
            const auto& r = *request;
            Answer answer = self->server_.routes.Handle(
                std::string_view(r.method_string().data(), r.method_string().size()),
                std::string_view(r.target().data(), r.target().size()), r.body());
            std::string what = std::string(r.method_string()) + " " + std::string(r.target());
            const unsigned version = r.version();
            const bool keepAlive = r.keep_alive();
            request.reset();  // its body goes before the answer is queued
            Connection& c = *self;
            asio::post(c.server_.io, [self = std::move(self), answer = std::move(answer),
                                      what = std::move(what), version, keepAlive]() mutable {
                self->Respond(version, static_cast<http::status>(answer.status),
                              std::move(answer.body), keepAlive, what);
            });
        });
    }

    void Respond(unsigned version, http::status status, std::string body, bool keepAlive,
                 const std::string& what) {
        if (server_.stopping) return Close();
        response_ = {};
        response_.version(version);
        response_.result(status);
        response_.body() = std::move(body);
        response_.set(http::field::server, "component-service");
        response_.set(http::field::content_type, "text/plain; charset=utf-8");
        response_.keep_alive(keepAlive);
        response_.prepare_payload();
        server_.Log(what + " -> " + std::to_string(response_.result_int()) + ", " +
                    std::to_string(response_.body().size()) + " bytes");
        stream_.expires_after(server_.limits.idleTimeout);
        http::async_write(stream_, response_,
                          [self = shared_from_this(), keepAlive](error_code ec, std::size_t) {
                              self->server_.bodyHeld -= self->reserved_;
                              self->reserved_ = 0;
                              if (ec || self->server_.stopping) return self->Close();
                              if (!keepAlive) return self->Linger();
                              self->ReadHeader();
                          });
    }

    // Answers and ends the connection without reading the request (further).
    void Refuse(unsigned version, http::status status, const std::string& text) {
        parser_.reset();
        Respond(version, status, text, false, "(refused)");
    }

    // Ends the sending side, then drops what the peer still sends until it closes or the linger
    // time is up.
    void Linger() {
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(
            std::min<std::chrono::milliseconds>(kLinger, server_.limits.idleTimeout));
        Drain();
    }

    void Drain() {
        stream_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](error_code ec, std::size_t) {
                                    if (ec || self->server_.stopping) return self->Close();
                                    self->Drain();
                                });
    }

    HttpServer::State& server_;
    beast::tcp_stream stream_;
    const bool counted_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::uint64_t reserved_ = 0;
    std::chrono::steady_clock::time_point bodyStart_;
    http::response<http::string_body> response_;
    char scratch_[16384];
};

}  // namespace

HttpServer::HttpServer(unsigned short port, ServiceRoutes& routes, ServerLimits limits)
    : state_(std::make_unique<State>(routes, limits)) {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    state_->acceptor.open(endpoint.protocol());
#if defined(_WIN32)
    // On Windows SO_REUSEADDR lets another program bind the same port and take its calls; the
    // port is held alone instead (a closed service's port is free again at once there anyway).
    state_->acceptor.set_option(
        asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true));
#else
    state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
#endif
    error_code ec;
    state_->acceptor.bind(endpoint, ec);
    if (ec == asio::error::address_in_use) {
        // Every user's service wants the one port: the usual cause is a service another user
        // (or this one, earlier) left running, which every bench on this machine then talks to.
        throw std::runtime_error("127.0.0.1:" + std::to_string(port) +
                                 " is taken by another program, perhaps the component service of "
                                 "another user; stop that one or choose another port with --port");
    }
    if (ec) throw boost::system::system_error(ec, "bind");
    state_->acceptor.listen();
}

HttpServer::~HttpServer() = default;

unsigned short HttpServer::port() const { return state_->acceptor.local_endpoint().port(); }

void HttpServer::State::Accept() {
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        if (stopping) return;
        if (ec) return RetryAcceptLater(ec);
        nextBackoff = kFirstBackoff;
        std::make_shared<Connection>(*this, std::move(socket), serving < limits.maxConnections)
            ->Start();
        Accept();
    });
}

// Out of descriptors or memory, accepting fails until some connection ends: wait and try
// again rather than give up listening for good.
void HttpServer::State::RetryAcceptLater(const error_code& ec) {
    if (nextBackoff == kFirstBackoff) Log("accept failed (" + ec.message() + "), retrying");
    backoff.expires_after(nextBackoff);
    nextBackoff = std::min(nextBackoff * 2, kLastBackoff);
    backoff.async_wait([this](error_code waited) {
        if (!waited && !stopping) Accept();
    });
}

void HttpServer::State::Stop() {
    stopping = true;
    error_code ignored;
    acceptor.close(ignored);
    backoff.cancel();
    for (Connection* c : live) c->Close();
}

void HttpServer::Run() {
    State& s = *state_;
    s.signals.async_wait([&s](error_code, int) { s.Stop(); });
    s.Accept();
    s.io.run();
    for (Worker& worker : s.workers) worker.thread.join();
    s.workers.clear();
    // Answers the request threads queued while stopping, so their connections close here.
    s.io.restart();
    s.io.run();
}

}  // namespace service
