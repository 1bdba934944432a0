#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "platform/BenchError.h"
#include "platform/Text.h"

// Not "access": POSIX declares a global function of that name, which a namespace may not share.
namespace component {

// Limits of one client; the defaults set none.
struct HttpOptions {
    std::chrono::milliseconds connectTimeout{0};
    std::chrono::milliseconds readTimeout{0};
    int maxRedirects = 15;
};

// Shared by a page and the client of one action; Cancel() may come from any thread.
class CancelToken {
  public:
    void Cancel() { cancelled_ = true; }
    bool IsCancelled() const { return cancelled_; }

  private:
    std::atomic<bool> cancelled_{false};
};

// What every request of a cancelled client throws; never wrapped as a transport failure.
class Cancelled : public BenchError {
  public:
    Cancelled() : BenchError(u"cancelled") {}
};

// One HTTP client per action: it owns the action's cookies and is dropped when the action ends.
class HttpClient {
  public:
    HttpClient();
    explicit HttpClient(HttpOptions options, std::shared_ptr<CancelToken> cancel = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    struct Impl;
    Impl& impl() { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

// Throws the transport's own error, or BenchError("客户端连接失败！") for any other answer.
void CheckHeartbeat(HttpClient& client, TextView baseAddress);
// The call request; the answer body decoded in the ANSI code page.
Text PostForm(HttpClient& client, TextView address, const std::vector<Text>& fields,
              TextView contentType);
// The notice for "2001", "2002", "2003"; empty for any other reply.
Text ReplyStatusMessage(TextView reply);

// A status answer comes back as a notice to show, anything else as the reply text.
struct ServiceReply {
    std::optional<Text> reply;
    Text notice;
};
// Errors are re-raised as BenchError("访问客户端组件失败:" + cause + "！").
ServiceReply CallComponentService(HttpClient& client, TextView address,
                                  const std::vector<Text>& fields, TextView contentType,
                                  bool utf8Reply);

}  // namespace component
