// The component service exchange against a scripted peer: the request as it reaches the wire,
// redirects, cookies, status lines, decoding, and answers a well-behaved service never sends.
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "access/ComponentService.h"
#include "access/ExchangeRecord.h"
#include "platform/Ansi.h"
#include "platform/BenchError.h"
#include "platform/Utf.h"
#include "support/ScriptedServer.h"

using component::CallComponentService;
using component::CancelToken;
using component::CheckHeartbeat;
using component::ExchangeLog;
using component::HttpClient;
using component::HttpExchange;
using component::HttpOptions;
using component::PostForm;
using platform::U;
using Answer = ScriptedServer::Answer;

// The system's text for a refused connection: the C library's on POSIX; on Windows the system's
// own, in the installation's language (Chinese under code page 936), which must arrive intact.
const std::string kRefused =
    boost::system::error_code(boost::asio::error::connection_refused).message();

namespace {

const Text kForm = u"application/x-www-form-urlencoded";
const Text kFormUtf8 = u"application/x-www-form-urlencoded; charset=UTF-8";

Text Wide(const std::string& utf8) { return platform::FromUtf8Lossy(utf8); }

Answer Ok(const std::string& body, const std::string& headers = "") {
    return ScriptedServer::Reply("HTTP/1.1 200 OK", body, headers);
}

Answer Redirect(int code, const std::string& location) {
    return ScriptedServer::Reply("HTTP/1.1 " + std::to_string(code) + " Moved", "",
                                 "Location: " + location + "\r\n");
}

// The message of the BenchError the call raises; fails the test when none is raised.
template <typename F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const BenchError& e) {
        return e.what();
    }
    ADD_FAILURE() << "no BenchError raised";
    return {};
}

std::string Wrapped(const std::string& cause) { return "访问客户端组件失败:" + cause + "！"; }

// Heartbeat then call of one client, as an action does it.
component::ServiceReply Act(const ScriptedServer& server, const std::vector<Text>& fields,
                            const Text& path = u"/extend", const Text& type = kForm,
                            bool utf8 = false) {
    HttpClient client;
    const Text base = Wide(server.BaseAddress());
    CheckHeartbeat(client, base);
    return CallComponentService(client, base + path, fields, type, utf8);
}

const std::string kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

}  // namespace

TEST(HttpWire, HeartbeatAndCallRequestsAreByteExact) {
    ScriptedServer server({Ok("123456(0)", "Set-Cookie: sid=abc; Path=/\r\n"), Ok("reply")});
    const std::vector<Text> fields = {u"id=", u"func=Call&Me=1", u"payload=a+b/c=", u"dllName=V",
                                      U("note=blank 中文 x")};
    auto result = Act(server, fields, u"/extend", kFormUtf8);
    ASSERT_EQ(result.reply, Text(u"reply"));

    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    const std::string tail =
        "Accept: " + kAccept + "\r\nUser-Agent: QmBench/1.0 (component service exchange)\r\n";
    const std::string callBody =
        "id=&func=Call%26Me%3D1&payload=a%2Bb%2Fc%3D&dllName=V&note=blank+%E4%B8%AD%E6%96%87+x";
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0],
              "POST /heart HTTP/1.0\r\nConnection: keep-alive\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 12\r\n" +
                  host + tail + "\r\njsonp=123456");
    EXPECT_EQ(requests[1],
              "POST /extend HTTP/1.0\r\nConnection: keep-alive\r\n"
              "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"
              "Content-Length: " +
                  std::to_string(callBody.size()) + "\r\n" + host + tail +
                  "Cookie: sid=abc\r\n\r\n" + callBody);
}

TEST(HttpWire, CookiesStayWithTheirAction) {
    const Answer heart = Ok("123456(0)", "Set-Cookie: a=1\r\nSet-Cookie: b=2; Max-Age=60\r\n");
    ScriptedServer server({heart, Ok("x"), heart, Ok("x")});
    Act(server, {u"id=1"});
    Act(server, {u"id=2"});
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_NE(requests[1].find("\r\nCookie: a=1; b=2\r\n\r\n"), std::string::npos) << requests[1];
    // A new action starts with a new client: the second heartbeat carries no cookie.
    EXPECT_EQ(requests[2].find("Cookie:"), std::string::npos) << requests[2];
}

