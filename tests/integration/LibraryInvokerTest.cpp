// The library invoker against the reference industry library and a pair of fixture libraries.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "access/ExchangeRecord.h"
#include "access/LibraryInvoker.h"
#include "message/EncryptUtil.h"
#include "message/Envelope.h"
#include "message/Json.h"
#include "platform/BenchError.h"
#include "platform/DataProtection.h"
#include "platform/DynamicLibrary.h"
#include "platform/Utf.h"

namespace {

namespace fs = std::filesystem;
using platform::DynamicLibrary;
using platform::ToUtf8;
using platform::U;

// InitPayload hands this key to the library and MethodInput signs with it, so most tests pass the
// same constant to both. The state file test also searches the stored bytes for it.
const char kAppKey[] = "K-3f9a77";

std::string Show(const Text& text) { return ToUtf8(text); }

// The message of the BenchError that `call` raises.
Text ErrorOf(const std::function<void()>& call) {
    // Only a BenchError is turned into text; any other exception passes through and fails the
    // test. A call that raises nothing yields "(no error)", so a missing error shows up as an
    // ordinary mismatch in the caller's comparison.
    try {
        call();
    } catch (const BenchError& e) {
        return e.message();
    }
    return u"(no error)";
}

// The four operations in one shape: a refusal of TryCallIndustryLibrary comes back as an error
// carrying its notice, so the tables can treat them alike.
using Call = std::function<Text(TextView path, TextView request)>;
struct Operation {
    const char* name;
    Call call;
};
// The operations as plain two-argument calls, without a recorder.
Text Industry(TextView path, TextView request) {
    return component::CallIndustryLibrary(path, request);
}
Text Internal(TextView path, TextView request) {
    return component::CallInternalLibrary(path, request);
}
Text ViaTry(TextView path, TextView request) {
    component::TryCallResult result = component::TryCallIndustryLibrary(path, request);
    // Raising the notice lets ErrorOf read a refusal of this operation the way it reads those of
    // the other two. When there is a reply the notice has to be empty; that check is not fatal, so
    // the reply is still returned and compared.
    if (!result.reply) throw BenchError(result.notice);
    EXPECT_TRUE(result.notice.empty()) << Show(result.notice);
    return *result.reply;
}
// CallNamedExport is not in the table because it takes an export name and a second text, which do
// not fit the shape of Call. Tests that loop over this table cover it with a separate call where
// they need it.
const Operation kCallVantrelOperations[] = {
    {"CallIndustryLibrary", &Industry},
    {"TryCallIndustryLibrary", &ViaTry},
    {"CallInternalLibrary", &Internal},
};

Text InitPayload(const char* appKey, bool withRegion = false) {
    message::InitRequestInput in;
    in.url = U("http://127.0.0.1:13526");
    in.appkey = U(appKey);
    in.type = U("medical");
    // The bench signs the region fields whether or not the envelope carries them; left empty
    // when it does not, so that the library can check the sign.
    in.withRegion = withRegion;
    if (withRegion) {
        // The blanks around the region are part of the input. The method request with a region
        // pair uses the same padded value, and both have to be accepted, so the signing here and
        // the check in the library must treat the blanks alike.
        in.region = U(" 330100 ");
        in.deptcode = U("D01");
    }
    in.appid = U("app-01");
    in.noise = U("73912345678");
    in.version = U("1.0");
    return message::BuildInitRequest(in).payload;
}

// Builds a valid request without a region pair; callers change single fields of it afterwards.
// With a key other than the one given at init, only the sign is wrong, which isolates the sign
// check.
message::MethodRequestInput MethodInput(const char* appKey) {
    message::MethodRequestInput in;
    in.method = U("turnPaperPrint");
    in.appid = U("app-01");
    // The CR LF pair sits between two JSON members on purpose: the first test checks that the
    // echoed data is still the same object once the pair is gone. The non-ASCII number checks that
    // the text survives the encoding in both directions.
    in.dataText = U("{\"billNo\": \"票据-001\",\r\n \"copies\": 2}");
    in.noise = U("73912345999");
    in.appkey = U(appKey);
    in.version = U("1.0");
    return in;
}

Text MethodPayload(const message::MethodRequestInput& in) {
    return *message::EncodePayload(message::BuildMethodRequest(in).request);
}

// What a reply envelope of the reference library says.
struct Outcome {
    Text result, msg, method, echo;
};
// Unwraps three layers: the reply is a JSON object, its "data" is Base64 of an object with
// "result" and "message", and "message" is Base64 of an object with the remaining fields. A layer
// that cannot be read puts a bracketed text in `result`, which equals neither "0" nor "1", so a
// failed comparison names the broken layer.
Outcome Decode(const Text& reply) {
    auto envelope = message::ParseJsonObject(reply);
    if (!envelope) return {u"(no envelope)", {}, {}, {}};
    auto data = message::ParseJsonObject(message::DecodeBase64Text(envelope->ReadText(u"data")));
    if (!data) return {u"(no reply data)", {}, {}, {}};
    auto body = message::ParseJsonObject(message::DecodeBase64Text(data->ReadText(u"message")));
    if (!body) return {u"(no message)", {}, {}, {}};
    // The echo can be any JSON value, so it is written back as compact JSON. A string therefore
    // keeps its quotes, an object loses the blanks between its members, and a missing echo gives
    // an empty text.
    const message::JsonValue* echo = body->Find(u"echo");
    return {data->ReadText(u"result"), body->ReadText(u"msg"), body->ReadText(u"method"),
            echo ? message::WriteCompactJson(*echo) : Text()};
}

class LibraryInvokerTest : public testing::Test {
  protected:
    void SetUp() override {
        // The counter separates the tests of one process, the random number separates processes
        // that run at the same time. Both are needed for a folder nobody else writes to.
        static std::atomic<int> counter{0};
        std::random_device random;
        folder_ = fs::temp_directory_path() /
                  ("library-invoker-" + std::to_string(random()) + "-" + std::to_string(++counter));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // With an error code the removal does not throw. That matters where a library is still
        // loaded, as after TryCallIndustryLibrary: Windows refuses to delete such a file, and the
        // test should not fail for it.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // A copy of the reference library of its own: a fresh instance with no state, which no other
    // test has loaded or left loaded.
    Text FreshLibrary(const char* source = REFERENCE_LIBRARY_PATH) {
        // The number is never reused within a process, so two copies in one folder cannot collide;
        // copy_file throws if its target already exists.
        static std::atomic<int> counter{0};
        const fs::path copy = folder_ / ("Library-" + std::to_string(++counter) + ".so");
        fs::copy_file(source, copy);
        return U(copy.string().c_str());
    }

    // Nothing creates this file in the test's own folder, so loading it fails for the one reason
    // that it is not there.
    Text MissingLibrary() const { return U((folder_ / "NoSuchLibrary.so").string().c_str()); }

    fs::path folder_;
};

TEST_F(LibraryInvokerTest, SignedRequestsAreAnsweredOnceInitParamsHasGivenTheKey) {
    const Text init = InitPayload(kAppKey);
    const Text signedRight = MethodPayload(MethodInput(kAppKey));
    // Differs from signedRight only in the key used for signing, so its refusal can come only from
    // the sign check.
    const Text signedWrong = MethodPayload(MethodInput("another-key"));
    auto withRegion = MethodInput(kAppKey);
    withRegion.withRegion = true;
    withRegion.region = U(" 330100 ");
    withRegion.deptcode = U("D01");
    const Text regionSigned = MethodPayload(withRegion);
    const Text wrapped =
        *message::WrapWithConfig(message::BuildMethodRequest(MethodInput(kAppKey)).request);
    auto big = MethodInput(kAppKey);
    // 20,000 characters are twice the 10,000-character reply block, so an echo of this data could
    // not fit whatever the rest of the reply takes up.
    big.dataText = Text(20000, u'd');
    const Text tooBigToEcho = MethodPayload(big);
    const Text unsigned_ = message::EncodeBase64Text(
        U("{\"method\":\"turnPaperPrint\",\"params\":{\"appid\":\"app-01\",\"data\":\"e30=\"}}"));
    const Text initWithoutParams = message::EncodeBase64Text(U("{\"method\":\"InitParams\"}"));

    for (const Operation& op : kCallVantrelOperations) {
        SCOPED_TRACE(op.name);
        const Text library = FreshLibrary();
        // Held open so that each call finds the instance the previous one left its key in.
        auto pin = DynamicLibrary::Open(library);
        ASSERT_TRUE(pin);

        // The steps share one library instance and their order matters. The first one needs an
        // instance without a key, the second must fail without setting one, and the third sets it.
        // The signed steps after the second init show that an init with a region pair leaves the
        // key usable.
        struct {
            const char* what;
            Text request;
            const char* result;
            const char* msg;
        } steps[] = {
            {"method before init", signedRight, "1", "未初始化，请先调用InitParams"},
            {"init without params", initWithoutParams, "1", "缺少params"},
            {"init", init, "0", "初始化成功"},
            {"init with a region pair", InitPayload(kAppKey, true), "0", "初始化成功"},
            {"signed method", signedRight, "0", "调用成功"},
            {"signed with another key", signedWrong, "1", "签名验证失败"},
            {"no sign", unsigned_, "1", "缺少签名(sign)"},
            {"data too long to echo", tooBigToEcho, "0", "调用成功"},
            {"signed with a region pair", regionSigned, "0", "调用成功"},
            {"data/config wrapper, plain JSON", wrapped, "0", "调用成功"},
            {"not a request", U("@@@"), "1", nullptr},
        };
        for (const auto& step : steps) {
            const Outcome outcome = Decode(op.call(library, step.request));
            EXPECT_EQ(outcome.result, U(step.result)) << step.what << ": " << Show(outcome.msg);
            // A null `msg` means that only the result code is fixed for that step; it must not
            // reach U.
            if (step.msg) {
                EXPECT_EQ(outcome.msg, U(step.msg)) << step.what;
            }
        }
        // A long echo is left out rather than overrunning the smallest reply block.
        const Text bigReply = op.call(library, tooBigToEcho);
        EXPECT_LT(bigReply.size(), component::kReplyBlockChars);
        // The quotes belong to the expected text because Decode writes the echo back as JSON.
        EXPECT_EQ(Decode(bigReply).echo, U("\"(too long to echo)\""));
        // The data text reaches the library as written, its CR LF pair removed.
        const Outcome echoed = Decode(op.call(library, signedRight));
        EXPECT_EQ(echoed.method, U("turnPaperPrint"));
        EXPECT_EQ(echoed.echo, U("{\"billNo\":\"票据-001\",\"copies\":2}"));
    }
}

TEST_F(LibraryInvokerTest, AnInitParamsWithAWrongSignKeepsNoKey) {
    const Text library = FreshLibrary();
    // Without this hold CallIndustryLibrary would release the library between the two calls. The
    // second call would then meet a fresh instance, and the test would pass even if the refused
    // init had stored its key.
    auto pin = DynamicLibrary::Open(library);
    ASSERT_TRUE(pin);
    // Same init configuration, signed with another key than the one it carries.
    message::InitRequestInput in;
    // The url, type, noise and version stay at their defaults. The envelope below carries an empty
    // noise and version, and MakeSign gets the same empty texts, so the signing key is the only
    // thing that does not match.
    in.appkey = U(kAppKey);
    in.appid = U("app-01");
    auto texts = message::BuildInitRequest(in);
    const Text forged = message::EncodeBase64Text(
        U("{\"method\":\"InitParams\",\"params\":{\"appid\":\"app-01\",\"data\":\"") + texts.data +
        U("\",\"noise\":\"\",\"version\":\"\",\"sign\":\"") +
        message::MakeSign(u"", u"", u"app-01", texts.data, u"", u"other", u"") + U("\"}}"));

    const Outcome refused = Decode(component::CallIndustryLibrary(library, forged));
    EXPECT_EQ(refused.result, u"1");
    EXPECT_EQ(refused.msg, U("签名验证失败"));
    // The request is signed with the key the refused init carried. Had that key been kept, this
    // call would succeed; had the other one been kept, the message would be about the sign. Only
    // "not initialised" proves that neither was.
    const Outcome later =
        Decode(component::CallIndustryLibrary(library, MethodPayload(MethodInput(kAppKey))));
    EXPECT_EQ(later.msg, U("未初始化，请先调用InitParams"));
}

TEST_F(LibraryInvokerTest, TryCallKeepsTheLibraryAndItsStateTheOthersStartAfresh) {
    const Text init = InitPayload(kAppKey);
    const Text method = MethodPayload(MethodInput(kAppKey));
    // The two expectations belong together. After TryCallIndustryLibrary the library is still
    // loaded, so the method call finds the key and answers "0". After the other two it has been
    // released, and the method call loads a new instance without a key, which answers "1".
    struct {
        const char* name;
        Call call;
        bool keptLoaded;
        const char* methodResult;
    } cases[] = {
        {"TryCallIndustryLibrary", &ViaTry, true, "0"},
        {"CallIndustryLibrary", &Industry, false, "1"},
        {"CallInternalLibrary", &Internal, false, "1"},
    };
    for (const auto& c : cases) {
        // Each case needs a copy of its own, otherwise the instance that the first case leaves
        // loaded would serve the other two as well.
        const Text library = FreshLibrary();
        EXPECT_EQ(Decode(c.call(library, init)).result, u"0") << c.name;
        EXPECT_EQ(DynamicLibrary::IsLoaded(library), c.keptLoaded) << c.name;
        EXPECT_EQ(Decode(c.call(library, method)).result, U(c.methodResult)) << c.name;
    }

    const Text library = FreshLibrary();
    // Only the release is of interest here; the check for a reply that is not empty makes sure the
    // export was really called before.
    EXPECT_EQ(component::CallNamedExport(library, u"PrintPreview", u"", u"").empty(), false);
    EXPECT_FALSE(DynamicLibrary::IsLoaded(library)) << "CallNamedExport";
}

#ifdef _WIN32
// Memory committed to this process alone, in KiB (Wine reports no private bytes).
std::size_t CommittedPrivateKiB() {
    // Walks the address space from its start, region by region, until VirtualQuery finds nothing
    // more. The size check keeps the loop from standing still on a region of length zero.
    std::size_t total = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* at = nullptr;
         VirtualQuery(at, &region, sizeof region) == sizeof region && region.RegionSize != 0;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        // Mapped files and library images have other types and are left out, so the figure shows
        // heap and similar memory that a call failed to give back.
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    }
    return total / 1024;
}

// Every call loads and releases the library, so whatever a load keeps adds up: one thread-local
// slot kept per call ends the process after about a thousand calls, and 73 KB kept per call
// makes a day's use cost hundreds of megabytes.
TEST_F(LibraryInvokerTest, CallsGiveBackTheThreadLocalSlotsAndMemoryTheirLoadTook) {
    const Text library = FreshLibrary();
    const Text init = InitPayload(kAppKey);
    const Text method = MethodPayload(MethodInput(kAppKey));
    const Text wrongSign = MethodPayload(MethodInput("another-key"));
    // Takes a slot and frees it at once, just to learn its index. Slots that calls have kept are
    // not handed out again, so they push this index up.
    auto nextSlot = [] {
        const DWORD slot = TlsAlloc();
        TlsFree(slot);
        return slot;
    };
    // The library's error paths (a text that is no request, a wrong sign) and its answers.
    auto round = [&] {
        for (const Text& request : {Text(u"not a request"), init, method, wrongSign}) {
            EXPECT_NE(Decode(Industry(library, request)).result, u"(no envelope)");
        }
        EXPECT_NE(Decode(Internal(library, method)).result, u"(no envelope)");
        ErrorOf([&] { component::CallNamedExport(library, u"PrintPreview", u"", u""); });
    };
    round();  // what stays loaded for good (system libraries) is loaded by now
    round();
    const DWORD before = nextSlot();
    const std::size_t memoryBefore = CommittedPrivateKiB();
    // Twenty rounds make 120 calls. One slot kept per call would raise the index by about 120
    // where 2 is allowed, and 73 KB kept per call would add more than 8,000 KiB where 2,048 is
    // allowed. The margins absorb unrelated activity in the process without hiding such a loss.
    constexpr int kRounds = 20;
    for (int i = 0; i < kRounds; ++i) round();
    EXPECT_LE(nextSlot(), before + 2) << "after " << kRounds << " rounds of six calls";
    EXPECT_LE(CommittedPrivateKiB(), memoryBefore + 2048)
        << "KiB after " << kRounds << " rounds of six calls, from " << memoryBefore;
}
#endif

// The environment of this process, which the library reads too; Windows has no setenv.
void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    // An empty value removes the variable here too, so passing "" means "not set" on both
    // platforms.
    _putenv_s(name, value.c_str());
#else
    if (value.empty()) {
        unsetenv(name);
    } else {
        setenv(name, value.c_str(), 1);
    }
#endif
}

