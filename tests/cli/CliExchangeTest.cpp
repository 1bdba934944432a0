// qmbench-cli against the reference service and library: each command's main path, the exit
// status of a refused sign, of a stopped service and of a status answer, the settings it starts
// from, and the bytes it sends beside the window's.
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "access/ExchangeRecord.h"
#include "cli/ExchangeReport.h"
#include "environment/KeyProtection.h"
#include "launcher/ServiceProcess.h"
#include "message/EncryptUtil.h"
#include "message/Json.h"
#include "message/Reply.h"
#include "platform/DataProtection.h"
#include "support/CliFixture.h"
#include "support/ScriptedServer.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// One run and what it must give. The part in out is looked for anywhere in stdout, so a case names
// only the piece that matters and not the whole output.
struct Case {
    std::vector<std::string> args;
    std::string in;
    int status;
    std::string out;  // a part of stdout
};

// Both checks are non-fatal, so a loop over a table goes on to its next case after a failure. The
// joined arguments tell which case it was, and stderr is printed too because it usually holds the
// reason for a wrong status.
void Expect(const Case& c, const CliResult& r) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(r.status, c.status) << line << "\nstderr: " << r.err << "\nstdout: " << r.out;
    EXPECT_THAT(r.out, HasSubstr(c.out)) << line;
}

}  // namespace

class CliExchangeTest : public CliFixture {
  protected:
    void SetUp() override {
        CliFixture::SetUp();
        // Set after the base SetUp, so it adds to what the fixture has prepared. The runs below
        // sign with this key without naming it in their arguments; a test that needs another one
        // overwrites the entry before its run.
        environment["QMBENCH_APPKEY"] = "k-1";
    }
};

TEST_F(CliExchangeTest, EachExchangeCommandMainPath) {
    // The CR LF stands between two JSON tokens, where white space is allowed, so the file is still
    // valid JSON.
    const std::string data = file("data.json", "{\"billNo\":\r\n\"0000018477\"}");
    // For the library, InitParams is an ordinary method whose configuration is the --data file, so
    // the key has to be in that file as well.
    const std::string init = file("init.json", "{\"appkey\":\"k-1\"}");
    // In order: the call is signed with the key that init handed to the library.
    const Case cases[] = {
        {{"heartbeat", "--address", address()}, "", 0, "alive: " + address()},
        {{"init", "--address", address(), "--appid", "app-1", "--url", "http://web/svc"},
         "",
         0,
         "{\"data\":\""},
        {{"call", "--address", address(), "--appid", "app-1", "--method", "printElectBill",
          "--data", data},
         "",
         0,
         "\"msg\": \"调用成功\""},
        {{"call", "--address", address(), "--appid", "app-1", "--method", "printElectBill",
          "--data", "-"},
         "{\"billNo\":\"1\"}",
         0,
         "\"billNo\": \"1\""},
        // init's own options too, as a script that gives both commands one set has them
        {{"call", "--address", address(), "--appid", "app-1", "--url", "http://web/svc", "--type",
          "t", "--print-preview", "--method", "printElectBill", "--data", "-"},
         "{\"billNo\":\"2\"}",
         0,
         "\"billNo\": \"2\""},
        {{"library", "--path", REFERENCE_LIBRARY_PATH, "--appid", "app-1", "--method", "InitParams",
          "--data", init},
         "",
         0,
         "初始化成功"},
    };
    for (const Case& c : cases) Expect(c, Run(c.args, c.in));
}

// The envelope goes in whole through --request, and the run must neither sign it again nor
// reformat it.
TEST_F(CliExchangeTest, ALibraryRequestEnvelopeIsHandedOverAsItIs) {
    // A request built elsewhere: an init envelope whose sign matches the key in its data.
    const Text data = message::EncodeBase64Text(u"{\"appkey\":\"k-9\"}");
    // Signed with k-9, the key inside the data, and not with the environment's k-1. A run that
    // made its own sign would send a different envelope.
    const Text sign = message::MakeSign(u"", u"", u"app-9", data, u"n-9", u"k-9", u"1.0");
    const std::string request =
        "{\"method\":\"InitParams\",\"params\":{\"appid\":\"app-9\",\"data\":\"" + Utf8(data) +
        "\",\"noise\":\"n-9\",\"version\":\"1.0\",\"sign\":\"" + Utf8(sign) + "\"}}";
    const CliResult r =
        Run({"library", "--path", REFERENCE_LIBRARY_PATH, "--request", "-", "--output", "json"},
            request);
    EXPECT_EQ(r.status, 0) << r.err;
    const message::JsonObject report = ParseObject(r.out);
    EXPECT_EQ(Utf8(report.ReadText(u"result")), "0");
    // The report holds the request in its encoded form, so the input is encoded the same way
    // before comparing. A single changed byte, even white space, would make the two differ.
    EXPECT_EQ(report.ReadText(u"request"), *message::EncodePayload(Utf16(request)));
}

