/*
 * Turns asynchronous socket operations into blocking calls that a time limit or a cancel from
 * another thread can end. Connecting, writing and reading all go through Await, which starts one
 * operation and runs the connection's I/O context on the calling thread until the handler has been
 * called. The name lookup works apart from that: it has a detached thread and meets the caller in
 * a shared Lookup. Connect has to succeed before Write or ReadSome, and once a limit or a cancel
 * has closed the socket the connection is of no further use.
 */
#include "access/HttpConnection.h"

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/BenchError.h"
#include "platform/Utf.h"

namespace component {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

[[noreturn]] void Fail(const std::string& message) {
    throw BenchError(platform::FromUtf8Lossy(message));
}

// A limit of zero or less means no deadline. A fixed point in time lets several waits share one
// limit: if the lookup takes 3 s of a 5 s connect limit, 2 s are left for connecting.
Deadline DeadlineAfter(std::chrono::milliseconds limit) {
    if (limit.count() <= 0) return std::nullopt;
    return Clock::now() + limit;
}

std::string Limit(std::chrono::milliseconds limit) {
    return "(limit " + std::to_string(limit.count()) + " ms)";
}

// A name lookup that a cancel or the time limit can abandon: the system's resolver cannot be
// interrupted, so it runs on a thread of its own that may outlive the request.
struct Lookup {
    // Guards the fields below, which the resolver thread writes and the waiting caller reads.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    tcp::resolver::results_type results;
    boost::system::error_code error;
};

}  // namespace

struct HttpConnection::State {
    State(const HttpOptions& o, std::shared_ptr<CancelToken> c) : options(o), cancel(std::move(c)) {
        if (cancel) {
            // Runs on the cancelling thread: the close is handed to the I/O context, which is
            // safe from any thread and wakes a wait in progress.
            subscription = cancel->OnCancel([this] {
                asio::post(io, [this] { Abort(); });
            });
        }
    }

    // Ends the operation in progress and the connection. The operations are cancelled before the
    // socket is closed: Wine leaves a send that waits on a peer which reads nothing pending when
    // the socket is only closed.
    void Abort() {
        // Errors are dropped because this can run twice, once for the deadline and once for a
        // cancel, and the second run finds the socket already closed.
        boost::system::error_code ignored;
        socket.cancel(ignored);
        socket.close(ignored);
    }

    bool Cancelled() const { return cancel && cancel->IsCancelled(); }
    void ThrowIfCancelled() const {
        // The namespace has to be spelled out, as the member function of the same name hides the
        // exception type here.
        if (Cancelled()) throw component::Cancelled();
    }

    // Starts an operation with a completion handler and runs the context until it completes.
    // Returns the handler's error and byte count; a cancel or the deadline end the wait.
    template <typename Start>
    std::pair<boost::system::error_code, size_t> Await(Start&& start, Deadline deadline,
                                                       const std::string& timeoutMessage) {
        ThrowIfCancelled();
        bool done = false;
        boost::system::error_code result;
        size_t transferred = 0;
        // The handler writes to locals of this call, so Await may not return before it has run,
        // not even after a timeout.
        start([&](const boost::system::error_code& ec, size_t n) {
            done = true;
            result = ec;
            transferred = n;
        });
        // The context counts as stopped once it has run out of work in an earlier wait. Without
        // the restart run_one would return at once and the loop would spin.
        io.restart();
        bool timedOut = false;
        while (!done) {
            if (!deadline) {
                io.run_one();
                continue;
            }
            // Read anew each round, because run_one_for may return after running some other
            // handler, such as a posted Abort, or after no handler.
            const auto now = Clock::now();
            if (now >= *deadline) {
                timedOut = true;
                // Aborting makes the pending operation complete with an error; the loop that
                // follows waits for that completion.
                Abort();
                while (!done) io.run_one();
                break;
            }
            io.run_one_for(*deadline - now);
        }
        // Comes before the timeout and the result: a cancel ends the operation with an abort
        // error, which the caller should see as Cancelled and not as a failed transfer.
        ThrowIfCancelled();
        if (timedOut) Fail(timeoutMessage);
        return {result, transferred};
    }