TEST_F(LibraryInvokerTest, AStateFileKeepsTheKeyAcrossReleasesAndHoldsItProtected) {
    const fs::path state = folder_ / "vantrel.state";
    // The protection keys go to the test's folder, so the test neither depends on nor changes
    // those of the user running it. This has to be in place before the first init stores its
    // state.
    platform::SetDataProtectionDirectoryForTesting(U((folder_ / "keys").string().c_str()));
    SetEnvironment("QMBENCH_VANTREL_STATE", state.string());
    const Text library = FreshLibrary();
    EXPECT_EQ(Decode(component::CallIndustryLibrary(library, InitPayload(kAppKey))).result, u"0");
    // Fatal, because the next call proves something about the state file only if the instance that
    // took the key is gone.
    ASSERT_FALSE(DynamicLibrary::IsLoaded(library));
    const Text method = MethodPayload(MethodInput(kAppKey));
    EXPECT_EQ(Decode(component::CallIndustryLibrary(library, method)).result, u"0");
    // A request signed with another key is still refused after the reload.
    EXPECT_EQ(
        Decode(component::CallIndustryLibrary(library, MethodPayload(MethodInput("other")))).result,
        u"1");
    // Read as binary, so that the search below sees the bytes exactly as they are stored.
    std::ifstream in(state, std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find(kAppKey), std::string::npos);

    // Both settings hold for the whole process and would reach later tests. With them cleared, a
    // fresh copy refuses the same request again, which shows that the earlier success came from
    // the state file.
    SetEnvironment("QMBENCH_VANTREL_STATE", "");
    platform::SetDataProtectionDirectoryForTesting(u"");
    EXPECT_EQ(Decode(component::CallIndustryLibrary(FreshLibrary(), method)).result, u"1");
}