TEST_F(CliExchangeTest, SignShowsItsStringWithTheKeyMaskedUnlessAsked) {
    const Text data = message::EncodeBase64Text(u"{\"a\":1}");
    // The %s only marks the place of the key and is replaced by hand below; the string never goes
    // through printf.
    const std::string signString =
        "appid=app-1&data=" + Utf8(data) + "&noise=n-1&key=%s&version=2.0";
    const std::string sign =
        Utf8(message::MakeSign(u"", u"", u"app-1", data, u"n-1", u"k-1", u"2.0"));
    for (bool show : {false, true}) {
        std::vector<std::string> args = {"sign",    "--appid", "app-1",  "--version", "2.0",
                                         "--noise", "n-1",     "--data", "-"};
        if (show) args.push_back("--show-key");
        // The input has a line break that the encoded data above lacks, so the run must drop it
        // before encoding or both the sign string and the sign would differ.
        const CliResult r = Run(args, "{\"a\":\n1}");
        std::string expected = signString;
        // Replaces the two characters of %s, giving key=*** or key=k-1. The sign line is the same
        // in both rounds: masking changes what is shown, not what is signed.
        expected.replace(expected.find("%s"), 2, show ? "k-1" : "***");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected + "\n" + sign + "\n");
    }
}

// Masking the key= field alone would not be enough here: the data field is only base64, and anyone
// could decode the key from it.
TEST_F(CliExchangeTest, SignHidesTheKeyAlsoWhereTheDataCarriesIt) {
    const std::string config = "{\"appkey\":\"k-1\"}";  // the fixture's key
    const std::string carried = Utf8(message::EncodeBase64Text(Utf16(config)));
    const CliResult hidden = Run({"sign", "--noise", "n", "--data", "-"}, config);
    EXPECT_EQ(hidden.status, 0) << hidden.err;
    EXPECT_THAT(hidden.out, ::testing::Not(HasSubstr(carried)));
    // The data is decoded, masked and encoded again, so the shown string carries a valid encoding
    // of the masked configuration, not a cut or blanked field.
    EXPECT_THAT(hidden.out, HasSubstr(Utf8(message::EncodeBase64Text(u"{\"appkey\":\"***\"}"))));
    const CliResult shown = Run({"sign", "--noise", "n", "--data", "-", "--show-key"}, config);
    // With --show-key the data stays as it was signed. The & on both sides of key=k-1 makes the
    // match cover the whole value and not just its start.
    EXPECT_THAT(shown.out, HasSubstr("data=" + carried + "&noise=n&key=k-1&"));
}

TEST_F(CliExchangeTest, ToolsReadStdinAndPrintTheHandlersResult) {
    // Encoded twice: {"a":1} is encoded to become the message, and the object around it is encoded
    // again to become data. decode-reply must open both layers.
    const std::string reply =
        "{\"data\":\"" +
        Utf8(message::EncodeBase64Text(u"{\"result\":\"0\",\"message\":\"" +
                                       message::EncodeBase64Text(u"{\"a\":1}") + u"\"}")) +
        "\"}";
    // decode-reply puts the decoded message in as an object, while decode-data leaves it as text
    // between the quotes. decode-ret first undoes the percent encoding, giving
    // {"ret_code":"0","ret_msg":"{}"}, and prints 0--{}; with --plain it takes the JSON as it
    // stands.
    const Case cases[] = {
        {{"decode-reply"}, reply, 0, "{\"data\":{\"result\":\"0\",\"message\":{\"a\":1}}}\n"},
        {{"decode-data"}, reply, 0, "{\"result\":\"0\",\"message\":\"{\"a\":1}\"}\n"},
        {{"decode-ret"},
         "%7B%22ret_code%22%3A%220%22%2C%22ret_msg%22%3A%22%7B%7D%22%7D",
         0,
         "0--{}\n"},
        {{"decode-ret", "--plain"}, "{\"ret_code\":1,\"ret_msg\":\"bad\"}", 0, "bad\n"},
        {{"format"}, "{\"a\":{\"b\":1}}", 0, "{\n   \"a\": {\n      \"b\": 1"},
        {{"md5"}, "abc", 0, "900150983CD24FB0D6963F7D28E17F72\n"},
        // A line break reaches the digest as the tools page's box holds it: CR LF.
        {{"md5"}, "a\nb", 0, Utf8(message::Md5Hex(u"a\r\nb")) + "\n"},
        {{"md5", "--output", "json"},
         "",
         0,
         "{\"command\":\"md5\",\"output\":\"D41D8CD98F00B204E9800998ECF8427E\"}"},
        {{"decode-reply"}, "{\"data\":", 1, ""},
        {{"decode-ret", "--plain"}, "[1]", 1, ""},
    };
    for (const Case& c : cases) {
        const CliResult r = Run(c.args, c.in);
        Expect(c, r);
        // Input that does not decode ends with status 1, not the 2 used when a service cannot be
        // reached, and the reason goes to stderr with this prefix.
        if (c.status != 0) {
            EXPECT_THAT(r.err, StartsWith("error: ")) << c.in;
        }
    }
}