TEST(HttpWire, AddressesAreJoinedAsPlainText) {
    ScriptedServer server({Ok("123456(0)")});
    HttpClient client;
    CheckHeartbeat(client, Wide(server.BaseAddress() + "/"));
    EXPECT_EQ(server.Requests().at(0).rfind("POST //heart HTTP/1.0\r\n", 0), 0u);
}

TEST(HttpWire, HostNamesAreLookedUp) {
    ScriptedServer server({Ok("123456(0)")});
    HttpClient client;
    CheckHeartbeat(client, Wide("http://localhost:" + std::to_string(server.port())));
    EXPECT_NE(server.Requests().at(0).find("\r\nHost: localhost:"), std::string::npos);
}

TEST(HttpHeartbeat, OnlyTheExactAnswerPasses) {
    struct Case {
        const char* name;
        std::string headers;
        std::string body;
        bool passes;
    } cases[] = {
        {"utf-8", "Content-Type: text/plain; charset=utf-8\r\n", "123456(0)", true},
        {"no content type", "", "123456(0)", true},
        {"text without charset", "Content-Type: text/html\r\n", "123456(0)", true},
        {"quoted gbk", "Content-Type: text/plain; charset=\"GBK\"\r\n", "123456(0)", true},
        {"unknown charset", "Content-Type: text/plain; charset=x-nonesuch\r\n", "123456(0)", true},
        {"utf-16 by name", "Content-Type: text/plain; charset=utf-16le\r\n",
         std::string("1\0"
                     "2\0"
                     "3\0"
                     "4\0"
                     "5\0"
                     "6\0"
                     "(\0"
                     "0\0"
                     ")\0",
                     18),
         true},
        {"trailing line break", "", "123456(0)\r\n", false},
        {"leading blank", "", " 123456(0)", false},
        {"other code", "", "123456(1)", false},
        {"empty", "", "", false},
    };
    for (const auto& c : cases) {
        ScriptedServer server({Ok(c.body, c.headers)});
        HttpClient client;
        if (c.passes) {
            EXPECT_NO_THROW(CheckHeartbeat(client, Wide(server.BaseAddress()))) << c.name;
        } else {
            EXPECT_EQ(ErrorOf([&] { CheckHeartbeat(client, Wide(server.BaseAddress())); }),
                      "客户端连接失败！")
                << c.name;
        }
    }
}

TEST(HttpStatus, ErrorsCarryTheStatusLineAsReceived) {
    struct Case {
        std::string statusLine;
    } cases[] = {{"HTTP/1.1 500 Internal Server Error"},
                 {"HTTP/1.0 404 Not Found"},
                 {"HTTP/1.1 304 Not Modified"},
                 {"HTTP/1.1 302 Found"}};
    for (const auto& c : cases) {
        // The heartbeat follows no redirect: every one of these is its error, unwrapped.
        ScriptedServer heart({ScriptedServer::Reply(c.statusLine, "body", "Location: /x\r\n")});
        HttpClient client;
        EXPECT_EQ(ErrorOf([&] { CheckHeartbeat(client, Wide(heart.BaseAddress())); }),
                  c.statusLine);
    }
    ScriptedServer server({Ok("123456(0)"), ScriptedServer::Reply(cases[0].statusLine, "oops")});
    EXPECT_EQ(ErrorOf([&] { Act(server, {u"id=1"}); }), Wrapped(cases[0].statusLine));
}

TEST(HttpStatus, ClosedPortGivesTheTransportError) {
    unsigned short port;
    {
        ScriptedServer gone({});
        port = gone.port();
    }
    const Text base = Wide("http://127.0.0.1:" + std::to_string(port));
    HttpClient client;
    EXPECT_EQ(ErrorOf([&] { CheckHeartbeat(client, base); }), kRefused);
    EXPECT_EQ(ErrorOf([&] { CallComponentService(client, base + u"/extend", {}, kForm, false); }),
              Wrapped(kRefused));
}

TEST(HttpStatus, InterimAnswersAreSkipped) {
    ScriptedServer server(
        {{"HTTP/1.1 100 Continue\r\n\r\n"
          "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n123456(0)"}});
    HttpClient client;
    EXPECT_NO_THROW(CheckHeartbeat(client, Wide(server.BaseAddress())));
}