#ifndef _WIN32  // a writer stopped by a signal and killed: no Windows counterpart
// The state writer killed after writing its temporary file and before moving it into place: the
// state is as before (none), and the next init takes over what the killed one left.
TEST_F(LibraryInvokerTest, AStateWriteKilledBeforeItsRenameLeavesNoStrayFile) {
    const fs::path stateFolder = folder_ / "state";
    fs::create_directories(stateFolder);
    ASSERT_EQ(setenv("QMBENCH_VANTREL_STATE", (stateFolder / "vantrel.state").c_str(), 1), 0);
    ASSERT_EQ(setenv("QMBENCH_DATA_DIR", (folder_ / "keys").c_str(), 1), 0);
    const Text init = InitPayload(kAppKey);
    // The copy is made before the fork so that the parent's counter moves on with it. Made in the
    // child, it would leave that counter behind, and the parent's next FreshLibrary would run into
    // the file the child had already created.
    const Text killedCopy = FreshLibrary();
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("QMBENCH_TEST_STOP_BEFORE_RENAME", "vantrel.state", 1);
        // No exception may leave the child, or it would carry on as a second test runner. For the
        // same reason it ends with _exit, which skips exit handlers and buffered output inherited
        // from the parent.
        try {
            component::CallIndustryLibrary(killedCopy, init);
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    // WUNTRACED makes waitpid return when the child stops, not only when it ends. A child that
    // never reaches the stop runs to its _exit, and the wait returns with a status that WIFSTOPPED
    // rejects, so the test cannot hang on that case.
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    // Not fatal, so that the child is killed and collected below in any case; a stopped child
    // would otherwise outlive the test.
    EXPECT_TRUE(WIFSTOPPED(status)) << "the writer never reached its rename";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);

    const Text method = MethodPayload(MethodInput(kAppKey));
    // Each of the three calls uses a new copy, so nothing but the state file can pass a key from
    // one to the next. The first finds none, the second writes it, and the third succeeds only
    // because it reads what the second wrote.
    EXPECT_EQ(Decode(component::CallIndustryLibrary(FreshLibrary(), method)).result, u"1");
    EXPECT_EQ(Decode(component::CallIndustryLibrary(FreshLibrary(), init)).result, u"0");
    EXPECT_EQ(Decode(component::CallIndustryLibrary(FreshLibrary(), method)).result, u"0");
    // The whole folder is compared, so a temporary file under whatever name would be noticed,
    // whether the killed writer or the later init left it.
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(stateFolder)) {
        left.insert(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::set<std::string>{"vantrel.state"});
    unsetenv("QMBENCH_VANTREL_STATE");
    unsetenv("QMBENCH_DATA_DIR");
}
#endif