// A run that stops early must still print a full report: members it did not reach are present as
// null, and error says why. A member left out of a case's list is simply not checked, such as
// request for the call to the dead address.
TEST_F(CliExchangeTest, JsonOutputReportsARunThatStoppedWithItsError) {
    const std::string dead = Utf8(DeadAddress());
    struct {
        std::vector<std::string> args;
        std::string in;
        int status;
        std::vector<const char*> nulls;  // members the run did not get to
    } cases[] = {
        {{"decode-reply"}, "{\"data\":", 1, {"output"}},
        {{"decode-ret", "--plain"}, "[1]", 1, {"output"}},
        {{"sign", "--data", "-"}, "", 2, {"signString", "sign"}},
        {{"call", "--method", "m", "--data", "-"},
         "",
         2,
         {"request", "fields", "status", "milliseconds", "result", "reply", "decoded"}},
        {{"library", "--path", "x.so", "--method", "m", "--data", "-"},
         "",
         2,
         {"request", "milliseconds", "result", "reply", "decoded"}},
        // No service: no answer came, so no status and no time; nothing was built after the
        // failed heartbeat.
        {{"heartbeat", "--address", dead}, "", 2, {"status", "milliseconds"}},
        {{"init", "--address", dead},
         "",
         2,
         {"fields", "request", "status", "milliseconds", "result", "reply", "decoded"}},
        {{"call", "--address", dead, "--method", "m", "--data", "-"},
         "{}",
         2,
         {"fields", "status", "milliseconds", "result", "reply", "decoded"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // Added here and not in the table, so the same switch applies to every case.
        args.insert(args.end(), {"--output", "json"});
        const CliResult r = Run(args, c.in);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        const message::JsonObject report = ParseObject(r.out);
        EXPECT_EQ(Utf8(report.ReadText(u"command")), c.args[0]);
        for (const char* member : c.nulls) {
            // Find gives a null pointer for a member that is absent, which is not the same as a
            // member whose value is null. Both are tested, so a report that leaves the member out
            // fails.
            const message::JsonValue* value = report.Find(Utf16(member));
            EXPECT_TRUE(value && value->IsNull()) << c.args[0] << " " << member;
        }
        EXPECT_THAT(Utf8(report.ReadText(u"error")), ::testing::Not(IsEmpty())) << c.args[0];
    }
}

TEST_F(CliExchangeTest, APeerEchoingTheKeyDoesNotGetItPrinted) {
    // The key "k-1" of the fixture, echoed in a reply's message and in a status line.
    const Text echo = message::EncodeBase64Text(
        u"{\"result\":\"0\",\"message\":\"" +
        message::EncodeBase64Text(u"{\"appkey\":\"k-1\",\"note\":\"key k-1\"}") + u"\"}");
    // A call or init first sends a heartbeat, so each script has to answer that before the answer
    // under test.
    const auto beat = ScriptedServer::Reply("HTTP/1.0 200 OK", "123456(0)");
    const auto echoing =
        ScriptedServer::Reply("HTTP/1.0 200 OK", "{\"data\":\"" + Utf8(echo) + "\"}");
    struct {
        std::vector<std::string> args;
        ScriptedServer::Answer answer;
        int status;
        bool rawReply;  // init prints the reply as it came: the key is looked for decoded
    } cases[] = {
        {{"call", "--method", "m", "--data", "-"}, echoing, 0, false},
        {{"init"}, echoing, 0, true},
        {{"call", "--method", "m", "--data", "-"},
         ScriptedServer::Reply("HTTP/1.0 500 bad key k-1", ""),
         2,
         false},
    };
    // Not const: options are appended to the case's own arguments, once for the plain run and
    // again for the JSON run, which therefore also has the address.
    for (auto& c : cases) {
        ScriptedServer server({beat, c.answer});
        c.args.insert(c.args.end(), {"--address", server.BaseAddress()});
        const CliResult r = Run(c.args, "{}");
        EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
        const std::string shown =
            (c.rawReply ? Utf8(message::DecodeReplyData(Utf16(r.out))) : r.out) + r.err;
        EXPECT_THAT(shown, ::testing::Not(HasSubstr("k-1"))) << shown;
        // Shows that the echoed text did reach the output. Without it, a run that printed nothing
        // would pass the check above.
        EXPECT_THAT(shown, HasSubstr("***")) << shown;
        // The JSON report and the record hide it too.
        const std::string record = dir() + "/echo.jsonl";
        c.args.insert(c.args.end(), {"--output", "json", "--record", record});
        const CliResult json = Run(c.args, "{}");
        std::ifstream in(record, std::ios::binary);
        const std::string recorded{std::istreambuf_iterator<char>(in), {}};
        // The three outputs are joined so that one search covers them all, and the failure message
        // shows the report and the record.
        EXPECT_THAT(json.out + json.err + recorded, ::testing::Not(HasSubstr("k-1")))
            << json.out << recorded;
    }
}

TEST_F(CliExchangeTest, ControlCharactersFromAPeerReachTheConsoleEscaped) {
    const auto beat = ScriptedServer::Reply("HTTP/1.0 200 OK", "123456(0)");
    struct {
        std::vector<std::string> args;
        ScriptedServer::Answer answer;
        std::string shown;  // in stdout or stderr
    } cases[] = {
        // init prints the reply as it came
        {{"init"},
         ScriptedServer::Reply("HTTP/1.0 200 OK", "{\"data\":\"\x1B[31mred\x1B]0;title\x07\"}"),
         "{\"data\":\"\\u001B[31mred\\u001B]0;title\\u0007\"}"},
        // the status line is in the error message
        {{"call", "--method", "m", "--data", "-"},
         ScriptedServer::Reply("HTTP/1.0 500 \x1B[2Jgone\rspoof\xC2\x9B", ""),
         "500 \\u001B[2Jgone\\u000Dspoof"},
        // a JSON report escapes what JSON itself lets through: DEL and the C1 controls
        {{"init", "--output", "json"},
         ScriptedServer::Reply("HTTP/1.0 200 OK", "{\"data\":\"x\xC2\x9By\x7F\"}"),
         "x\\u009By\\u007F"},
    };
    for (auto& c : cases) {
        ScriptedServer server({beat, c.answer});
        c.args.insert(c.args.end(), {"--address", server.BaseAddress()});
        const CliResult r = Run(c.args, "{}");
        EXPECT_THAT(r.out + r.err, HasSubstr(c.shown)) << r.out << r.err;
        // LF is not in this list, because the program ends its own lines with it. CR is, since it
        // would let a peer write over the start of a line on the console.
        for (const char control : {'\x1B', '\x07', '\r', '\x7F'}) {
            EXPECT_EQ((r.out + r.err).find(control), std::string::npos) << r.out << r.err;
        }
        // U+009B takes two bytes in UTF-8 and is searched for as a pair: the byte 9B alone can
        // also be the tail of an ordinary character.
        EXPECT_EQ((r.out + r.err).find("\xC2\x9B"), std::string::npos) << r.out << r.err;
    }
}

TEST_F(CliExchangeTest, ARefusedSignExitsOneWithTheDecodedRefusal) {
    // Gives the service k-1 as the key of app-1. The next run signs with another key, so the
    // refusal comes from the mismatch; if this step failed, the rest would prove nothing.
    ASSERT_EQ(Run({"init", "--address", address(), "--appid", "app-1"}).status, 0);
    environment["QMBENCH_APPKEY"] = "k-wrong";
    const CliResult r = Run({"call", "--address", address(), "--appid", "app-1", "--method", "m",
                             "--data", "-", "--output", "json"},
                            "{}");
    // Status 1 means an answer came and it was a refusal; 2 is kept for runs that got no usable
    // reply.
    EXPECT_EQ(r.status, 1) << r.err;
    const message::JsonObject report = ParseObject(r.out);
    EXPECT_EQ(Utf8(report.ReadText(u"result")), "1");
    // The refusal travels inside a normal HTTP reply, so the HTTP status alone cannot tell it from
    // a success.
    EXPECT_EQ(Utf8(report.ReadText(u"status")), "HTTP/1.0 200 OK");
    // Searching the compact text of the whole decoded value finds the message at whatever depth it
    // lies.
    EXPECT_THAT(Utf8(message::WriteCompactJson(*report.Find(u"decoded"))),
                HasSubstr("签名验证失败"));
    // The exchange itself went through, so error stays null even though the exit status is not 0.
    EXPECT_TRUE(report.Find(u"error")->IsNull());
}

TEST_F(CliExchangeTest, NoServiceAStatusAnswerOrALibraryErrorExitTwo) {
    const std::string dead = Utf8(DeadAddress());
    // Lets the heartbeat pass and then answers the call with a bare number in place of a JSON
    // reply. The run must turn it into the text its case expects below.
    ScriptedServer missingLibrary({ScriptedServer::Reply("HTTP/1.0 200 OK", "123456(0)"),
                                   ScriptedServer::Reply("HTTP/1.0 200 OK", "2002")});
    struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"heartbeat", "--address", dead}, "error: "},
        {{"init", "--address", dead}, "error: "},
        {{"call", "--address", dead, "--method", "m", "--data", "-"}, "error: "},
        {{"call", "--address", missingLibrary.BaseAddress(), "--method", "m", "--data", "-"},
         "指定路径下未找到该dll"},
        {{"library", "--path", dir() + "/missing.so", "--method", "m", "--data", "-"}, "error: "},
    };
    for (const auto& c : cases) {
        const CliResult r = Run(c.args, "{}");
        // The third argument is the address or the path, which tells apart cases that share a
        // command; a case added here needs at least three arguments.
        EXPECT_EQ(r.status, 2) << c.args[0] << " " << c.args[2];
        EXPECT_THAT(r.err, HasSubstr(c.err)) << c.args[2];
        // Without --output json a failed run leaves stdout empty, so a script reading it cannot
        // take an error for a reply.
        EXPECT_THAT(r.out, IsEmpty()) << c.args[2];
    }
    // A report is still printed, saying what stopped the run.
    const CliResult r =
        Run({"call", "--address", dead, "--method", "m", "--data", "-", "--output", "json"}, "{}");
    EXPECT_EQ(r.status, 2);
    const message::JsonObject report = ParseObject(r.out);
    // The address is looked for without its first seven characters, so the message need not repeat
    // it from the very start.
    EXPECT_THAT(Utf8(report.ReadText(u"error")), HasSubstr(dead.substr(7)));
    EXPECT_TRUE(report.Find(u"reply")->IsNull());
}