    tcp::resolver::results_type Resolve(const std::string& host, unsigned short port,
                                        Deadline deadline, const std::string& timeoutMessage) {
        auto lookup = std::make_shared<Lookup>();
        // The thread gets copies of the host and port and a share of the lookup, and nothing of
        // this State, which may be gone before the resolver returns.
        std::thread([lookup, host, port] {
            asio::io_context io;
            tcp::resolver resolver(io);
            boost::system::error_code error;
            auto results = resolver.resolve(host, std::to_string(port), error);
            std::lock_guard lock(lookup->mutex);
            lookup->results = std::move(results);
            lookup->error = error;
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
        // Declared before the lock, so the mutex is released again by the time this subscription
        // ends.
        CancelToken::Subscription wake;
        if (cancel) {
            wake = cancel->OnCancel([lookup] {
                // Holding the mutex keeps the notification from falling between the waiter's check
                // of its condition and its going to sleep.
                std::lock_guard lock(lookup->mutex);
                lookup->done.notify_all();
            });
        }
        std::unique_lock lock(lookup->mutex);
        auto over = [&] { return lookup->finished || Cancelled(); };
        if (deadline) {
            // wait_until returns the condition's own value, so a lookup that finishes just at the
            // deadline still counts as finished.
            if (!lookup->done.wait_until(lock, *deadline, over)) Fail(timeoutMessage);
        } else {
            lookup->done.wait(lock, over);
        }
        ThrowIfCancelled();
        if (lookup->error) Fail(lookup->error.message());
        return lookup->results;
    }

    HttpOptions options;
    std::shared_ptr<CancelToken> cancel;
    // The hint says that one thread runs the context; posting from the cancelling thread stays
    // allowed.
    asio::io_context io{1};
    tcp::socket socket{io};
    // Last, so it is gone before the context it posts into.
    CancelToken::Subscription subscription;
};

HttpConnection::HttpConnection(const HttpOptions& options, std::shared_ptr<CancelToken> cancel)
    : state_(std::make_unique<State>(options, std::move(cancel))) {}

HttpConnection::~HttpConnection() = default;

void HttpConnection::Connect(const std::string& host, unsigned short port) {
    State& s = *state_;
    s.ThrowIfCancelled();
    const Deadline deadline = DeadlineAfter(s.options.connectTimeout);
    const std::string timeout = "Timed out connecting " + Limit(s.options.connectTimeout);
    boost::system::error_code error;
    const asio::ip::address literal = asio::ip::make_address(host, error);
    tcp::resolver::results_type endpoints;
    if (!error) {
        endpoints = tcp::resolver::results_type::create(tcp::endpoint(literal, port), host,
                                                        std::to_string(port));
    } else {
        endpoints = s.Resolve(host, port, deadline, timeout);
    }
    // The endpoints are tried in turn until one accepts, all under the one deadline; the error is
    // that of the last attempt.
    auto [ec, ignored] = s.Await(
        [&](auto handler) {
            asio::async_connect(s.socket, endpoints,
                                [handler](const boost::system::error_code& e,
                                          const tcp::endpoint&) { handler(e, 0); });
        },
        deadline, timeout);
    (void)ignored;
    if (ec) Fail(ec.message());
    // Lets small writes leave without waiting for earlier ones to be acknowledged. The result is
    // not looked at, since the connection works without the option.
    s.socket.set_option(tcp::no_delay(true), error);
}

void HttpConnection::Write(BytesView head, BytesView body) {
    State& s = *state_;
    const std::string timeout = "Timed out sending " + Limit(s.options.readTimeout);
    size_t sent = 0;
    const size_t total = head.size() + body.size();
    // One send may take just a part, so sent counts through head and body as if they were one
    // block. With a head of 200 bytes, a body of 1000 and 500 sent, the next round starts at body
    // offset 300 with 700 bytes left.
    while (sent < total) {
        std::array<asio::const_buffer, 2> buffers;
        if (sent < head.size()) {
            buffers = {asio::buffer(head.data() + sent, head.size() - sent), asio::buffer(body)};
        } else {
            const size_t at = sent - head.size();
            buffers = {asio::buffer(body.data() + at, body.size() - at), asio::const_buffer()};
        }
        // The deadline starts afresh each round: it limits how long the peer may stall, not the
        // whole transfer.
        auto [ec, n] = s.Await([&](auto handler) { s.socket.async_write_some(buffers, handler); },
                               DeadlineAfter(s.options.readTimeout), timeout);
        if (ec) Fail(ec.message());
        sent += n;
    }
}

size_t HttpConnection::ReadSome(char* buffer, size_t capacity) {
    State& s = *state_;
    auto [ec, n] = s.Await(
        [&](auto handler) { s.socket.async_read_some(asio::buffer(buffer, capacity), handler); },
        DeadlineAfter(s.options.readTimeout),
        "Timed out waiting for data " + Limit(s.options.readTimeout));
    // The end of the stream is a normal result here. A capacity of zero would also return 0, so
    // callers need to pass room for at least one byte.
    if (ec == asio::error::eof) return 0;
    if (ec) Fail(ec.message());
    return n;
}

}  // namespace component