TEST_F(LibraryInvokerTest, AnEmptyRequestIsRefusedAndTheLibraryReleased) {
    const Text library = FreshLibrary();
    // The error is raised with the library already loaded, so the check after it covers the
    // release on the way out through an exception.
    EXPECT_EQ(ErrorOf([&] { component::CallIndustryLibrary(library, u""); }), U("请输入请求参数"));
    EXPECT_FALSE(DynamicLibrary::IsLoaded(library));
    // A load failure is reported before the request is looked at.
    EXPECT_EQ(ErrorOf([&] { component::CallIndustryLibrary(MissingLibrary(), u""); }),
              U("无法加载DLL"));
}

TEST_F(LibraryInvokerTest, LoadFailuresAndMissingExportsHaveEachOperationsMessage) {
    const Text missing = MissingLibrary();
    // A library without "CallVantrel" or the named export.
    const Text noExport = FreshLibrary(LIBRARY_FIXTURE_BARE);
    const Text library = FreshLibrary();
    // The calls are stored and run only in the loop at the end. For the try operation an empty
    // field counts as "nothing chosen", while blanks count as a path that cannot be loaded. The
    // name with a NUL is built with its length: 12 characters, the NUL and one more make 14;
    // without the length the text would end at the NUL and be a valid name.
    struct {
        const char* what;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"industry, wrong path", [&] { component::CallIndustryLibrary(missing, u"x"); },
         "无法加载DLL"},
        {"industry, blank path", [&] { component::CallIndustryLibrary(u"  ", u"x"); },
         "无法加载DLL"},
        {"industry, no export", [&] { component::CallIndustryLibrary(noExport, u"x"); },
         "在DLL中未找到指定的方法"},
        {"try, empty field", [&] { ViaTry(u"", u"x"); }, "请选择Vantrel.dll所在路径"},
        {"try, blank field", [&] { ViaTry(u" \t", u"x"); }, "Vantrel.dll无法加载"},
        {"try, wrong path", [&] { ViaTry(missing, u"x"); }, "Vantrel.dll无法加载"},
        {"try, no export", [&] { ViaTry(noExport, u"x"); }, "调用设备指定方法失败"},
        {"internal, wrong path", [&] { component::CallInternalLibrary(missing, u"x"); },
         "未找到指定的DLL文件"},
        {"internal, no export", [&] { component::CallInternalLibrary(noExport, u"x"); },
         "获取指定方法失败"},
        {"named, wrong path",
         [&] { component::CallNamedExport(missing, u"PrintPreview", u"", u""); },
         "未找到指定的DLL文件"},
        {"named, unknown name",
         [&] { component::CallNamedExport(library, u"NoSuchExport", u"", u""); },
         "获取指定方法失败"},
        {"named, empty name", [&] { component::CallNamedExport(library, u"", u"", u""); },
         "获取指定方法失败"},
        // A NUL would make the loader look up only the part before it.
        {"named, name with a NUL",
         [&] { component::CallNamedExport(library, Text(u"PrintPreview\0x", 14), u"", u""); },
         "获取指定方法失败"},
        {"internal, path with a NUL",
         [&] { component::CallInternalLibrary(library + Text(u"\0x", 2), u"x"); },
         "未找到指定的DLL文件"},
        // Only the library's own exports count, never those of its dependencies.
        {"named, a C library function",
         [&] { component::CallNamedExport(library, u"abort", u"", u""); }, "获取指定方法失败"},
        {"named, no stream object",
         [&] { component::CallNamedExport(library, u"NoStream", u"", u""); },
         "调用的方法没有返回数据流"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.call), U(c.message)) << c.what;
}