// Sends the same fields once from the window and once from the command line, then compares the
// request head and the form body. Anything that would differ from run to run has to be pinned on
// both sides.
TEST_F(CliExchangeTest, RequestBytesEqualTheWindowsForTheSameFieldsNoiseAndId) {
    struct {
        const char* command;
        const char* button;
    } cases[] = {{"init", "btn3"}, {"call", "btn5"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const bool init = std::string(c.command) == "init";
        // The window: fields typed, noise and id pinned as the runner pins them.
        Open();
        setText("edtExeIp", BaseAddress());
        setText("edtappidp", u"app-7");
        setText("edtappkeyp", u"k-1");
        setText("edturlp", u"http://web/7");
        setText("edtverp", u"3.1");
        setChecked("chk1", true);
        setText("edtregionp", u"R7");
        setText("edtdeptp", u"D7");
        setChecked("chk2", true);
        setText("mmodatap", u"{\"a\":\r\n\"中\"}");
        // Noise and id would otherwise be new for each request, and the two bodies could never
        // match. The command line gets the same values through --noise and --id.
        window().newRequestNoise = [] { return Text(u"noise-7"); };
        window().newFieldId = [] { return Text(u"id-7"); };
        if (init) {
            setText("edtNoisep", u"noise-7");
        } else {
            click("Button19");
        }
        click(c.button);
        // A message box means the click did not end in a plain exchange. Stopping here shows the
        // box's text instead of a confusing difference in bytes later.
        ASSERT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
        // Kept in a local of its own: sent is found through it and is still read after Close(), so
        // the entries must live to the end of the loop body.
        const auto windowEntries = window().record().Entries();
        const component::HttpExchange* sent = cli::LastCall(windowEntries);
        ASSERT_NE(sent, nullptr);
        Close();

        const std::string record = dir() + "/" + c.command + ".jsonl";
        // The order matters. For call, the elements at 5 and 6, --url and its value, are erased by
        // position, so an option put in before them would make the erase remove the wrong pair.
        std::vector<std::string> args = {c.command,    "--address",    address(),      "--appid",
                                         "app-7",      "--url",        "http://web/7", "--version",
                                         "3.1",        "--use-region", "--region",     "R7",
                                         "--deptcode", "D7",           "--noise",      "noise-7",
                                         "--id",       "id-7",         "--record",     record};
        if (init) {
            args.push_back("--print-preview");
        } else {
            args.insert(args.end(), {"--method", "printElectBill", "--data", "-"});
            // --url and --print-preview belong to init only.
            args.erase(args.begin() + 5, args.begin() + 7);
        }
        // Here the break is a lone LF, while the window's box was given CR LF. The bodies must
        // still be equal, so the kind of line break may not reach the request.
        const CliResult r = Run(args, "{\"a\":\n\"中\"}");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<message::JsonObject> lines = ReadRecord(record);
        ASSERT_EQ(lines.size(), 2u);  // heartbeat, call
        EXPECT_EQ(Utf8(lines[1].ReadText(u"requestHead")), sent->requestHead);
        const Text body = lines[1].Find(u"requestBody")->AsObject().ReadText(u"text");
        // The init configuration carries the key; the record masks it, on both sides alike.
        EXPECT_EQ(Utf8(body), cli::MaskFormBody(sent->requestBody.bytes, u"k-1"));
        // Compares two truths: for call the masked body must equal the bytes sent, as there is no
        // key in it; for init it must differ, which proves that the mask had something to hide.
        EXPECT_EQ(Utf8(body) == sent->requestBody.bytes, !init);
        EXPECT_THAT(Utf8(body), ::testing::Not(HasSubstr("k-1")));
    }
}

// Sets no key in the environment, unlike the class above, so each test decides whether the key
// comes from config.ini, the environment or the command line.
class CliSettingsTest : public CliFixture {
  protected:
    // Protects the key while the data protection directory is another one, which makes the result
    // unreadable for the runs that follow. The directory must be set back before returning, or
    // those runs would be able to read it.
    Text ProtectedElsewhere(const Text& key) {
        platform::SetDataProtectionDirectoryForTesting(Utf16(dir() + "/other-user"));
        const Text stored = environment::ProtectText(key);
        platform::SetDataProtectionDirectoryForTesting(Utf16(dir() + "/data"));
        return stored;
    }
};

TEST_F(CliSettingsTest, FieldsAndTheProtectedKeyComeFromConfigIni) {
    writeConfig("[InitParams]\nAppID=app-c\nAppKey=" + Utf8(environment::ProtectText(u"k-c")) +
                "\nUrl=http://web/c\nVersion=2.0\n");
    // Registers the key with the service, so the call below succeeds only if both runs read the
    // same key from config.ini.
    ASSERT_EQ(Run({"init", "--address", address()}).status, 0);
    const CliResult r = Run(
        {"call", "--address", address(), "--method", "m", "--data", "-", "--output", "json"}, "{}");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const message::JsonObject report = ParseObject(r.out);
    // The command line names neither appid nor version, so these values can only have come from
    // the file.
    EXPECT_THAT(Utf8(report.ReadText(u"request")), HasSubstr("\"appid\":\"app-c\""));
    EXPECT_THAT(Utf8(report.ReadText(u"request")), HasSubstr("\"version\":\"2.0\""));
    EXPECT_THAT(r.err, IsEmpty());
}

TEST_F(CliSettingsTest, AKeyProtectedForAnotherUserIsAnErrorUnlessTheEnvironmentGivesOne) {
    // An unreadable key has to stop the run. Going on without it would end in a refused sign that
    // hides the real cause.
    writeConfig("[InitParams]\nAppKey=" + Utf8(ProtectedElsewhere(u"k-o")) + "\n");
    CliResult r = Run({"init", "--address", address()});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("another user"));
    EXPECT_THAT(r.out, IsEmpty());
    // A script reading JSON is told the same.
    r = Run({"call", "--address", address(), "--method", "m", "--data", "-", "--output", "json"},
            "{}");
    EXPECT_EQ(r.status, 2);
    const message::JsonObject report = ParseObject(r.out);
    EXPECT_EQ(Utf8(report.ReadText(u"command")), "call");
    EXPECT_THAT(Utf8(report.ReadText(u"error")), HasSubstr("another user"));

    // With a key from the environment the stored one is not needed, so the run succeeds and does
    // not even warn about it.
    environment["QMBENCH_APPKEY"] = "k-o";
    r = Run({"init", "--address", address()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, IsEmpty());
}

TEST_F(CliSettingsTest, AKeyOnTheCommandLineWinsWithAWarning) {
    environment["QMBENCH_APPKEY"] = "k-env";
    const CliResult r =
        Run({"sign", "--appkey", "k-arg", "--show-key", "--noise", "n", "--data", "-"}, "{}");
    EXPECT_EQ(r.status, 0);
    // The two keys differ, so this shows which one was used; the & on each side rules out a
    // partial match.
    EXPECT_THAT(r.out, HasSubstr("&key=k-arg&"));
    // The warning goes to stderr and the status stays 0, so a script that reads the sign from
    // stdout is not disturbed.
    EXPECT_THAT(r.err, StartsWith("warning: "));
}

TEST_F(CliSettingsTest, TheRecordAppendsEachExchangeWithTheKeyMasked) {
    const std::string record = dir() + "/run.jsonl";
    // A long key that could not turn up in the record by chance, unlike a short one.
    environment["QMBENCH_APPKEY"] = "secret-key-77";
    ASSERT_EQ(Run({"init", "--address", address(), "--record", record}).status, 0);
    ASSERT_EQ(Run({"library", "--path", REFERENCE_LIBRARY_PATH, "--method", "InitParams", "--data",
                   "-", "--record", record},
                  "{\"appkey\":\"secret-key-77\"}")
                  .status,
              0);
    const std::vector<message::JsonObject> lines = ReadRecord(record);
    // init writes two lines, its heartbeat and its call, and the library run adds one. Had the
    // second run started the file anew, only one would be left.
    ASSERT_EQ(lines.size(), 3u);
    const char* kinds[] = {"http", "http", "library"};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(Utf8(lines[i].ReadText(u"kind")), kinds[i]);
        // The whole line is searched, not chosen members, so the key may not appear in plain form
        // in any of them.
        const std::string line = Utf8(message::WriteCompactJson(lines[i]));
        EXPECT_THAT(line, ::testing::Not(HasSubstr("secret-key-77"))) << line;
    }
    EXPECT_EQ(Utf8(lines[1].ReadText(u"status")), "HTTP/1.0 200 OK");
    EXPECT_THAT(Utf8(lines[2].ReadText(u"export")), "CallVantrel");
    // The masked request still shows where the key went.
    const Text request = lines[2].ReadText(u"request");
    EXPECT_THAT(Utf8(request), ::testing::Not(IsEmpty()));
}