TEST(HttpRedirect, SeeOtherBecomesGetOthersRepeatThePost) {
    ScriptedServer server(
        {Ok("123456(0)"), Redirect(307, "/second?q=1"), Redirect(303, "third"), Ok("done")});
    auto result = Act(server, {u"id=1"}, u"/dir/first");
    EXPECT_EQ(result.reply, Text(u"done"));
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2].rfind("POST /second?q=1 HTTP/1.0\r\n", 0), 0u) << requests[2];
    EXPECT_EQ(requests[2].substr(requests[2].size() - 4), "id=1");
    EXPECT_EQ(requests[3].rfind("GET /third HTTP/1.0\r\n", 0), 0u) << requests[3];
    EXPECT_EQ(requests[3].find("Content-Length"), std::string::npos) << requests[3];
    EXPECT_EQ(requests[3].substr(requests[3].size() - 4), "\r\n\r\n");
}

TEST(HttpRedirect, FifteenthRedirectEndsWithAnEmptyReply) {
    ScriptedServer server({Ok("123456(0)"), Redirect(302, "/again")});
    auto result = Act(server, {u"id=1"});
    EXPECT_EQ(result.reply, Text());
    EXPECT_EQ(result.notice, Text());
    EXPECT_EQ(server.Requests().size(), 1u + 15u);
}

TEST(HttpRedirect, RedirectWithoutLocationIsAnError) {
    ScriptedServer server({Ok("123456(0)"), ScriptedServer::Reply("HTTP/1.1 301 Moved", "")});
    EXPECT_EQ(ErrorOf([&] { Act(server, {u"id=1"}); }), Wrapped("HTTP/1.1 301 Moved"));
}

TEST(HttpRedirect, LocationToAnotherSchemeIsRefused) {
    ScriptedServer server({Ok("123456(0)"), Redirect(302, "https://127.0.0.1/x")});
    EXPECT_NE(ErrorOf([&] { Act(server, {u"id=1"}); }).find("only http://"), std::string::npos);
}

TEST(HttpReply, StatusAnswersBecomeNoticesOtherTextsPassOn) {
    struct Case {
        std::string body;
        std::string notice;
    } cases[] = {
        {"2001", "访问客户端组件失败:参数缺失！"},
        {"2002", "访问客户端组件失败:指定路径下未找到该dll！"},
        {"2003", "访问客户端组件失败:方法调用异常！"},
        {"2001\r\n", ""},
        {"20010", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        ScriptedServer server({Ok("123456(0)"), Ok(c.body)});
        auto result = Act(server, {u"id=1"});
        EXPECT_EQ(platform::ToUtf8(result.notice), c.notice) << c.body;
        if (c.notice.empty()) {
            EXPECT_EQ(result.reply, Wide(c.body)) << c.body;
        } else {
            EXPECT_FALSE(result.reply.has_value()) << c.body;
        }
    }
}

TEST(HttpReply, BodiesEndByLengthChunksOrClose) {
    struct Case {
        const char* name;
        std::string answer;
    } cases[] = {
        {"close", "HTTP/1.0 200 OK\r\n\r\nuntil close"},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "6\r\nuntil \r\n5\r\nclose\r\n0\r\n\r\n"},
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nuntil close"},
    };
    for (const auto& c : cases) {
        ScriptedServer server({Ok("123456(0)"), {c.answer}});
        EXPECT_EQ(Act(server, {u"id=1"}).reply, Text(u"until close")) << c.name;
    }
}

class HttpReplyCp936 : public testing::Test {
  protected:
    void SetUp() override { platform::Ansi::SetCodePageForTesting("CP936"); }
    void TearDown() override { platform::Ansi::SetCodePageForTesting(""); }
};