TEST_F(LibraryInvokerTest, PathsAreTrimmed) {
    const Text library = FreshLibrary();
    // Has blanks, a tab and a line end on the two sides, as a pasted path might. The copy's own
    // path is unchanged, so a call can succeed only if the operation trims the text before
    // loading.
    const Text padded = u" \t" + library + u"\r\n ";
    for (const Operation& op : kCallVantrelOperations) {
        EXPECT_EQ(op.call(padded, u"test:embedded-nul"), u"abc") << op.name;
    }
    EXPECT_NE(component::CallNamedExport(padded, u"PrintPreview", u"", u""), u"");
}

TEST_F(LibraryInvokerTest, ProcessorFaultsBecomeTheCallingStepsErrorAndLaterCallsWork) {
    const Text library = FreshLibrary();
    // Each fault is reached in two ways: `hook` is sent as a "test:" request through CallVantrel,
    // and `exportName` is an export that CallNamedExport calls directly. Only the access violation
    // has a fixed address, the null pointer; the other texts stop where the address begins and are
    // compared as prefixes.
    struct {
        const char* hook;
        const char16_t* exportName;
        const char* fault;
    } kinds[] = {
        {"segv", u"FaultSegv", "Access violation accessing address 0x0000000000000000"},
#ifdef _WIN32
        // Memory without storage behind it is an in-page error on Windows.
        {"bus", u"FaultBus", "In-page error accessing address 0x"},
#else
        {"bus", u"FaultBus", "Bus error accessing address 0x"},
#endif
        {"ill", u"FaultIll", "Illegal instruction at address 0x"},
        {"fpe", u"FaultFpe", "Division by zero at address 0x"},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.hook);
        const Text request = U("test:") + U(kind.hook);
        const Text fault = U(kind.fault);
        // This operation hides the fault behind a fixed message; its kind and address are found in
        // the error's detail. The three checks below expect the fault text itself, for the try
        // operation with a notice in front of it.
        EXPECT_EQ(ErrorOf([&] { component::CallIndustryLibrary(library, request); }),
                  U("DLL调用出现异常"));

        const component::TryCallResult tried = component::TryCallIndustryLibrary(library, request);
        EXPECT_FALSE(tried.reply);
        EXPECT_TRUE(tried.notice.starts_with(U("调用设备异常") + fault)) << Show(tried.notice);

        const Text internal = ErrorOf([&] { component::CallInternalLibrary(library, request); });
        EXPECT_TRUE(internal.starts_with(fault)) << Show(internal);

        const Text named =
            ErrorOf([&] { component::CallNamedExport(library, kind.exportName, u"", u""); });
        EXPECT_TRUE(named.starts_with(fault)) << Show(named);

        // A plain call on the same library after every kind of fault shows that the fault left
        // neither the thread nor the call mechanism unusable.
        EXPECT_EQ(component::CallInternalLibrary(library, u"test:embedded-nul"), u"abc");
    }
    EXPECT_EQ(Decode(component::CallIndustryLibrary(library, InitPayload(kAppKey))).result, u"0");
}

