// The bench's exchange against the reference component service hosting the reference library:
// the five actions of the pages, the status answers, a signed exchange end to end, and the
// service's own life (slow clients, stop, registration).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "access/ComponentService.h"
#include "environment/Installation.h"
#include "launcher/ServiceProcess.h"
#include "message/EncryptUtil.h"
#include "message/Envelope.h"
#include "message/Reply.h"
#include "platform/BenchError.h"
#include "platform/Utf.h"

using component::CallComponentService;
using component::CheckHeartbeat;
using component::HttpClient;
using platform::ToUtf8;
using platform::U;

namespace {

const Text kForm = u"application/x-www-form-urlencoded";
const Text kFormUtf8 = u"application/x-www-form-urlencoded; charset=UTF-8";
const Text kAppKey = u"key-0123456789";

class ReferenceService : public testing::Test {
  protected:
    ServiceProcess service{REFERENCE_SERVICE_PATH, REFERENCE_LIBRARY_PATH};
    Text base = platform::FromUtf8Lossy(service.BaseAddress());

    // One action: heartbeat, then the call.
    component::ServiceReply Act(const Text& address, const std::vector<Text>& fields,
                                const Text& type = kForm, bool utf8 = false) {
        HttpClient client;
        CheckHeartbeat(client, base);
        return CallComponentService(client, address, fields, type, utf8);
    }

    std::vector<Text> InitFields(const Text& appkey = kAppKey) {
        message::InitRequestInput in;
        in.url = u"http://127.0.0.1/";
        in.appkey = appkey;
        in.type = u"medical";
        in.appid = u"app-1";
        in.noise = message::NewNoise();
        in.version = u"1.0";
        in.fieldId = message::NewNoise();
        return message::BuildInitRequest(in).extendFields;
    }

    Text MethodPayload(const Text& dataText, const Text& appkey = kAppKey) {
        message::MethodRequestInput in;
        in.method = u"printElectBill";
        in.appid = u"app-1";
        in.dataText = dataText;
        in.noise = message::NewNoise();
        in.appkey = appkey;
        in.version = u"1.0";
        return message::EncodePayload(message::BuildMethodRequest(in).request).value();
    }

