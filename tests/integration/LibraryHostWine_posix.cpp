// The reference library's x86_64 Windows build called from the Linux bench through the Windows
// library host under wine64. Needs the Windows build (build-win64) and its Wine prefix, so it is
// run by scripts/test-windows.sh after that build, not by ctest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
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
    // A Windows program without the library's exports, to stand where the wrong file would load.
    const std::string program_ = kWindowsBuild + "/bin/vantrel-host.exe";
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

// Linux names reach the Windows host as the files they name: the library where the name says,
// never a file that Windows would read the name as, and a clear load failure where there is no
// such Windows name. Decoys without the library's exports stand where a misread name would lead.
TEST_F(LibraryHostWineTest, EachNameLoadsTheFileItNamesOrFailsToLoad) {
    ASSERT_TRUE(std::filesystem::exists(ToUtf8(library_))) << "build-win64 first";
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("wine-names-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "a");
    fs::create_directories(folder / "one");
    fs::create_directories(folder / "two");
    fs::create_directories(folder / "lib.");
    fs::create_directories(folder / "lib");
    fs::path deep = folder;
    while (deep.string().size() < 300) deep /= "folder-of-a-long-path";
    fs::create_directories(deep);
    const fs::path library = ToUtf8(library_);
    for (const fs::path& decoy :
         {folder / "a" / "b.dll", folder / "v.dll", folder / "lib" / "v.dll",
          folder / "two" / "Vantrel.dll", folder / "noext.dll"}) {
        fs::copy_file(program_, decoy);
    }
    const struct {
        fs::path path;
        const char* outcome;  // the start of what CallIndustryLibrary gives
    } cases[] = {
        {folder / "a\\b.dll", "error: 无法加载DLL | "},
        {folder / "v.dll.", "error: 无法加载DLL | "},
        {folder / "lib." / "v.dll", "error: 无法加载DLL | "},
        {folder / "NUL.dll", "error: 无法加载DLL | "},
        {folder / "中文 库.dll", "reply: "},
        {folder / "x:y.dll", "reply: "},
        {folder / "-v.DLL", "reply: "},
        {folder / "noext", "reply: "},
        {deep / "Vantrel.dll", "reply: "},
        {folder / "one" / "Vantrel.dll", "reply: "},
    };
    for (const auto& c : cases) fs::copy_file(library, c.path);

    // Under a plain C locale too, which the bench reads file names in as UTF-8.
    const char* locale = std::getenv("LC_ALL");
    const std::string savedLocale = locale ? locale : "";
    setenv("LC_ALL", "C", 1);
    component::LibraryHosts hosts(Options());
    const auto outcome = [&](const fs::path& path, const char* kind) -> std::string {
        const Text file = U(path.c_str());
        component::LibraryHost* host = hosts.For(file, false);
        if (!host) return "(not hosted)";
        const component::LibraryTransport wine{host, nullptr};
        try {
            if (std::string(kind) == "try") {
                const auto result =
                    component::TryCallIndustryLibrary(file, u"test:embedded-nul", nullptr, wine);
                return result.reply ? "reply: " + ToUtf8(*result.reply)
                                    : "notice: " + ToUtf8(result.notice);
            }
            return "reply: " + ToUtf8(component::CallIndustryLibrary(file, u"test:embedded-nul",
                                                                     nullptr, wine));
        } catch (const BenchError& e) {
            return "error: " + ToUtf8(e.message()) + " | " + ToUtf8(e.detail());
        }
    };
    for (const auto& c : cases) {
        const std::string got = outcome(c.path, "call");
        EXPECT_EQ(got.rfind(c.outcome, 0), 0u) << c.path << ": " << got;
    }
    // The same name in another folder, after the call that keeps the first one loaded.
    EXPECT_EQ(outcome(folder / "one" / "Vantrel.dll", "try"), "reply: abc");
    EXPECT_EQ(outcome(folder / "two" / "Vantrel.dll", "call")
                  .rfind("error: 在DLL中未找到指定的方法 | ", 0),
              0u);
    EXPECT_EQ(outcome(folder / "one" / "Vantrel.dll", "call"), "reply: abc");
    if (locale) {
        setenv("LC_ALL", savedLocale.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
    fs::remove_all(folder);
}

}  // namespace