// The component service calls from several connections at once; a fault on one of them must not
// disturb the others.
TEST_F(LibraryInvokerTest, CallsFromSeveralThreadsAtOnce) {
    const Text library = FreshLibrary();
    // CallInternalLibrary releases the library after each call. This hold keeps one instance
    // alive, so the key from the init below is there for every thread.
    auto pin = DynamicLibrary::Open(library);
    ASSERT_TRUE(pin);
    ASSERT_EQ(Decode(component::CallInternalLibrary(library, InitPayload(kAppKey))).result, u"0");
    const Text method = MethodPayload(MethodInput(kAppKey));
    std::atomic<int> answered{0}, faulted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop changes it while the threads run. The rest can
        // be captured by reference, since all threads are joined before those variables go away.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // The first thread does nothing but fault while the other three make ordinary
                // calls. The comparisons are added to the counters as 0 or 1, so the exact totals,
                // 25 faults and 3 * 25 = 75 answers, show that no call was lost or got another
                // thread's result.
                if (t == 0) {
                    faulted += ErrorOf([&] {
                                   component::CallInternalLibrary(library, u"test:segv");
                               }).starts_with(u"Access violation");
                } else {
                    answered +=
                        Decode(component::CallInternalLibrary(library, method)).result == u"0";
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(faulted, 25);
    EXPECT_EQ(answered, 3 * 25);
}

TEST_F(LibraryInvokerTest, TheReplyEndsAtItsFirstNulWithinTheBuffer) {
    const Text library = FreshLibrary();
    // The number in a "test:fill-no-nul" request is how many characters the library writes without
    // a terminating NUL. The operations differ when no NUL is found: the two with the large text
    // return an empty reply, whereas the internal one returns its full block of 10,000 characters.
    struct {
        const char* what;
        Call call;
        const char* request;
        Text reply;
    } cases[] = {
        {"industry, no NUL in the large text", &Industry, "test:fill-no-nul:1048576", Text()},
        {"try, no NUL in the large text", &ViaTry, "test:fill-no-nul:1048576", Text()},
        {"internal, no NUL in the block", &Internal, "test:fill-no-nul:10000", Text(10000, u'x')},
        {"industry, NUL inside", &Industry, "test:embedded-nul", u"abc"},
        {"try, NUL inside", &ViaTry, "test:embedded-nul", u"abc"},
        {"internal, NUL inside", &Internal, "test:embedded-nul", u"abc"},
    };
    for (const auto& c : cases) {
        const Text reply = c.call(library, U(c.request));
        // The size is compared first because it makes a short failure message; the contents go
        // through EXPECT_TRUE so that a mismatch does not print thousands of characters.
        EXPECT_EQ(reply.size(), c.reply.size()) << c.what;
        EXPECT_TRUE(reply == c.reply) << c.what;
    }
}

// A library that writes past the 10,000-character block (one written for the large text, say)
// must not overwrite the bench's own memory, even as the first call of a thread.
TEST_F(LibraryInvokerTest, AnInternalCallThatOverrunsItsBlockStaysInsideTheBenchsBuffer) {
    const Text library = FreshLibrary();
    // The first request writes twice the block, the second as much as the large text holds. In
    // both cases the reply must be cut to the 10,000 characters of the block.
    for (const char* request : {"test:fill-no-nul:20000", "test:fill-no-nul:1048576"}) {
        Text reply;
        // A new thread for each request makes the call the first one of its thread, so nothing an
        // earlier call set up can help it. The join comes before `reply` is read.
        std::thread([&] { reply = component::CallInternalLibrary(library, U(request)); }).join();
        EXPECT_TRUE(reply == Text(10000, u'x')) << request;
        // The heap is still whole: a large allocation and its release go through.
        std::vector<char16_t> after(1 << 20, u'y');
        EXPECT_EQ(after.back(), u'y');
    }
}

TEST_F(LibraryInvokerTest, NamedExportReceivesCountedTextsOrNullPointers) {
    const Text library = FreshLibrary();
    // The export repeats what it received as JSON, so the reply shows how each argument arrived:
    // an empty text as null, and any other as a string, with quotes escaped as in the last case.
    struct {
        Text data, config;
        const char* reply;
    } cases[] = {
        {u"", u"",
         "{\"ret_code\":\"0\",\"ret_msg\":{\"method\":\"PrintPreview\",\"data\":null,\"config\":"
         "null}}"},
        {U("票据"), u"",
         "{\"ret_code\":\"0\",\"ret_msg\":{\"method\":\"PrintPreview\",\"data\":\"票据\","
         "\"config\":null}}"},
        {U("{\"a\":1}"), U("x y"),
         "{\"ret_code\":\"0\",\"ret_msg\":{\"method\":\"PrintPreview\",\"data\":\"{\\\"a\\\":1}\","
         "\"config\":\"x y\"}}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(component::CallNamedExport(library, u"PrintPreview", c.data, c.config),
                  U(c.reply))
            << Show(c.data) << " / " << Show(c.config);
    }
}

TEST_F(LibraryInvokerTest, DependenciesInTheLibrarysFolderAreFoundByTheSecondAttempt) {
    // These two are used where they were built, not through FreshLibrary, which copies a single
    // file and would leave the dependency behind.
    const Text main = U(LIBRARY_FIXTURE_MAIN);
    const Text dependency = U(LIBRARY_FIXTURE_DEP);
    // The plain load cannot find the dependency...
    EXPECT_EQ(ErrorOf([&] { component::CallIndustryLibrary(main, u"x"); }), U("无法加载DLL"));
    // ...the loads with the second attempt can.
    EXPECT_EQ(component::CallInternalLibrary(main, u"x"), U("answered by the dependency"));
    // Both have to be gone again, or the next call could succeed because the dependency is already
    // loaded and not because the second attempt finds it.
    EXPECT_FALSE(DynamicLibrary::IsLoaded(main));
    EXPECT_FALSE(DynamicLibrary::IsLoaded(dependency)) << "released with the library";
    // The message is the one for a missing export, not for a missing library, so CallNamedExport
    // also got as far as loading it.
    EXPECT_EQ(ErrorOf([&] { component::CallNamedExport(main, u"NoSuchExport", u"", u""); }),
              U("获取指定方法失败"));
    // The dependency's export is the dependency's, not the library's.
    EXPECT_EQ(ErrorOf([&] { component::CallNamedExport(main, u"LibraryFixtureWrite", u"", u""); }),
              U("获取指定方法失败"));
}

}  // namespace