TEST_F(HttpReplyCp936, CallIsReadInTheAnsiCodePageWhateverTheHeadersSay) {
    const std::string gbk = "\xB2\xE2\xCA\xD4";           // 测试 in GBK
    const std::string utf8 = "\xE6\xB5\x8B\xE8\xAF\x95";  // 测试 in UTF-8
    const std::string utf8Header = "Content-Type: text/plain; charset=utf-8\r\n";
    ScriptedServer gbkServer({Ok("123456(0)"), Ok(gbk, utf8Header)});
    EXPECT_EQ(Act(gbkServer, {u"id=1"}).reply, Text(u"测试"));

    // With the UTF-8 flag the ANSI text is turned back into its bytes and read as UTF-8: right
    // where the UTF-8 bytes also form GBK text, lossy where they do not ("€" ends in a lone lead
    // byte, which the GBK decoding cannot map).
    struct Case {
        std::string body;
        Text reply;
    } cases[] = {
        {utf8, u"测试"},
        {"ret_code=0", u"ret_code=0"},
        {"\xE2\x82\xAC", u"\uFFFD?"},
    };
    for (const auto& c : cases) {
        ScriptedServer server({Ok("123456(0)"), Ok(c.body, utf8Header)});
        EXPECT_EQ(Act(server, {u"id=1"}, u"/print", kFormUtf8, true).reply, c.reply)
            << testing::PrintToString(c.body);
    }
}

TEST(HttpHostile, BrokenAnswersFailCleanly) {
    std::string endlessHeaders = "HTTP/1.1 200 OK\r\n";
    while (endlessHeaders.size() < (2u << 20)) {
        endlessHeaders += "X-Filler: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
    }
    struct Case {
        const char* name;
        std::string bytes;
        bool reset;
        const char* error;            // a part of the expected message
        const char* other = nullptr;  // or this one
    } cases[] = {
        {"reset mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\npartial", true,
         "reset",
#ifdef _WIN32
         // Wine hands a reset that follows data to the reader as the end of the stream, or not,
         // as the timing falls.
         "closed before the answer was complete"},
#else
         nullptr},
#endif
        {"closed mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\npartial", false,
         "closed before the answer was complete"},
        {"garbage status line", "SMTP ready\r\n\r\n", false, "Invalid HTTP answer"},
        {"endless headers", endlessHeaders, false, "header block larger than 1 MiB"},
        {"body past the limit", "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n", false,
         "body larger than 64 MiB"},
        {"nothing at all", "", false, "closed before the answer was complete"},
    };
    for (const auto& c : cases) {
        ScriptedServer server({Ok("123456(0)"), Answer{c.bytes, c.reset}});
        const std::string error = ErrorOf([&] { Act(server, {u"id=1"}); });
        EXPECT_EQ(error.rfind("访问客户端组件失败:", 0), 0u) << c.name << ": " << error;
        EXPECT_TRUE(error.find(c.error) != std::string::npos ||
                    (c.other && error.find(c.other) != std::string::npos))
            << c.name << ": " << error;
    }
}

TEST(HttpHostile, TenMebibyteBodyIsAccepted) {
    const std::string big(10u << 20, 'x');
    ScriptedServer server({Ok("123456(0)"), Ok(big)});
    auto reply = Act(server, {u"id=1"}).reply;
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->size(), big.size());
}

TEST(HttpAddress, OnlyWellFormedHttpAddressesAreUsed) {
    struct Case {
        const char* address;
        const char* error;
    } cases[] = {
        {"https://127.0.0.1:13526",
         "Unsupported protocol (only http:// is): https://127.0.0.1:13526/heart"},
        {"127.0.0.1:13526", "Malformed address: 127.0.0.1:13526/heart"},
        {"http://127.0.0.1:99999", "Malformed address: http://127.0.0.1:99999/heart"},
        {"http://", "Malformed address: http:///heart"},
        {"http://host name", "Malformed address: http://host name/heart"},
    };
    for (const auto& c : cases) {
        HttpClient client;
        EXPECT_EQ(ErrorOf([&] { CheckHeartbeat(client, Wide(c.address)); }), c.error) << c.address;
    }
}

// The answer is read by the bench's own code: the status line stays as its bytes arrived, line
// ends may be bare LF, and the limits hold however the bytes are split into reads.
TEST(HttpAnswerWire, StatusLineIsRaisedAsItsBytesArrived) {
    struct Case {
        const char* name;
        std::string statusLine;
        std::string error;  // the UTF-8 form of the Latin-1 reading
    } cases[] = {
        {"empty reason", "HTTP/1.0 500 ", "HTTP/1.0 500 "},
        {"no reason, no blank", "HTTP/1.0 500", "HTTP/1.0 500"},
        {"reason of its own", "HTTP/1.1 500 Kaputt", "HTTP/1.1 500 Kaputt"},
        {"Latin-1 reason", "HTTP/1.1 404 Introuvable \xE9t\xE9", "HTTP/1.1 404 Introuvable été"},
        {"two blanks", "HTTP/1.1 503  Busy", "HTTP/1.1 503  Busy"},
    };
    for (const auto& c : cases) {
        ScriptedServer server({ScriptedServer::Reply(c.statusLine, "body")});
        HttpClient client;
        EXPECT_EQ(ErrorOf([&] { CheckHeartbeat(client, Wide(server.BaseAddress())); }), c.error)
            << c.name;
    }
}