// Starts the built program as a process of its own, so the status is the one a shell would see. A
// wrong command gives 2, the same as a service that cannot be reached.
TEST(CliProgram, ExitStatusOfTheProgramItself) {
    ServiceProcess service(REFERENCE_SERVICE_PATH, REFERENCE_LIBRARY_PATH);
    struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"heartbeat", "--address", service.BaseAddress()}, 0},
        {{"heartbeat", "--address", Utf8(DeadAddress())}, 2},
        {{"--help"}, 0},
        {{"no-such-command"}, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunProgram(QMBENCH_CLI_PATH, c.args), c.status) << c.args[0];
    }
}

TEST(CliProgram, RunsAppendingToOneRecordAtOnceKeepEveryLineWhole) {
    TempFolder dir;
    const std::string data = dir.path() + "/data.json";
    // A request this long makes a record line of several hundred thousand characters, so runs
    // writing at once would mix their text if appends were not kept apart. The temporary stream
    // closes at the end of the statement, so the file is complete before any run starts.
    std::ofstream(data, std::ios::binary) << "{\"a\":\"" << std::string(300000, 'x') << "\"}";
    const std::string record = dir.path() + "/record.jsonl";
    // Every answer passes the heartbeat; the call's reply then does not decode (status 1), so
    // each run records two lines and prints no reply.
    ScriptedServer server({ScriptedServer::Reply("HTTP/1.0 200 OK", "123456(0)")});
    constexpr int kRuns = 16;
    std::vector<std::thread> runs;
    // Counted by the threads and checked once after the joins; it has to be atomic because several
    // of them may add to it at the same moment.
    std::atomic<int> finished{0};
    for (int i = 0; i < kRuns; ++i) {
        // Captures by reference, so server, data, record and finished must outlive the threads.
        // The joins below see to that, and also make sure the record is complete before it is
        // read.
        runs.emplace_back([&] {
            const int status = RunProgram(QMBENCH_CLI_PATH,
                                          {"call", "--address", server.BaseAddress(), "--method",
                                           "m", "--data", data, "--record", record},
                                          {"QMBENCH_APPKEY=k-1"});
            if (status == 1) ++finished;
        });
    }
    for (std::thread& run : runs) run.join();
    EXPECT_EQ(finished, kRuns);
    std::ifstream in(record, std::ios::binary);
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        // A torn line may give no object or make the parser throw. Both leave whole false, and
        // catching the exception lets the loop check the remaining lines.
        bool whole = false;
        try {
            whole = message::ParseJsonObject(Utf16(line)).has_value();
        } catch (const std::exception&) {
        }
        // Only the first 200 characters are shown, as a full line would flood the test's output.
        EXPECT_TRUE(whole) << "line " << lines << ": " << line.substr(0, 200);
    }
    // Two lines for each of the 16 runs makes 32. Fewer would mean that lines were lost or joined,
    // which the check of each line alone might not show.
    EXPECT_EQ(lines, 2 * kRuns);
}