// The loader's reason for a library that is not there. Windows words it in the user's language
// (and Wine otherwise than Windows), so there only the path and the separator are compared.
#ifdef _WIN32
const Text kNoSuchLibraryReason = u": ";
// Makes the tests below compare only the start of the detail, up to the separator after the path.
constexpr bool kReasonVaries = true;
#else
// This is the wording of glibc's loader; with another C library the full comparison may need a
// different text.
const Text kNoSuchLibraryReason = u": cannot open shared object file: No such file or directory";
constexpr bool kReasonVaries = false;
#endif

// The detail line of a failure names the library path and the loader's (or the fault's) reason;
// the message stays the fixed one.
TEST_F(LibraryInvokerTest, FailuresCarryThePathAndTheReasonInTheirDetail) {
    const Text missing = MissingLibrary();
    const Text noExport = FreshLibrary(LIBRARY_FIXTURE_BARE);
    const Text library = FreshLibrary();
    const Text notFound = missing + kNoSuchLibraryReason;
    // The counterpart of ErrorOf for the detail. TryCallIndustryLibrary needs the separate helper
    // below because it returns its detail in the result and does not raise it.
    auto detailOf = [](const std::function<void()>& call) -> Text {
        try {
            call();
        } catch (const BenchError& e) {
            return e.detail();
        }
        return u"(no error)";
    };
    auto tryDetail = [](TextView path, TextView request) {
        return component::TryCallIndustryLibrary(path, request).detail;
    };
    // The calls run while the table is being filled, so the loop only compares finished texts. The
    // empty request expects an empty detail and must be compared in full, because every text
    // starts with an empty one.
    struct {
        const char* what;
        Text detail;
        Text expected;  // the whole detail, or its start when `prefixOnly`
        bool prefixOnly;
    } cases[] = {
        {"industry, wrong path", detailOf([&] { component::CallIndustryLibrary(missing, u"x"); }),
         notFound, kReasonVaries},
        {"try, wrong path", tryDetail(missing, u"x"), notFound, kReasonVaries},
        {"internal, wrong path", detailOf([&] { component::CallInternalLibrary(missing, u"x"); }),
         notFound, kReasonVaries},
        {"named, wrong path",
         detailOf([&] { component::CallNamedExport(missing, u"PrintPreview", u"", u""); }),
         notFound, kReasonVaries},
        {"industry, no export", detailOf([&] { component::CallIndustryLibrary(noExport, u"x"); }),
         noExport + u": no export named \"CallVantrel\"", false},
        {"named, unknown name",
         detailOf([&] { component::CallNamedExport(library, u"Nope", u"", u""); }),
         library + u": no export named \"Nope\"", false},
        {"industry, fault",
         detailOf([&] { component::CallIndustryLibrary(library, u"test:segv"); }),
         library + u": Access violation accessing address 0x", true},
        {"industry, empty request", detailOf([&] { component::CallIndustryLibrary(library, u""); }),
         u"", false},
    };
    for (const auto& c : cases) {
        if (c.prefixOnly) {
            EXPECT_TRUE(c.detail.starts_with(c.expected)) << c.what << ": " << Show(c.detail);
        } else {
            EXPECT_EQ(c.detail, c.expected) << c.what;
        }
    }
}