TEST(HttpAnswerWire, BareLineFeedsAreAccepted) {
    struct Case {
        const char* name;
        std::string answer;
    } cases[] = {
        {"length", "HTTP/1.0 200 OK\nContent-Length: 9\n\n123456(0)"},
        {"close", "HTTP/1.0 200\n\n123456(0)"},
        {"chunked", "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n4\n1234\n5\n56(0)\n0\n\n"},
        {"interim first",
         "HTTP/1.1 100 Continue\n\nHTTP/1.1 200 OK\nContent-Length: 9\n\n123456(0)"},
    };
    for (const auto& c : cases) {
        ScriptedServer server({{c.answer}});
        HttpClient client;
        EXPECT_NO_THROW(CheckHeartbeat(client, Wide(server.BaseAddress()))) << c.name;
    }
}

TEST(HttpAnswerWire, BodyLimitHoldsWhenHeadAndBodyArriveTogether) {
    const std::string huge(65u << 20, 'x');
    struct Case {
        const char* name;
        std::string answer;
    } cases[] = {
        {"announced, first bytes with the head",
         "HTTP/1.1 200 OK\r\nContent-Length: 314572800\r\n\r\n" + std::string(4000, 'x')},
        {"read to close", "HTTP/1.0 200 OK\r\n\r\n" + huge},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4100000\r\n" + huge},
    };
    for (const auto& c : cases) {
        ScriptedServer server({Ok("123456(0)"), {c.answer}});
        const std::string error = ErrorOf([&] { Act(server, {u"id=1"}); });
        EXPECT_EQ(error, Wrapped("Invalid HTTP answer: body larger than 64 MiB")) << c.name;
    }
}

TEST(HttpRedirect, EmptyLocationIsARedirectWithoutLocation) {
    for (const std::string location : {"", "   "}) {
        ScriptedServer server({Ok("123456(0)"), Redirect(302, location)});
        EXPECT_EQ(ErrorOf([&] { Act(server, {u"id=1"}); }), Wrapped("HTTP/1.1 302 Moved"));
        EXPECT_EQ(server.Requests().size(), 2u) << "the POST was sent again";
    }
}

namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

const Answer kHang{"", false, true};

// The HTTP entries of a log, oldest first.
std::vector<HttpExchange> HttpEntries(const ExchangeLog& log) {
    std::vector<HttpExchange> out;
    auto entries = log.Entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (auto* http = std::get_if<HttpExchange>(&(*it)->what)) out.push_back(*http);
    }
    return out;
}

// The message and detail of the error a call raises, and whether it was a cancel.
struct Raised {
    std::string message, detail;
    bool cancelled = false;
};
template <typename F>
Raised RaisedBy(F&& f) {
    try {
        f();
    } catch (const component::Cancelled& e) {
        return {e.what(), platform::ToUtf8(e.detail()), true};
    } catch (const BenchError& e) {
        return {e.what(), platform::ToUtf8(e.detail()), false};
    }
    ADD_FAILURE() << "no BenchError raised";
    return {};
}

}  // namespace

