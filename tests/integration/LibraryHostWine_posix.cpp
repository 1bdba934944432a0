// The reference library's x86_64 Windows build called from the Linux bench through the Windows
// library host under wine64. Needs the Windows build (build-win64) and its Wine prefix, so it is
// run by scripts/test-windows.sh after that build, not by ctest.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "access/LibraryHosts.h"
#include "access/LibraryInvoker.h"
#include "message/EncryptUtil.h"
#include "message/Envelope.h"
#include "message/Json.h"
#include "platform/BenchError.h"
#include "platform/Utf.h"

namespace {

using platform::ToUtf8;
using platform::U;

const std::string kWindowsBuild = WINDOWS_BUILD_DIR;
const char kAppKey[] = "K-wine-64";

message::MethodRequestInput MethodInput(const char* appKey) {
    message::MethodRequestInput in;
    in.method = U("turnPaperPrint");
    in.appid = U("app-01");
    in.dataText = U("{\"billNo\": \"票据-001\"}");
    in.noise = U("73912345999");
    in.appkey = U(appKey);
    in.version = U("1.0");
    return in;
}

Text InitPayload() {
    message::InitRequestInput in;
    in.url = U("http://127.0.0.1:13526");
    in.appkey = U(kAppKey);
    in.type = U("medical");
    in.appid = U("app-01");
    in.noise = U("73912345678");
    in.version = U("1.0");
    return message::BuildInitRequest(in).payload;
}

Text MethodPayload(const char* appKey) {
    return *message::EncodePayload(message::BuildMethodRequest(MethodInput(appKey)).request);
}

// "result" and "msg" of a reply envelope of the reference library.
std::pair<std::string, std::string> Decode(const Text& reply) {
    auto envelope = message::ParseJsonObject(reply);
    if (!envelope) return {"(no envelope)", ToUtf8(reply)};
    auto data = message::ParseJsonObject(message::DecodeBase64Text(envelope->ReadText(u"data")));
    if (!data) return {"(no data)", ""};
    auto body = message::ParseJsonObject(message::DecodeBase64Text(data->ReadText(u"message")));
    return {ToUtf8(data->ReadText(u"result")), body ? ToUtf8(body->ReadText(u"msg")) : ""};
}

class LibraryHostWineTest : public testing::Test {
  protected:
    static component::LibraryHosts::Options Options() {
        auto options =
            component::LibraryHosts::DefaultOptions(U((kWindowsBuild + "/wine-prefix").c_str()));
        options.windowsHost64 = U((kWindowsBuild + "/bin/vantrel-host.exe").c_str());
        return options;
    }
    const Text library_ = U((kWindowsBuild + "/reference/Vantrel.dll").c_str());
};

TEST_F(LibraryHostWineTest, TheWindowsLibraryAnswersSignedRequestsAndSurvivesAFault) {
    ASSERT_TRUE(std::filesystem::exists(ToUtf8(library_))) << "build-win64 first";
    component::LibraryHosts hosts(Options());
    component::LibraryHost* host = hosts.For(library_, false);
    ASSERT_NE(host, nullptr) << "a PE32+ library runs in the Windows host";
    const component::LibraryTransport wine{host, nullptr};
    const auto call = [&](const Text& request) {
        return Decode(component::CallIndustryLibrary(library_, request, nullptr, wine));
    };
    // Kept loaded between the calls, as the key of the InitParams lives in the library.
    try {
        host->Load(library_);
    } catch (const BenchError& e) {
        FAIL() << ToUtf8(e.message()) << "\n" << ToUtf8(e.detail());
    }
    EXPECT_EQ(call(InitPayload()).first, "0");
    const auto signedRight = call(MethodPayload(kAppKey));
    EXPECT_EQ(signedRight.first, "0") << signedRight.second;
    EXPECT_EQ(call(MethodPayload("another-key")),
              (std::pair<std::string, std::string>{"1", "签名验证失败"}));

    const auto pid = host->ProcessId();
    try {
        component::CallIndustryLibrary(library_, u"test:segv", nullptr, wine);
        ADD_FAILURE() << "no error";
    } catch (const BenchError& e) {
        EXPECT_EQ(ToUtf8(e.message()), "DLL调用出现异常");
        EXPECT_NE(ToUtf8(e.detail()).find("Access violation"), std::string::npos)
            << ToUtf8(e.detail());
    }
    // The fault was caught inside the host, which still holds the key.
    EXPECT_EQ(host->ProcessId(), pid);
    EXPECT_EQ(call(MethodPayload(kAppKey)).first, "0");

    const Text preview =
        component::CallNamedExport(library_, u"PrintPreview", u"数据", u"{}", nullptr, wine);
    EXPECT_FALSE(preview.empty());
}

}  // namespace