TEST_F(LibraryInvokerTest, EveryCallIsRecordedWithItsOutcome) {
    const Text library = FreshLibrary();
    const Text missing = MissingLibrary();
    component::ExchangeLog log;
    const Text init = InitPayload(kAppKey);
    // The blanks around the path are there to show, further down, that the record holds the
    // trimmed path.
    const Text reply = component::CallIndustryLibrary(u" " + library + u" ", init, &log);
    EXPECT_THROW(component::CallIndustryLibrary(library, u"test:segv", &log), BenchError);
    EXPECT_THROW(component::CallInternalLibrary(missing, u"x", &log), BenchError);
    EXPECT_FALSE(component::TryCallIndustryLibrary(u"", u"x", &log).reply);
    // The second call gets no log, so recording must not change the reply, and this line adds one
    // entry, not two. With the four calls above that makes the five entries expected.
    EXPECT_EQ(component::CallNamedExport(library, u"PrintPreview", u"data", u"config", &log),
              component::CallNamedExport(library, u"PrintPreview", u"data", u"config"));

    auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 5u);
    std::vector<component::LibraryCall> calls;
    // Entries come newest first; going through them backwards gives `calls` the order in which the
    // calls were made, which the indexes below rely on.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        calls.push_back(std::get<component::LibraryCall>((*it)->what));
    }
    EXPECT_EQ(calls[0].path, library);  // as loaded: trimmed
    EXPECT_EQ(calls[0].exportName, u"CallVantrel");
    EXPECT_EQ(calls[0].request, init);
    EXPECT_EQ(calls[0].reply, reply);
    EXPECT_EQ(calls[0].outcome, u"");
    EXPECT_GT(calls[0].duration.count(), 0);

    // The outcome of a failed call joins the fixed message and the detail with "; ". A successful
    // call leaves it empty, and one that fails without a detail, like the empty path below, has
    // the message alone.
    EXPECT_TRUE(calls[1].outcome.starts_with(u"DLL调用出现异常; " + library +
                                             u": Access violation accessing address"))
        << Show(calls[1].outcome);
    EXPECT_EQ(calls[1].reply, u"");

    const Text missingOutcome = u"未找到指定的DLL文件; " + missing + kNoSuchLibraryReason;
    if (kReasonVaries) {
        EXPECT_TRUE(calls[2].outcome.starts_with(missingOutcome)) << Show(calls[2].outcome);
    } else {
        EXPECT_EQ(calls[2].outcome, missingOutcome);
    }
    EXPECT_EQ(calls[3].outcome, u"请选择Vantrel.dll所在路径");

    EXPECT_EQ(calls[4].exportName, u"PrintPreview");
    // For a named export the first text is recorded as the request and the second separately as
    // the config.
    EXPECT_EQ(calls[4].request, u"data");
    EXPECT_EQ(calls[4].config, u"config");
    EXPECT_FALSE(calls[4].reply.empty());
    EXPECT_EQ(calls[4].outcome, u"");
}