// Cancel closes the connection at once, whatever the request waits for; the exchange passes the
// cancel on unwrapped.
TEST(HttpCancel, CancelFromAnotherThreadEndsAWaitingRequestAtOnce) {
    struct Case {
        const char* name;
        bool heartbeatFirst;  // the call waits on an answer; otherwise the heartbeat waits to
                              // connect
    } cases[] = {{"awaiting the answer", true}, {"awaiting the connection", false}};
    for (const auto& c : cases) {
        ScriptedServer hung({Ok("123456(0)"), kHang});
        FullListener full;
        const std::string base = c.heartbeatFirst ? hung.BaseAddress() : full.BaseAddress();
        auto token = std::make_shared<CancelToken>();
        HttpClient client(HttpOptions{}, token);
        if (c.heartbeatFirst) CheckHeartbeat(client, Wide(base));
        std::thread canceller([&] {
            std::this_thread::sleep_for(milliseconds(200));
            token->Cancel();
        });
        const auto start = SteadyClock::now();
        const Raised raised = RaisedBy([&] {
            if (c.heartbeatFirst) {
                CallComponentService(client, Wide(base) + u"/extend", {u"id=1"}, kForm, false);
            } else {
                CheckHeartbeat(client, Wide(base));
            }
        });
        const auto waited = SteadyClock::now() - start;
        canceller.join();
        EXPECT_TRUE(raised.cancelled) << c.name;
        EXPECT_EQ(raised.message, "cancelled") << c.name;
        EXPECT_LT(waited, milliseconds(1200)) << c.name;
        // A cancelled client starts no further request.
        const size_t before = hung.Requests().size();
        EXPECT_TRUE(RaisedBy([&] { CheckHeartbeat(client, Wide(hung.BaseAddress())); }).cancelled);
        EXPECT_EQ(hung.Requests().size(), before) << c.name;
    }
}

// A peer that reads nothing: a large body fills the socket's buffers and the write waits.
TEST(HttpCancel, CancelAndTheTimeLimitEndAWaitingWrite) {
    const std::vector<Text> fields = {u"payload=" + Text(16u << 20, u'A')};
    Answer deaf;
    deaf.deaf = true;
    {
        ScriptedServer server({deaf});
        auto token = std::make_shared<CancelToken>();
        HttpClient client(HttpOptions{}, token);
        // Cancelled 200 ms after the connection is there (the form is encoded before that).
        SteadyClock::time_point cancelledAt;
        std::thread canceller([&] {
            while (server.Requests().empty()) std::this_thread::sleep_for(milliseconds(5));
            std::this_thread::sleep_for(milliseconds(200));
            cancelledAt = SteadyClock::now();
            token->Cancel();
        });
        EXPECT_TRUE(RaisedBy([&] {
                        CallComponentService(client, Wide(server.BaseAddress()) + u"/extend",
                                             fields, kForm, false);
                    }).cancelled);
        const auto ended = SteadyClock::now();
        canceller.join();
        EXPECT_LT(ended - cancelledAt, milliseconds(1000));
    }
    ScriptedServer server({deaf});
    HttpOptions options;
    options.readTimeout = milliseconds(300);
    HttpClient client(options);
    EXPECT_EQ(ErrorOf([&] {
                  CallComponentService(client, Wide(server.BaseAddress()) + u"/extend", fields,
                                       kForm, false);
              }),
              Wrapped("Timed out sending (limit 300 ms)"));
}

TEST(HttpLimits, TimeoutsAreErrorsOfTheUsualKind) {
    ScriptedServer hung({kHang});
    ScriptedServer hungCall({Ok("123456(0)"), kHang});
    FullListener full;
    HttpOptions options;
    options.connectTimeout = milliseconds(300);
    options.readTimeout = milliseconds(300);
    {
        HttpClient client(options);
        EXPECT_EQ(ErrorOf([&] { CheckHeartbeat(client, Wide(full.BaseAddress())); }),
                  "Timed out connecting (limit 300 ms)");
    }
    {
        HttpClient client(options);
        EXPECT_EQ(ErrorOf([&] { CheckHeartbeat(client, Wide(hung.BaseAddress())); }),
                  "Timed out waiting for data (limit 300 ms)");
    }
    HttpClient client(options);
    const Text base = Wide(hungCall.BaseAddress());
    CheckHeartbeat(client, base);
    EXPECT_EQ(ErrorOf([&] { CallComponentService(client, base + u"/extend", {}, kForm, false); }),
              Wrapped("Timed out waiting for data (limit 300 ms)"));
}

