/*
 * Talks to the component service over HTTP in two ways: a heartbeat that must give one exact
 * answer, and form posts whose reply is either a status code or a result. Both go through the
 * caller's HttpClient. CallComponentService builds on the same post as PostForm, then adds the
 * optional UTF-8 reading, the wrapping of errors and the split between notice and reply.
 */
#include "access/ComponentService.h"

#include "access/HttpCharset.h"
#include "access/HttpClient.h"
#include "access/HttpForm.h"
#include "platform/Ansi.h"
#include "platform/BenchError.h"
#include "platform/Utf.h"

namespace component {
namespace {

constexpr char16_t kHeartbeatPath[] = u"/heart";
constexpr char16_t kHeartbeatAnswer[] = u"123456(0)";
// How much of a wrong heartbeat answer the error's detail quotes.
constexpr size_t kQuotedAnswer = 64;

// The client's own messages are plain ASCII/UTF-8; addresses typed by the user may not be.
std::string AddressBytes(TextView address) { return platform::ToUtf8(address); }

// What the UTF-8 flag does: the ANSI text back to its bytes, read again as UTF-8.
Text RedecodeAsUtf8(TextView text) { return platform::FromUtf8Lossy(platform::Ansi::Encode(text)); }

}  // namespace

void CheckHeartbeat(HttpClient& client, TextView baseAddress) {
    // The path is appended as it stands, so a base address ending in a slash would give "//heart".
    const Text address = Text(baseAddress) + kHeartbeatPath;
    const Bytes body = EncodeFormBody({u"jsonp=123456"});
    HttpResponse response = client.impl().Post(AddressBytes(address), body, kFormContentType,
                                               {kHeartbeatStep, false, {}});
    // The answer is read by its content type and then put through the UTF-8 step as well. The
    // expected answer is ASCII, which that step leaves alone.
    const Text reply = RedecodeAsUtf8(DecodeBody(response.body, response.contentType));
    if (reply != kHeartbeatAnswer) {
        Text quoted = reply.substr(0, kQuotedAnswer);
        if (reply.size() > kQuotedAnswer) quoted += u"…";
        throw BenchError(u"客户端连接失败！", Text(kHeartbeatStep) + u" " + address +
                                                  u": the answer was \"" + quoted + u"\", not \"" +
                                                  kHeartbeatAnswer + u"\"");
    }
}

namespace {

Text PostFormWithCharset(HttpClient& client, TextView address, const std::vector<Text>& fields,
                         TextView contentType, bool utf8Reply) {
    const Bytes body = EncodeFormBody(fields);
    // The record notes the charset the reply ends up read in.
    const std::string charset = utf8Reply ? "UTF-8" : platform::Ansi::CodePage();
    HttpResponse response = client.impl().Post(
        AddressBytes(address), body, platform::ToUtf8(contentType), {kCallStep, true, charset});
    // The reply's content type is not consulted here, unlike in the heartbeat. utf8Reply changes
    // only the charset noted in the record, so a caller that passes true must redecode the result
    // itself.
    return platform::Ansi::Decode(response.body);
}

}  // namespace

Text PostForm(HttpClient& client, TextView address, const std::vector<Text>& fields,
              TextView contentType) {
    return PostFormWithCharset(client, address, fields, contentType, false);
}

Text ReplyStatusMessage(TextView reply) {
    if (reply == u"2001") return u"访问客户端组件失败:参数缺失！";
    if (reply == u"2002") return u"访问客户端组件失败:指定路径下未找到该dll！";
    if (reply == u"2003") return u"访问客户端组件失败:方法调用异常！";
    return {};
}

ServiceReply CallComponentService(HttpClient& client, TextView address,
                                  const std::vector<Text>& fields, TextView contentType,
                                  bool utf8Reply) {
    Text reply;
    try {
        reply = PostFormWithCharset(client, address, fields, contentType, utf8Reply);
        // Bytes C3 A9 read in code page 1252 give two characters, which encode back to C3 A9 and
        // then read as the single é. Inside the try, so a failure here is wrapped like a failed
        // request.
        if (utf8Reply) reply = RedecodeAsUtf8(reply);
    } catch (const Cancelled&) {
        // Stands ahead of the other handlers so that a cancel is not reported as a component
        // failure.
        throw;
    } catch (const BenchError& e) {
        throw BenchError(u"访问客户端组件失败:" + e.message() + u"！", e.detail());
    } catch (const std::exception& e) {
        throw BenchError(u"访问客户端组件失败:" + platform::FromUtf8Lossy(e.what()) + u"！");
    }
    ServiceReply result;
    // Matched after the redecoding and on the whole text. Exactly one side is filled: an empty
    // reply is no status, so it comes back as a present but empty text.
    result.notice = ReplyStatusMessage(reply);
    if (result.notice.empty()) result.reply = std::move(reply);
    return result;
}

}  // namespace component
