#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "access/ExchangeRecord.h"
#include "access/HttpCancel.h"
#include "access/HttpOptions.h"
#include "platform/Text.h"

// Not "access": POSIX declares a global function of that name, which a namespace may not share.
namespace component {

// One HTTP client per action: it owns the action's cookies and is dropped when the action ends.
// The options set its limits (the defaults wait without limit); the token, shared with the page,
// cancels its requests from any thread; the recorder, when given, receives every request.
class HttpClient {
  public:
    explicit HttpClient(HttpOptions options = {}, std::shared_ptr<CancelToken> cancel = {},
                        ExchangeRecorder* recorder = nullptr);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    struct Impl;
    Impl& impl() { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

// Throws the transport's own error, or BenchError("客户端连接失败！") for any other answer; a
// cancel throws Cancelled. Errors carry the step and address in their detail.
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
// Errors are re-raised as BenchError("访问客户端组件失败:" + cause + "！") with the cause's
// detail; Cancelled passes unchanged.
ServiceReply CallComponentService(HttpClient& client, TextView address,
                                  const std::vector<Text>& fields, TextView contentType,
                                  bool utf8Reply);

}  // namespace component