TEST(HttpLimits, RedirectPolicyIsAnOption) {
    struct Case {
        int maxRedirects;
        size_t requests;    // heartbeat included
        const char* error;  // empty: an empty reply
    } cases[] = {{2, 3, ""}, {1, 2, ""}, {0, 2, "HTTP/1.1 302 Moved"}};
    for (const auto& c : cases) {
        ScriptedServer server({Ok("123456(0)"), Redirect(302, "/again")});
        HttpOptions options;
        options.maxRedirects = c.maxRedirects;
        HttpClient client(options);
        const Text base = Wide(server.BaseAddress());
        CheckHeartbeat(client, base);
        auto call = [&] { return CallComponentService(client, base + u"/x", {}, kForm, false); };
        if (*c.error) {
            EXPECT_EQ(ErrorOf(call), Wrapped(c.error)) << c.maxRedirects;
        } else {
            EXPECT_EQ(call().reply, Text()) << c.maxRedirects;
        }
        EXPECT_EQ(server.Requests().size(), c.requests) << c.maxRedirects;
    }
}

// The detail line names the step, the address and the reason; the message stays as it was.
TEST(HttpErrors, DetailNamesStepAddressAndReason) {
    unsigned short port;
    {
        ScriptedServer gone({});
        port = gone.port();
    }
    const std::string stopped = "http://127.0.0.1:" + std::to_string(port);
    ScriptedServer wrong({Ok("123456(1)")});
    ScriptedServer failing({Ok("123456(0)"), ScriptedServer::Reply("HTTP/1.0 500 Oops", "")});
    HttpClient client;
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message, detail;
    } cases[] = {
        {"stopped service", [&] { CheckHeartbeat(client, Wide(stopped)); }, kRefused,
         "心跳 " + stopped + "/heart: " + kRefused},
        {"stopped service, call",
         [&] { CallComponentService(client, Wide(stopped) + u"/extend", {}, kForm, false); },
         Wrapped(kRefused), "调用 " + stopped + "/extend: " + kRefused},
        {"wrong heartbeat answer", [&] { CheckHeartbeat(client, Wide(wrong.BaseAddress())); },
         "客户端连接失败！",
         "心跳 " + wrong.BaseAddress() + "/heart: the answer was \"123456(1)\", not \"123456(0)\""},
        {"error status",
         [&] {
             CheckHeartbeat(client, Wide(failing.BaseAddress()));
             CallComponentService(client, Wide(failing.BaseAddress()) + u"/extend", {}, kForm,
                                  false);
         },
         Wrapped("HTTP/1.0 500 Oops"),
         "调用 " + failing.BaseAddress() + "/extend: HTTP/1.0 500 Oops"},
    };
    for (const auto& c : cases) {
        const Raised raised = RaisedBy(c.call);
        EXPECT_EQ(raised.message, c.message) << c.name;
        EXPECT_EQ(raised.detail, c.detail) << c.name;
    }
}

// The record holds exactly the bytes a raw-socket peer received and sent.
TEST(HttpRecord, RecordedBytesAreThoseOnTheWire) {
    ExchangeLog log;
    ScriptedServer server({Ok("123456(0)", "Content-Type: text/plain; charset=utf-8\r\n"),
                           Redirect(307, "/second?q=1"),
                           Redirect(303, "third"),
                           {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                            "4\r\ndone\r\n0\r\n\r\n"}});
    {
        HttpClient client(HttpOptions{}, nullptr, &log);
        const Text base = Wide(server.BaseAddress());
        CheckHeartbeat(client, base);
        EXPECT_EQ(
            CallComponentService(client, base + u"/first", {u"id=1", u"key=secret"}, kForm, false)
                .reply,
            Text(u"done"));
    }
    const auto records = HttpEntries(log);
    const auto received = server.Requests();
    const auto sent = server.Sent();
    ASSERT_EQ(records.size(), 4u);
    ASSERT_EQ(received.size(), 4u);
    const char* steps[] = {"心跳", "调用", "调用", "调用"};
    const char* methods[] = {"POST", "POST", "POST", "GET"};
    const std::string paths[] = {"/heart", "/first", "/second?q=1", "/third"};
    for (size_t i = 0; i < records.size(); ++i) {
        const HttpExchange& r = records[i];
        EXPECT_EQ(platform::ToUtf8(r.step), steps[i]) << i;
        EXPECT_EQ(r.method, methods[i]) << i;
        EXPECT_EQ(r.address, server.BaseAddress() + paths[i]) << i;
        EXPECT_EQ(r.requestHead + r.requestBody.bytes, received[i]) << i;
        EXPECT_EQ(r.responseHead + r.responseBody.bytes, sent[i]) << i;
        EXPECT_EQ(r.responseBody.fullSize, r.responseBody.bytes.size()) << i;
        EXPECT_EQ(r.statusLine, sent[i].substr(0, sent[i].find("\r\n"))) << i;
        EXPECT_TRUE(r.outcome.empty()) << i << ": " << platform::ToUtf8(r.outcome);
        ASSERT_TRUE(r.connected && r.firstByte && r.finished) << i;
        EXPECT_LE(*r.connected, *r.firstByte) << i;
        EXPECT_LE(*r.firstByte, *r.finished) << i;
    }
    EXPECT_EQ(records[0].charset, "utf-8");
    EXPECT_EQ(records[3].charset, platform::Ansi::CodePage());
    EXPECT_TRUE(records[3].chunked);
}