    // The summary of a reply envelope, as the exchange page shows it.
    static std::string Summary(const component::ServiceReply& reply) {
        EXPECT_TRUE(reply.reply.has_value()) << "notice: " << ToUtf8(reply.notice);
        if (!reply.reply) return {};
        return ToUtf8(message::DecodeReplySummary(message::DecodeDataText(*reply.reply)));
    }
};

// A loopback connection whose reads give up after 10 s, so a service that never answers fails
// a test instead of hanging it.
int Connect(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void Send(int fd, const std::string& bytes) {
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Everything the service sends until it closes the connection; "(still open)" follows when it
// did not close it in time.
std::string ReadUntilClosed(int fd) {
    std::string answer;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            answer.append(chunk, static_cast<size_t>(n));
        } else if (n == 0 || errno == ECONNRESET) {
            return answer;
        } else {
            return answer + "(still open)";
        }
    }
}

// Sends bytes as they stand and returns everything the service answers before it closes.
std::string RawExchange(unsigned short port, const std::string& bytes) {
    const int fd = Connect(port);
    if (fd < 0) return "(no connection)";
    Send(fd, bytes);
    std::string answer = ReadUntilClosed(fd);
    ::close(fd);
    return answer;
}

std::string Post(const std::string& target, const std::string& body,
                 const std::string& extraHeaders = "") {
    return "POST " + target + " HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + extraHeaders + "\r\n" + body;
}

ServiceOptions WithOptions(std::vector<std::string> extraArgs, long fileLimit = 0,
                           long memoryLimitMiB = 0) {
    ServiceOptions options;
    options.extraArgs = std::move(extraArgs);
    options.fileLimit = fileLimit;
    options.memoryLimitMiB = memoryLimitMiB;
    return options;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST_F(ReferenceService, EveryActionOfThePagesGetsItsReply) {
    const Text payload = MethodPayload(U("{\"bill\":\"测试 1\"}"));
    // The rows of the pages: base address, call path, content type, the UTF-8 flag, and whether
    // the fields name the library. The init row goes first: the library needs its key.
    struct Case {
        const char* action;
        Text path;
        Text type;
        bool utf8;
        std::vector<Text> fields;
        std::string expect;  // a part of the shown text
    } cases[] = {
        {"btn3Click", u"/extend", kForm, false, InitFields(), "初始化成功"},
        {"btn5Click", u"/extend", kForm, false,
         message::BuildExtendFields(message::NewNoise(), u"CallVantrel", payload, u"Vantrel"),
         "测试 1"},
        {"Button4Click", u"/" + Text(u"extend"), kForm, false,
         message::BuildExtendFields(u"id-4", u"CallVantrel", payload, u"Vantrel"), "调用成功"},
        {"Button10Click", u"/" + Text(u"print"), kFormUtf8, true,
         message::BuildExtendFields(u"id-10", U("打印"), payload, std::nullopt),
         "0--{\"printed\":\"1\",\"func\":\"打印\"}"},
        {"Button12Click", u"/" + Text(u"print"), kFormUtf8, true,
         message::BuildExtendFields(u"id-12", u"CallVantrel", payload, std::nullopt),
         "0--{\"printed\":\"1\",\"func\":\"CallVantrel\"}"},
    };
    for (const auto& c : cases) {
        component::ServiceReply reply = Act(base + c.path, c.fields, c.type, c.utf8);
        ASSERT_TRUE(reply.reply.has_value()) << c.action << ": " << ToUtf8(reply.notice);
        const std::string shown =
            c.utf8 ? ToUtf8(message::DecodeRetReply(*reply.reply)) : Summary(reply);
        EXPECT_TRUE(Contains(shown, c.expect)) << c.action << ": " << shown;
        if (!c.utf8) {
            EXPECT_TRUE(Contains(shown, "{\"result\":\"0\"")) << c.action << ": " << shown;
        }
    }
}

TEST_F(ReferenceService, StatusAnswersComeBackAsNotices) {
    // Libraries that do exist, but only by a name that is a path: the service must refuse them.
    const std::string dir = service.libraryDir();
    std::filesystem::create_directory(dir + "/sub");
    std::filesystem::create_symlink(REFERENCE_LIBRARY_PATH, dir + "/sub/Vantrel.so");
    std::filesystem::create_symlink(REFERENCE_LIBRARY_PATH, dir + "/sub\\Vantrel.so");
    const Text payload = MethodPayload(u"{}");
    const std::string missing = "访问客户端组件失败:参数缺失！";
    const std::string notFound = "访问客户端组件失败:指定路径下未找到该dll！";
    const std::string failed = "访问客户端组件失败:方法调用异常！";
    struct Case {
        const char* name;
        Text path;
        std::vector<Text> fields;
        std::string notice;
    } cases[] = {
        {"no id",
         u"/extend",
         {u"func=CallVantrel", u"payload=" + payload, u"dllName=Vantrel"},
         missing},
        {"empty id", u"/extend",
         message::BuildExtendFields(u"", u"CallVantrel", payload, u"Vantrel"), missing},
        {"no dllName", u"/extend",
         message::BuildExtendFields(u"1", u"CallVantrel", payload, std::nullopt), missing},
        {"print without payload", u"/print", {u"id=1", u"func=x"}, missing},
        {"unknown library", u"/extend",
         message::BuildExtendFields(u"1", u"CallVantrel", payload, u"Missing"), notFound},
        {"library in a subfolder", u"/extend",
         message::BuildExtendFields(u"1", u"CallVantrel", payload, u"sub/Vantrel"), notFound},
        {"library by a climbing path", u"/extend",
         message::BuildExtendFields(u"1", u"CallVantrel", payload, u"sub/../Vantrel"), notFound},
        {"library name with a backslash", u"/extend",
         message::BuildExtendFields(u"1", u"CallVantrel", payload, u"sub\\Vantrel"), notFound},
        {"no such export", u"/extend",
         message::BuildExtendFields(u"1", u"NoSuchExport", payload, u"Vantrel"), failed},
        {"export that faults", u"/extend",
         message::BuildExtendFields(u"1", u"FaultSegv", payload, u"Vantrel"), failed},
        // Functions of the library's dependencies are no exports of it: a page in the user's
        // browser must not run a shell command or end the service through the form.
        {"C library's system", u"/extend",
         message::BuildExtendFields(u"1", u"system", u"touch /tmp/qmbench-pwned", u"Vantrel"),
         failed},
        {"C library's exit", u"/extend",
         message::BuildExtendFields(u"1", u"exit", payload, u"Vantrel"), failed},
        {"C library's strlen", u"/extend",
         message::BuildExtendFields(u"1", u"strlen", payload, u"Vantrel"), failed},
        {"C++ runtime's terminate", u"/extend",
         message::BuildExtendFields(u"1", u"_ZSt9terminatev", payload, u"Vantrel"), failed},
    };
    for (const auto& c : cases) {
        component::ServiceReply reply = Act(base + c.path, c.fields);
        EXPECT_EQ(ToUtf8(reply.notice), c.notice) << c.name;
        EXPECT_FALSE(reply.reply.has_value()) << c.name;
    }
    // The fault stayed inside the call: the service still answers.
    HttpClient client;
    EXPECT_NO_THROW(CheckHeartbeat(client, base));
}

// The request text is the client's to write: a library entry that fills its reply buffer without
// a NUL, asked for more than the service's buffer holds, must not write past it.
TEST_F(ReferenceService, ARequestCannotMakeTheLibraryOverrunTheReplyBuffer) {
    // A call first, so the library is loaded and the heap around the buffer is in use.
    Act(base + u"/extend",
        message::BuildExtendFields(u"1", u"CallVantrel", MethodPayload(u"{}"), u"Vantrel"));
    for (const Text count : {u"1048576", u"1048600", u"16777216"}) {
        const component::ServiceReply reply = Act(
            base + u"/extend", message::BuildExtendFields(
                                   u"1", u"CallVantrel", u"test:fill-no-nul:" + count, u"Vantrel"));
        // No NUL inside the buffer: no reply.
        EXPECT_EQ(reply.reply, std::optional<Text>(Text())) << ToUtf8(count);
    }
    HttpClient client;
    EXPECT_NO_THROW(CheckHeartbeat(client, base));
}

TEST_F(ReferenceService, SignedExchangeNeedsTheKeyOfTheInitCall) {
    // Before any InitParams the library has no key to check a sign with.
    EXPECT_TRUE(Contains(Summary(Act(base + u"/extend",
                                     message::BuildExtendFields(u"1", u"CallVantrel",
                                                                MethodPayload(u"{}"), u"Vantrel"))),
                         "未初始化"));
    EXPECT_TRUE(Contains(Summary(Act(base + u"/extend", InitFields())), "{\"result\":\"0\""));
    // The library stayed loaded between requests: the key of the init call is known.
    const std::string good = Summary(Act(
        base + u"/extend",
        message::BuildExtendFields(u"2", u"CallVantrel", MethodPayload(u"{\"n\":1}"), u"Vantrel")));
    EXPECT_TRUE(Contains(good, "{\"result\":\"0\"")) << good;
    EXPECT_TRUE(Contains(good, "\"echo\":{\"n\":1}")) << good;
    const std::string forged = Summary(Act(
        base + u"/extend", message::BuildExtendFields(u"3", u"CallVantrel",
                                                      MethodPayload(u"{}", u"wrong"), u"Vantrel")));
    EXPECT_TRUE(Contains(forged, "{\"result\":\"1\"")) << forged;
    EXPECT_TRUE(Contains(forged, "签名验证失败")) << forged;
}

TEST_F(ReferenceService, PrintRefusesAPayloadThatIsNoJsonObject) {
    struct Case {
        Text payload;
    } cases[] = {{u"not base64!"}, {u"WzFd"} /* [1] */, {u"e30"} /* unpadded {} */};
    for (const auto& c : cases) {
        auto reply =
            Act(base + u"/print", {u"id=1", u"func=f", u"payload=" + c.payload}, kFormUtf8, true);
        ASSERT_TRUE(reply.reply.has_value());
        EXPECT_EQ(ToUtf8(message::DecodeRetReply(*reply.reply)),
                  "1--payload is not the Base64 form of a JSON object")
            << ToUtf8(c.payload);
    }
}

TEST_F(ReferenceService, MalformedRequestsGetAnAnswerNotACrash) {
    const auto post = [](const std::string& target, const std::string& body) {
        return Post(target, body);
    };
    struct Case {
        const char* name;
        std::string request;
        std::string status;
        std::string body;  // empty: not checked
    } cases[] = {
        {"broken escape", post("/extend", "id=1&func=f&payload=%zz&dllName=Vantrel"),
         "HTTP/1.0 200 OK", "2001"},
        {"escape cut short", post("/extend", "id=1&func=f&payload=p&dllName=V%4"),
         "HTTP/1.0 200 OK", "2001"},
        {"not UTF-8", post("/heart", "jsonp=%FF%FE"), "HTTP/1.0 200 OK", "2001"},
        {"no jsonp", post("/heart", "other=1"), "HTTP/1.0 200 OK", "2001"},
        // What a base address ending in "/" makes of the path: served as the path itself.
        {"doubled slash", post("//heart", "jsonp=5"), "HTTP/1.0 200 OK", "5(0)"},
        {"doubled slash, extend", post("//extend", "id=1"), "HTTP/1.0 200 OK", "2001"},
        {"names without values", post("/extend", "id&func&payload&dllName"), "HTTP/1.0 200 OK",
         "2001"},
        {"NUL in dllName", post("/extend", "id=1&func=f&payload=p&dllName=Vantrel%00x"),
         "HTTP/1.0 200 OK", "2002"},
        {"GET", "GET /heart HTTP/1.0\r\n\r\n", "HTTP/1.0 405", ""},
        {"garbage", "\x01\x02 nonsense\r\n\r\n", "HTTP/1.1 400", ""},
        {"request line past the head limit",
         "POST /" + std::string(2u << 20, 'a') + " HTTP/1.0\r\n\r\n", "HTTP/1.1 400", ""},
        {"length of 10^18", "POST /heart HTTP/1.0\r\nContent-Length: 1000000000000000000\r\n\r\n",
         "HTTP/1.1 400", ""},
        {"length past 64 bits",
         "POST /heart HTTP/1.0\r\nContent-Length: 99999999999999999999999\r\n\r\n", "HTTP/1.1 400",
         ""},
        {"chunk size past 64 bits",
         "POST /heart HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffffff\r\n",
         "HTTP/1.1 400", ""},
        {"traversal in the path", post("/../heart", "jsonp=1"), "HTTP/1.0 404", ""},
        {"absolute target", post("http://127.0.0.1/heart", "jsonp=1"), "HTTP/1.0 400", ""},
    };
    for (const auto& c : cases) {
        const std::string answer = RawExchange(service.port(), c.request);
        EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.name << ": " << answer;
        if (!c.body.empty()) {
            EXPECT_TRUE(answer.size() >= c.body.size() + 4 &&
                        answer.substr(answer.size() - c.body.size() - 4) == "\r\n\r\n" + c.body)
                << c.name << ": " << answer;
        }
    }
    HttpClient client;
    EXPECT_NO_THROW(CheckHeartbeat(client, base));
}

TEST_F(ReferenceService, UnknownPathsAreErrorStatuses) {
    HttpClient client;
    try {
        CallComponentService(client, base + u"/", {u"id=1"}, kForm, false);
        ADD_FAILURE() << "no error";
    } catch (const BenchError& e) {
        EXPECT_EQ(std::string(e.what()), "访问客户端组件失败:HTTP/1.0 404 Not Found！");
    }
}

TEST_F(ReferenceService, SlowClientDoesNotHoldUpTheHeartbeat) {
    // A client that sends half a request and waits.
    const int fd = Connect(service.port());
    ASSERT_GE(fd, 0);
    const std::string half = "POST /heart HTTP/1.0\r\nContent-Length: 100\r\n\r\njsonp=";
    ASSERT_EQ(::send(fd, half.data(), half.size(), 0), static_cast<ssize_t>(half.size()));

    HttpClient client;
    EXPECT_NO_THROW(CheckHeartbeat(client, base));
    // SIGTERM ends the service cleanly although that connection is still open.
    const int status = service.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(fd);
}

TEST(ReferenceServiceLimits, StalledConnectionsAreDroppedWhileProgressKeepsOneAlive) {
    ServiceProcess service{REFERENCE_SERVICE_PATH, REFERENCE_LIBRARY_PATH,
                           WithOptions({"--idle-timeout", "1"})};
    struct Case {
        const char* name;
        std::string sent;
        std::string answer;  // what comes back before the service closes
    } cases[] = {
        {"nothing sent", "", ""},
        {"half a header", "POST /heart HTTP/1.0\r\nContent-", ""},
        {"less body than announced", "POST /heart HTTP/1.0\r\nContent-Length: 100\r\n\r\njsonp",
         ""},
        {"kept alive after its answer", Post("/heart", "jsonp=7", "Connection: keep-alive\r\n"),
         "7(0)"},
    };
    std::vector<int> fds;
    for (const auto& c : cases) {
        fds.push_back(Connect(service.port()));
        Send(fds.back(), c.sent);
    }
    for (size_t i = 0; i < fds.size(); ++i) {
        const std::string answer = ReadUntilClosed(fds[i]);
        EXPECT_TRUE(EndsWith(answer, cases[i].answer) && !Contains(answer, "(still open)"))
            << cases[i].name << ": " << answer;
        ::close(fds[i]);
    }

    // An upload that keeps sending is progress, for longer than the idle timeout in all; a
    // trickle of a few bytes now and then is not, or such clients could hold every connection.
    const std::string jsonp(300 * 1024, '7');
    const std::string body = "jsonp=" + jsonp;
    const int fd = Connect(service.port());
    Send(fd, "POST /heart HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\n\r\n");
    const size_t piece = body.size() / 6 + 1;
    for (size_t at = 0; at < body.size(); at += piece) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Send(fd, body.substr(at, piece));
    }
    const std::string answer = ReadUntilClosed(fd);
    EXPECT_TRUE(EndsWith(answer, "\r\n\r\n" + jsonp + "(0)")) << answer.substr(0, 200);
    ::close(fd);

    const int trickle = Connect(service.port());
    Send(trickle, "POST /heart HTTP/1.0\r\nContent-Length: 100\r\n\r\n");
    bool dropped = false;
    for (int i = 0; i < 60 && !dropped; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        dropped = ::send(trickle, "j", 1, MSG_NOSIGNAL) != 1;
    }
    EXPECT_TRUE(dropped) << "a byte every 100 ms kept the connection for 6 s";
    ::close(trickle);
}

TEST(ReferenceServiceLimits, ConnectionsPastTheCapAreAnswered503) {
    ServiceProcess service{REFERENCE_SERVICE_PATH, REFERENCE_LIBRARY_PATH};
    // The service accepts connections in the order they came, so these are all its own before
    // the next one is.
    std::vector<int> held;
    for (int i = 0; i < 256; ++i) {
        held.push_back(Connect(service.port()));
        ASSERT_GE(held.back(), 0) << i;
    }
    const std::string refused = RawExchange(service.port(), Post("/heart", "jsonp=1"));
    EXPECT_EQ(refused.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << refused;

    for (int fd : held) ::close(fd);
    // Once they are gone, a new connection is served again.
    std::string served;
    for (int attempt = 0; attempt < 50 && !EndsWith(served, "1(0)"); ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        served = RawExchange(service.port(), Post("/heart", "jsonp=1"));
    }
    EXPECT_TRUE(EndsWith(served, "\r\n\r\n1(0)")) << served;
}

TEST(ReferenceServiceLimits, RequestBodiesShareOneBudget) {
    ServiceProcess service{REFERENCE_SERVICE_PATH, REFERENCE_LIBRARY_PATH,
                           WithOptions({"--idle-timeout", "1"})};
    // Five uploads of 64 MiB announced at once and not sent: four fit in 256 MiB, whichever
    // four the service reads first; those are dropped when they stall.
    std::vector<int> uploads;
    for (int i = 0; i < 5; ++i) {
        uploads.push_back(Connect(service.port()));
        Send(uploads.back(), "POST /heart HTTP/1.0\r\nContent-Length: 67108864\r\n\r\njsonp=");
    }
    int refused = 0;
    for (int fd : uploads) {
        const std::string answer = ReadUntilClosed(fd);
        if (answer.rfind("HTTP/1.0 503 Service Unavailable\r\n", 0) == 0) {
            ++refused;
        } else {
            EXPECT_EQ(answer, "");
        }
        ::close(fd);
    }
    EXPECT_EQ(refused, 1);
    // The dropped uploads gave their share back.
    const std::string served = RawExchange(service.port(), Post("/heart", "jsonp=1"));
    EXPECT_TRUE(EndsWith(served, "\r\n\r\n1(0)")) << served;
}

TEST(ReferenceServiceLimits, AFormOfMillionsOfFieldsCostsLittleMoreThanItsBytes) {
    // 16 MiB of distinct empty fields ("0=&1=&...&2fffff="), about three million of them. The
    // service reads five names; it may hold the body, not a decoded copy of every field.
    std::string body;
    body.reserve(17u << 20);
    char name[16];
    for (unsigned n = 0; body.size() < (16u << 20); ++n) {
        body.append(name, static_cast<size_t>(std::snprintf(name, sizeof name, "%x=&", n)));
    }
    body += "jsonp=1";
    ServiceProcess service{REFERENCE_SERVICE_PATH, REFERENCE_LIBRARY_PATH, WithOptions({}, 0, 160)};
    struct Case {
        const char* path;
        const char* reply;
    } cases[] = {{"/extend", "2001"}, {"/heart", "1(0)"}};
    for (const auto& c : cases) {
        const std::string answer = RawExchange(service.port(), Post(c.path, body));
        EXPECT_TRUE(EndsWith(answer, std::string("\r\n\r\n") + c.reply))
            << c.path << ": " << answer.substr(0, 200);
    }
    const std::string served = RawExchange(service.port(), Post("/heart", "jsonp=2"));
    EXPECT_TRUE(EndsWith(served, "\r\n\r\n2(0)")) << served;
}

TEST(ReferenceServiceLimits, KeepsAcceptingAfterRunningOutOfDescriptors) {
    // With 64 descriptors the idle connections below use up what the service has left.
    ServiceProcess service{REFERENCE_SERVICE_PATH, REFERENCE_LIBRARY_PATH, WithOptions({}, 64)};
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i) idle.push_back(Connect(service.port()));
    // Time for the service to take what it can and fail on the rest.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int fd : idle) ::close(fd);
    const std::string served = RawExchange(service.port(), Post("/heart", "jsonp=1"));
    EXPECT_TRUE(EndsWith(served, "\r\n\r\n1(0)")) << served;
}

// A second service on a port already served (another user's service on 13526) ends at once and
// says which port is taken and what to do, rather than a bare "bind: Address already in use".
TEST(ReferenceServiceLimits, APortAlreadyTakenIsNamedWithWhatToDo) {
    ServiceProcess first{REFERENCE_SERVICE_PATH, REFERENCE_LIBRARY_PATH};
    const std::string command = std::string(REFERENCE_SERVICE_PATH) + " --port " +
                                std::to_string(first.port()) + " 2>&1";
    FILE* second = ::popen(command.c_str(), "r");
    ASSERT_NE(second, nullptr);
    std::string said;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, second)) said.append(buffer, n);
    const int status = ::pclose(second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(said.find("127.0.0.1:" + std::to_string(first.port()) + " is taken"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("--port"), std::string::npos) << said;
    // The first one serves on.
    EXPECT_TRUE(EndsWith(RawExchange(first.port(), Post("/heart", "jsonp=1")), "\r\n\r\n1(0)"));
}

TEST(ReferenceServiceRegistration, RegisterRecordsTheServiceFolder) {
    TempFolder registry;
    const std::string env = "QMBENCH_REGISTRY_DIR=" + registry.path();
    ASSERT_EQ(RunProgram(REFERENCE_SERVICE_PATH, {"--register"}, {env}), 0);

    ::setenv("QMBENCH_REGISTRY_DIR", registry.path().c_str(), 1);
    const std::string folder =
        std::filesystem::path(REFERENCE_SERVICE_PATH).parent_path().string() + "/";
    EXPECT_TRUE(environment::AssistantInstalled());
    EXPECT_EQ(ToUtf8(environment::ReadInstallLocation(u"InstallLocation", u"")), folder);
    ::unsetenv("QMBENCH_REGISTRY_DIR");
}
