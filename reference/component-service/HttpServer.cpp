#include "HttpServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <iostream>
#include <set>

namespace service {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

constexpr size_t kMaxBodyBytes = 64u << 20;
constexpr std::uint32_t kMaxHeaderBytes = 1u << 20;

struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

struct HttpServer::State {
    ServiceRoutes& routes;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::signal_set signals{io, SIGINT, SIGTERM};
    std::list<Worker> workers;
    std::mutex openMutex;
    std::set<tcp::socket::native_handle_type> openSockets;  // native handles, shut down on stop
    bool stopping = false;      // guarded by openMutex
    std::mutex logMutex;

    explicit State(ServiceRoutes& r) : routes(r) {}
    void Accept();
    void Serve(tcp::socket socket);
    void Log(const std::string& line) {
        std::lock_guard lock(logMutex);
        std::cerr << line << std::endl;
    }
    void ReapFinished() {
        for (auto it = workers.begin(); it != workers.end();) {
            if (*it->done) {
                it->thread.join();
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
    }
};

HttpServer::HttpServer(unsigned short port, ServiceRoutes& routes)
    : state_(std::make_unique<State>(routes)) {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
}

HttpServer::~HttpServer() = default;

unsigned short HttpServer::port() const { return state_->acceptor.local_endpoint().port(); }

void HttpServer::State::Accept() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
        if (ec) return;  // the acceptor was closed: the service is stopping
        ReapFinished();
        Worker& worker = workers.emplace_back();
        auto done = worker.done;
        worker.thread = std::thread([this, done, s = std::move(socket)]() mutable {
            Serve(std::move(s));
            *done = true;
        });
        Accept();
    });
}

void HttpServer::State::Serve(tcp::socket socket) {
    const auto handle = socket.native_handle();
    {
        std::lock_guard lock(openMutex);
        if (stopping) return;
        openSockets.insert(handle);
    }
    boost::beast::flat_buffer buffer;
    boost::system::error_code ec;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(kMaxHeaderBytes);
        parser.body_limit(kMaxBodyBytes);
        http::read(socket, buffer, parser, ec);
        // A client that went away, mid-request or between requests, gets no answer.
        if (ec == http::error::end_of_stream || ec == http::error::partial_message) break;
        if (ec && ec.category() != make_error_code(http::error::bad_target).category()) break;

        http::response<http::string_body> response;
        bool keepAlive = false;
        std::string what;
        if (ec) {
            // A request that cannot be parsed gets a plain refusal, and the connection ends.
            response.version(11);
            response.result(http::status::bad_request);
            response.body() = "malformed request: " + ec.message();
            what = "(malformed request) ";
        } else {
            http::request<http::string_body> request = parser.release();
            Answer answer = routes.Handle(
                std::string_view(request.method_string().data(), request.method_string().size()),
                std::string_view(request.target().data(), request.target().size()), request.body());
            response.version(request.version());
            response.result(answer.status);
            response.body() = std::move(answer.body);
            keepAlive = request.keep_alive();
            what = std::string(request.method_string()) + " " + std::string(request.target()) + " ";
        }
        response.set(http::field::server, "component-service");
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.keep_alive(keepAlive);
        response.prepare_payload();
        Log(what + "-> " + std::to_string(response.result_int()) + ", " +
            std::to_string(response.body().size()) + " bytes");
        http::write(socket, response, ec);
        if (ec || !keepAlive) break;
    }
    {
        std::lock_guard lock(openMutex);
        openSockets.erase(handle);
    }
    socket.shutdown(tcp::socket::shutdown_send, ec);
    socket.close(ec);
}

void HttpServer::Run() {
    State& s = *state_;
    s.signals.async_wait([&s](boost::system::error_code, int) {
        boost::system::error_code ignored;
        s.acceptor.close(ignored);
        // Wakes the connection threads blocked in a read; they end on the error.
        std::lock_guard lock(s.openMutex);
        s.stopping = true;
        for (auto handle : s.openSockets) ::shutdown(handle, tcp::socket::shutdown_both);
    });
    s.Accept();
    s.io.run();
    for (Worker& worker : s.workers) worker.thread.join();
    s.workers.clear();
}

}  // namespace service