TEST(HttpRecord, FailedAndCancelledRequestsAreRecordedWithTheirOutcome) {
    unsigned short port;
    {
        ScriptedServer gone({});
        port = gone.port();
    }
    ExchangeLog log;
    {
        HttpClient client(HttpOptions{}, nullptr, &log);
        EXPECT_THROW(CheckHeartbeat(client, Wide("http://127.0.0.1:" + std::to_string(port))),
                     BenchError);
    }
    // An answer that cannot be read leaves what arrived of it.
    ScriptedServer garbage({{"SMTP ready\r\n\r\n"}});
    {
        HttpClient client(HttpOptions{}, nullptr, &log);
        EXPECT_THROW(CheckHeartbeat(client, Wide(garbage.BaseAddress())), BenchError);
    }
    ScriptedServer hung({Ok("123456(0)"), kHang});
    auto token = std::make_shared<CancelToken>();
    {
        HttpClient client(HttpOptions{}, token, &log);
        const Text base = Wide(hung.BaseAddress());
        CheckHeartbeat(client, base);
        std::thread canceller([&] {
            std::this_thread::sleep_for(milliseconds(200));
            token->Cancel();
        });
        EXPECT_TRUE(RaisedBy([&] {
                        CallComponentService(client, base + u"/extend", {u"id=7"}, kForm, false);
                    }).cancelled);
        canceller.join();
    }
    // A redirect that cannot be followed is where the call failed, not an "ok" hop.
    ScriptedServer elsewhere({Ok("123456(0)"), Redirect(302, "https://127.0.0.1/x")});
    {
        HttpClient client(HttpOptions{}, nullptr, &log);
        const Text base = Wide(elsewhere.BaseAddress());
        CheckHeartbeat(client, base);
        EXPECT_THROW(CallComponentService(client, base + u"/extend", {u"id=8"}, kForm, false),
                     BenchError);
    }
    const auto records = HttpEntries(log);
    ASSERT_EQ(records.size(), 6u);
    EXPECT_NE(platform::ToUtf8(records[5].outcome).find("only http://"), std::string::npos)
        << platform::ToUtf8(records[5].outcome);
    EXPECT_EQ(records[5].statusLine, "HTTP/1.1 302 Moved");
    const HttpExchange& refused = records[0];
    EXPECT_EQ(platform::ToUtf8(refused.outcome), kRefused);
    EXPECT_EQ(refused.requestBody.bytes, "jsonp=123456");
    EXPECT_FALSE(refused.connected);
    EXPECT_TRUE(refused.statusLine.empty());
    EXPECT_TRUE(refused.responseHead.empty());

    const HttpExchange& broken = records[1];
    EXPECT_EQ(platform::ToUtf8(broken.outcome), "Invalid HTTP answer: malformed status line");
    EXPECT_EQ(broken.responseHead, garbage.Sent().at(0));
    EXPECT_EQ(broken.requestHead + broken.requestBody.bytes, garbage.Requests().at(0));

    const HttpExchange& cancelled = records[3];
    EXPECT_EQ(platform::ToUtf8(cancelled.outcome), "cancelled");
    EXPECT_EQ(cancelled.requestHead + cancelled.requestBody.bytes, hung.Requests().at(1));
    EXPECT_TRUE(cancelled.connected.has_value());
    EXPECT_FALSE(cancelled.firstByte.has_value());
    EXPECT_TRUE(cancelled.statusLine.empty());
}