#ifndef _WIN32
// Ctrl+C during a call cancels it as the window's cancel does: the run ends at once, with the
// shell's status for an interrupt, and its record holds the heartbeat and the cancelled call.
TEST_F(CliExchangeTest, AnInterruptDuringACallCancelsItAndKeepsTheRecord) {
    ScriptedServer server({ScriptedServer::Reply("HTTP/1.0 200 OK", "123456(0)"),
                           ScriptedServer::Answer{"", false, true}});
    const std::string record = dir() + "/record.jsonl";
    const std::string data = dir() + "/data.json";
    std::ofstream(data) << "{}";
    const std::string address = server.BaseAddress();
    // Started by hand because the test needs the process id to send the signal while the program
    // is still running. The strings are built before the fork, so the child only has to pass them
    // on.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child never returns to the test code: it becomes the program, or leaves through _exit
    // with 127 if that fails, without running the test process's exit handlers a second time.
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execl(QMBENCH_CLI_PATH, "qmbench-cli", "call", "--address", address.c_str(),
                "--method", "m", "--data", data.c_str(), "--record", record.c_str(), nullptr);
        ::_exit(127);
    }
    // Waits up to 5 seconds (500 times 10 ms) for the second request. An interrupt sent earlier
    // would hit the heartbeat and not the call.
    for (int i = 0; i < 500 && server.Requests().size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(server.Requests().size(), 2u) << "the call never reached the service";
    ::kill(pid, SIGINT);
    int status = 0;
    // waitpid with WNOHANG gives 0 while the child runs, so this polls for up to 10 seconds. When
    // the child ends, the same call collects it and fills in status.
    for (int i = 0; i < 1000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // If the loop has already collected the child, this call gives -1 and not 0 and leaves status
    // alone. The branch is therefore taken only when time ran out.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the run went on after the interrupt";
    }
    // WIFEXITED requires that the program ended by itself; being killed by the signal would not
    // count. With SIGINT as 2 the expected status is 130.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) << status;
    const std::vector<message::JsonObject> lines = ReadRecord(record);
    ASSERT_EQ(lines.size(), 2u);  // heartbeat, call
    EXPECT_EQ(Utf8(lines[1].ReadText(u"outcome")), "cancelled");
}

