// ComponentService.exe hosting Vantrel.dll on loopback, driven by the bench's own exchange code:
// a signed exchange end to end, the status answers (faults inside the library included), and
// the registration in the real registry.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "access/ComponentService.h"
#include "environment/Installation.h"
#include "launcher/ServiceProcess.h"
#include "message/EncryptUtil.h"
#include "message/Envelope.h"
#include "message/Reply.h"
#include "platform/Utf.h"

using component::CallComponentService;
using component::CheckHeartbeat;
using component::HttpClient;
using platform::ToUtf8;
using platform::U;

namespace {

const Text kForm = u"application/x-www-form-urlencoded";
// The init and the method requests are both built with this key; a change here reaches both.
const Text kAppKey = u"key-0123456789";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// GoogleTest builds the fixture anew for each test, so each has its own service process, and a
// fault provoked in one test cannot disturb another.
class ComponentServiceWin32 : public testing::Test {
  protected:
    ServiceProcess service{REFERENCE_SERVICE_PATH, REFERENCE_LIBRARY_PATH};
    // Must stay below the service member: members are initialised in declaration order, and this
    // one asks the running service for its address.
    Text base = platform::FromUtf8Lossy(service.BaseAddress());

    // A new client for each call keeps connection state from passing between exchanges. The
    // heartbeat goes first, so each call also asks whether the service is still up.
    component::ServiceReply Act(const std::vector<Text>& fields) {
        HttpClient client;
        CheckHeartbeat(client, base);
        return CallComponentService(client, base + u"/extend", fields, kForm, false);
    }

    std::string Summary(const std::vector<Text>& fields) {
        component::ServiceReply reply = Act(fields);
        // A function that returns a value cannot use ASSERT, so a missing reply is recorded here
        // with its notice and an empty summary is returned, on which the caller's own checks fail
        // too.
        EXPECT_TRUE(reply.reply.has_value()) << "notice: " << ToUtf8(reply.notice);
        if (!reply.reply) return {};
        return ToUtf8(message::DecodeReplySummary(message::DecodeDataText(*reply.reply)));
    }

    static std::vector<Text> InitFields() {
        message::InitRequestInput in;
        in.url = u"http://127.0.0.1/";
        in.appkey = kAppKey;
        in.type = u"medical";
        in.appid = u"app-1";
        in.noise = message::NewNoise();
        in.version = u"1.0";
        in.fieldId = message::NewNoise();
        return message::BuildInitRequest(in).extendFields;
    }

    static Text MethodPayload(const Text& dataText) {
        message::MethodRequestInput in;
        in.method = u"printElectBill";
        in.appid = u"app-1";
        in.dataText = dataText;
        in.noise = message::NewNoise();
        in.appkey = kAppKey;
        in.version = u"1.0";
        // value() throws when encoding gave no payload, which ends the test at once instead of
        // sending a broken request.
        return message::EncodePayload(message::BuildMethodRequest(in).request).value();
    }
};

// The init exchange runs first, then the method call on the same service. Just the opening of each
// summary is compared, since the rest differs from call to call.
TEST_F(ComponentServiceWin32, SignedExchangeThroughTheHostedLibrary) {
    EXPECT_TRUE(Contains(Summary(InitFields()), "{\"result\":\"0\""));
    const std::string reply = Summary(message::BuildExtendFields(
        u"2", u"CallVantrel", MethodPayload(U("{\"bill\":\"测试 1\"}")), u"Vantrel"));
    EXPECT_TRUE(Contains(reply, "{\"result\":\"0\"")) << reply;
    // The Chinese text has to survive the encoding on the way out and the decoding on the way
    // back, so a character set error in either direction shows here.
    EXPECT_TRUE(Contains(reply, "测试 1")) << reply;
}

TEST_F(ComponentServiceWin32, StatusAnswersFaultsIncluded) {
    const Text payload = MethodPayload(u"{}");
    const std::string notFound = "访问客户端组件失败:指定路径下未找到该dll！";
    const std::string failed = "访问客户端组件失败:方法调用异常！";
    struct {
        const char* name;
        const char16_t* func;
        const char16_t* dllName;
        std::string notice;
    } cases[] = {
        {"unknown library", u"CallVantrel", u"Missing", notFound},
        {"library in a subfolder", u"CallVantrel", u"sub\\Vantrel", notFound},
        {"no such export", u"NoSuchExport", u"Vantrel", failed},
        // An export of a system DLL the library imports is none of the library's own.
        {"kernel32's ExitProcess", u"ExitProcess", u"Vantrel", failed},
        {"access violation", u"FaultSegv", u"Vantrel", failed},
        {"privileged instruction", u"FaultPriv", u"Vantrel", failed},
        {"stack overflow", u"FaultStack", u"Vantrel", failed},
    };
    // All rows share one payload and one service, so the names alone decide the outcome, and each
    // row after a fault also shows that the service outlived it.
    for (const auto& c : cases) {
        component::ServiceReply reply =
            Act(message::BuildExtendFields(u"1", c.func, payload, Text(c.dllName)));
        EXPECT_EQ(ToUtf8(reply.notice), c.notice) << c.name;
        // A failed call gives a notice and no reply; the two must not come together.
        EXPECT_FALSE(reply.reply.has_value()) << c.name;
    }
    // The faults stayed inside their calls: the service still answers.
    HttpClient client;
    // The last row has no later row to prove that the service survived it, so this check does.
    EXPECT_NO_THROW(CheckHeartbeat(client, base));
}

TEST(ComponentServiceRegistrationWin32, RegisterRecordsTheServiceFolder) {
    // Stops here on a failed run, because the checks below could otherwise pass on an entry from
    // an earlier registration.
    ASSERT_EQ(RunProgram(REFERENCE_SERVICE_PATH, {"--register"}), 0);
    EXPECT_TRUE(environment::AssistantInstalled());
    // The service's own folder as the system names it: backslashes, ending in one.
    std::string folder = std::filesystem::path(REFERENCE_SERVICE_PATH).parent_path().string();
    // The build may give the path with forward slashes: C:/out/bin/service.exe has the parent
    // C:/out/bin, which becomes C:\out\bin, and the comparison adds the closing backslash.
    std::replace(folder.begin(), folder.end(), '/', '\\');
    EXPECT_EQ(ToUtf8(environment::ReadInstallLocation(u"InstallLocation", u"")), folder + "\\");
}

}  // namespace
