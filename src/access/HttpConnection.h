#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "access/HttpCancel.h"
#include "access/HttpOptions.h"
#include "platform/Text.h"

namespace component {

// One TCP connection of a request, on an I/O context of its own that runs on the calling thread
// only while an operation waits. Each wait ends at the first of: the operation's end, its time
// limit, or a cancel of the token (which closes the socket from the cancelling thread's side at
// once). Failures throw BenchError with the system's own words ("Connection refused"), a time
// limit throws one saying which limit ran out, and a cancel throws Cancelled.
class HttpConnection {
  public:
    HttpConnection(const HttpOptions& options, std::shared_ptr<CancelToken> cancel);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Name lookup and connect, together within the connect time limit.
    void Connect(const std::string& host, unsigned short port);
    void Write(BytesView head, BytesView body);
    // Up to `capacity` bytes; 0 when the peer has closed its side.
    size_t ReadSome(char* buffer, size_t capacity);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace component