TEST_F(CliExchangeTest, AReaderThatStopsEarlyStillLeavesTheRecord) {
    // A reply far larger than a pipe holds once `head` has gone.
    const Text big = message::EncodeBase64Text(
        u"{\"result\":\"0\",\"message\":\"" +
        message::EncodeBase64Text(u"{\"a\":\"" + Text(1 << 20, u'x') + u"\"}") + u"\"}");
    // The inner text has 1,048,576 letters and base64 adds a third each time, so the reply grows
    // to over 1.8 million characters.
    ScriptedServer server(
        {ScriptedServer::Reply("HTTP/1.0 200 OK", "123456(0)"),
         ScriptedServer::Reply("HTTP/1.0 200 OK", "{\"data\":\"" + Utf8(big) + "\"}")});
    const std::string record = dir() + "/record.jsonl";
    // head takes one byte and leaves, so the program's later writes to stdout fail while most of
    // the reply is still to be printed.
    const std::string command = std::string("echo '{}' | '") + QMBENCH_CLI_PATH +
                                "' call --address " + server.BaseAddress() +
                                " --method m --data - --record '" + record +
                                "' 2>/dev/null | head -c1 >/dev/null";
    // The shell returns the status of the last command in the pipe, which is head. The 0 says
    // nothing about the program itself; the record checked next does.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadRecord(record).size(), 2u);  // heartbeat, call
}
#endif
