// The exchange page against the reference service and library: init, build, call, decode, and
// each failure row with the box it shows and the memo it leaves alone.
#include <algorithm>
#include <cstring>
#include <variant>

#include "access/ExchangeRecord.h"
#include "message/EncryptUtil.h"
#include "message/Json.h"
#include "support/PagesFixture.h"
#include "support/ScriptedServer.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Reports text that is not an object as a failure of the running test and hands back an empty
// object. ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in
// a function that returns one.
message::JsonObject ParseObject(const Text& text) {
    std::optional<message::JsonObject> object = message::ParseJsonObject(text);
    if (!object) {
        ADD_FAILURE() << "no object in " << Utf8(text);
        return {};
    }
    // Returning *object alone would copy the object; the move takes it out of the optional, which
    // ends here anyway.
    return std::move(*object);
}

}  // namespace

// Tests press the page's buttons by control name and read its memos. A full round is btn3
// (initialise), Button21 (decode that answer), Button19 (build the request), btn5 (call) and btn6
// (decode the reply), each step working on what an earlier one left in a memo.
class ExchangePageTest : public ServiceFixture {
  protected:
    // Needs an open window. Only the key varies, because the signature depends on it: the
    // initialisation and the request must be made with the same key for the library to accept the
    // call.
    void FillSettings(const char* key) {
        setText("edtExeIp", BaseAddress());
        setText("edtappidp", u"app-1");
        setText("edtappkeyp", Utf16(key));
        setText("edturlp", u"http://web/svc");
    }
};

TEST_F(ExchangePageTest, WholeExchangeWithRegionAndPreviewBothWays) {
    // All four combinations, so that neither check box can be seen to work only together with the
    // other.
    struct {
        bool region, preview;
    } cases[] = {{false, false}, {true, true}, {true, false}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "region " << c.region << " preview " << c.preview);
        Open();
        FillSettings("k-1");
        // edtregionp and edtdeptp are disabled in the form's design, so the box is set before they
        // are filled.
        setChecked("chk1", c.region);
        setChecked("chk2", c.preview);
        if (c.region) {
            setText("edtregionp", u"R9");
            setText("edtdeptp", u"D9");
        }

        click("btn3");
        // Fatal, since every later step needs a library that has been initialised.
        ASSERT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
        const std::string init = Utf8(text("mmoInit"));
        // mmoInit shows three stages under headings: the plain settings, the parameters made from
        // them, and the lines sent to the service.
        EXPECT_THAT(init, StartsWith("======以下是初始化原串=====\r\n{\"url\":\"http://web/svc\""));
        EXPECT_THAT(init,
                    HasSubstr(c.preview ? "\"printPreview\":\"1\"" : "\"printPreview\":\"0\""));
        EXPECT_THAT(init,
                    HasSubstr("\r\n======以下是初始化参数=====\r\n{\"method\":\"InitParams\""));
        EXPECT_THAT(init, HasSubstr("\r\n======以下是调用EXE参数=====\r\nid="));
        EXPECT_THAT(init, HasSubstr("\r\nfunc=CallVantrel\r\npayload="));
        // Compares presence with the flag, so the rows without a region check that the member is
        // left out, not merely empty.
        EXPECT_EQ(init.find("\"region\":\"R9\"") != std::string::npos, c.region);

        // The decoded text takes the place of the encoded answer in Memo10 itself.
        click("Button21");
        EXPECT_THAT(Utf8(text("Memo10")), StartsWith("{\"result\":\"0\",\"message\":\""));
        EXPECT_THAT(Utf8(text("Memo10")), HasSubstr("初始化成功"));

        click("Button19");
        const Text request = text("mmodatamp");
        const message::JsonObject envelope = ParseObject(request);
        EXPECT_EQ(Utf8(envelope.ReadText(u"method")), "printElectBill");
        const message::JsonObject& params = envelope.Find(u"params")->AsObject();
        // Here too the member has to be absent when the box is clear, which an empty text would
        // not satisfy.
        EXPECT_EQ(params.Find(u"region") != nullptr, c.region);
        // The sample's two lines are joined again before encoding.
        EXPECT_EQ(params.ReadText(u"data"),
                  message::EncodeBase64Text(u"{\"billBatchCode\":\"43090119\",\"billNo\":"
                                            u"\"0000018477\",\"random\":\"90792a\"}"));
        // Button19 makes a new noise on each press, so the envelope is compared with the field as
        // it stands now, not with a fixed text.
        EXPECT_EQ(params.ReadText(u"noise"), text("edtNoisep"));

        click("btn5");
        EXPECT_THAT(Utf8(text("mmoRequest")), StartsWith("id="));
        EXPECT_THAT(Utf8(text("mmoRequest")), HasSubstr("\r\ndllName=Vantrel\r\n"));
        // The reply is still encoded at this point, inside a data member; btn6 unwraps it into
        // mmo1.
        EXPECT_THAT(Utf8(text("mmortnp")), StartsWith("{\"data\":\""));

        click("btn6");
        const std::string decoded = Utf8(text("mmo1"));
        EXPECT_THAT(decoded, StartsWith("{\"result\":\"0\",\"message\":\"{"));
        EXPECT_THAT(decoded, HasSubstr("调用成功"));
        // The bill number from the sample data comes back, which shows that the data made the
        // whole trip and not just the method name.
        EXPECT_THAT(decoded, HasSubstr("\"billNo\":\"0000018477\""));
        EXPECT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
        Close();
    }
}

TEST_F(ExchangePageTest, TheLibraryRefusesARequestSignedWithAnotherKey) {
    Open();
    FillSettings("k-right");
    click("btn3");
    // Changed between the two steps: the library was initialised with k-right, while Button19
    // signs the request with k-wrong.
    setText("edtappkeyp", u"k-wrong");
    click("Button19");
    click("btn5");
    click("btn6");
    // The refusal is an ordinary reply that decodes like any other, with result 1 in place of 0.
    EXPECT_THAT(Utf8(text("mmo1")), StartsWith("{\"result\":\"1\""));
    EXPECT_THAT(Utf8(text("mmo1")), HasSubstr("签名验证失败"));
}

TEST_F(ExchangePageTest, SmallerButtons) {
    Open();
    click("Button18");
    // The generated noise has 32 characters, unlike the six of the field's initial text.
    EXPECT_EQ(text("edtNoisep").size(), 32u);
    click("btn4");
    // Line breaks included: no joining for this hidden button.
    EXPECT_EQ(text("mmodatamp"), message::EncodeBase64Text(text("mmodatap")));
    setText("mmodatamp", u"{\"a\":{\"b\":1}}");
    click("Button20");
    // Formatting puts CR LF between the lines and indents the first level by three spaces.
    EXPECT_THAT(Utf8(text("mmodatamp")), HasSubstr("\r\n   \"a\""));
    // A formatted envelope is still sent: it is compacted first.
    setText("edtExeIp", BaseAddress());
    click("btn5");
    // This is the Base64 form of the 13 characters {"a":{"b":1}}, so none of the added breaks and
    // spaces were sent.
    EXPECT_THAT(Utf8(text("mmoRequest")), HasSubstr("payload=eyJhIjp7ImIiOjF9fQ=="));
    EXPECT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
}

// One row per failure: what is set up, which button, the box, the memo that must not change.
TEST_F(ExchangePageTest, FailureRows) {
    // The other scripts answer the heartbeat with 123456(0) alone. Here a line break follows it,
    // and the row expects a refusal: the answer has to match exactly.
    ScriptedServer wrongHeart({ScriptedServer::Reply("HTTP/1.0 200 OK", "123456(0)\r\n")});
    // One click of btn5 uses two answers, the heartbeat's and then the call's. The reset comes
    // second so that the failure falls on the call itself.
    ScriptedServer resetCall(
        {ScriptedServer::Reply("HTTP/1.0 200 OK", "123456(0)"), {"", /*reset=*/true}});
    const Text dead = DeadAddress();
    const Text base = BaseAddress();
    const Text wrong = Utf16(wrongHeart.BaseAddress());
    const Text reset = Utf16(resetCall.BaseAddress());

    struct Row {
        const char* name;
        Text address;
        // nullptr when the row needs nothing beyond the address.
        const char* setField;
        Text setValue;
        const char* button;
        std::optional<Box> box;  // nullopt: an error box whose text starts as boxPrefix
        const char* boxPrefix;
        // Where a failed call is expected to stop before the request is shown, this is mmoRequest;
        // for a call that breaks off later it is mmortnp, which would have taken the reply.
        const char* unchanged;
    };
    // Empty and blank are different cases. An empty address or request gets a notice, while two
    // blanks pass that check and end in an error box from a later step.
    const Row rows[] = {
        {"no address, init", u"", nullptr, u"", "btn3", Notice("请填写客户端组件地址!"), "",
         "mmoInit"},
        {"no address, call", u"", "mmodatamp", u"{}", "btn5", Notice("请填写客户端组件地址!"), "",
         "mmortnp"},
        {"no data", base, "mmodatap", u"", "Button19", Notice("无数据"), "", "mmodatamp"},
        {"no request", base, "mmodatamp", u"", "btn5", Notice("无数据"), "", "mmoRequest"},
        {"service down, init", dead, nullptr, u"", "btn3", std::nullopt, "", "mmoInit"},
        {"service down, call", dead, "mmodatamp", u"{}", "btn5", std::nullopt, "", "mmoRequest"},
        {"heartbeat answer", wrong, nullptr, u"", "btn3", Error("客户端连接失败！."), "",
         "mmoInit"},
        {"address of blanks", u"  ", "mmodatamp", u"{}", "btn5", std::nullopt, "", "mmoRequest"},
        {"request an array", base, "mmodatamp", u"[1]", "btn5", Error("Invalid class typecast."),
         "", "mmoRequest"},
        {"request invalid", base, "mmodatamp", u"{\"a\" 1}", "btn5", std::nullopt, "Expected",
         "mmoRequest"},
        {"request blank", base, "mmodatamp", u" \r\n ", "btn5", Error("没有可解析的JSON内容."), "",
         "mmoRequest"},
        {"call reset", reset, "mmodatamp", u"{}", "btn5", std::nullopt,
         "访问客户端组件失败:", "mmortnp"},
        {"reply unreadable", base, "mmortnp", u"not json", "btn6", std::nullopt, "", "mmo1"},
        {"reply blank", base, "mmortnp", u"  \r\n", "btn6", std::nullopt, "", "mmo1"},
        {"init reply unreadable", base, "Memo10", u"{", "Button21", std::nullopt, "", "Memo10"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Open();
        setText("edtExeIp", row.address);
        if (row.setField) setText(row.setField, row.setValue);
        // Appended, not overwritten, because in the last row the watched memo is also the input:
        // "{" becomes "{before", which still cannot be parsed, whereas a plain "before" would drop
        // the text the row is about.
        setText(row.unchanged, text(row.unchanged) + u"before");
        expectOneBox(row.button, row.box, row.unchanged, row.boxPrefix ? row.boxPrefix : "");
        Close();
    }
}

// A peer's text that reaches an error whole (a status line, a redirect's address) is shown cut
// short in the box, whose lines a window lays out whole; the exchange record keeps all of it.
TEST_F(ExchangePageTest, AnErrorQuotingAPeersLongTextShowsItsStartOnly) {
    // 307200 characters, far beyond the 1100 allowed for a line of the box below.
    const std::string reason(300 * 1024, 'x');
    const std::string ok = "HTTP/1.0 200 OK";
    struct {
        const char* name;
        std::vector<ScriptedServer::Answer> script;
        const char* shownStart;  // the box's text starts so
        std::string recorded;    // a status line of the record, whole
    } cases[] = {
        {"heartbeat status", {ScriptedServer::Reply("HTTP/1.0 500 " + reason, "")},
         "HTTP/1.0 500 xxx", "HTTP/1.0 500 " + reason},
        {"call status",
         {ScriptedServer::Reply(ok, "123456(0)"), ScriptedServer::Reply("HTTP/1.0 502 " + reason, "")},
         "访问客户端组件失败:HTTP/1.0 502 xxx", "HTTP/1.0 502 " + reason},
        {"redirect address",
         {ScriptedServer::Reply(ok, "123456(0)"),
          ScriptedServer::Reply("HTTP/1.0 302 Found", "", "Location: ftp://" + reason + "\r\n")},
         "访问客户端组件失败:Unsupported protocol", "HTTP/1.0 302 Found"},
    };
    // Not const, because each script is moved into its server and serves one pass.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(std::move(c.script));
        Open();
        setText("edtExeIp", Utf16(server.BaseAddress()));
        setText("mmodatamp", u"{\"a\":1}");
        click("btn5");
        // Fatal, since front() on an empty list is undefined.
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        const Box box = dialogs.boxes.front();
        // The box was copied first, as clearing destroys it; without the clearing, the next case
        // would count two boxes.
        dialogs.boxes.clear();
        EXPECT_EQ(box.kind, Box::Kind::Error);
        const std::string shown = Utf8(box.text);
        // Only the start is compared, so a mismatch prints a short text and not the whole message.
        EXPECT_EQ(shown.substr(0, std::strlen(c.shownStart)), c.shownStart);
        // The ellipsis directly after the run of x marks the place of the cut.
        EXPECT_NE(shown.find("xxx…"), std::string::npos) << shown.size() << " bytes";
        size_t longest = 0;
        // Walks the text line by line. When no line feed is left, find gives npos and min turns it
        // into the text's end. For "ab\nc" the lines are 0 to 2 and 3 to 4, after which at is 5
        // and the loop stops.
        for (size_t at = 0, end; at <= box.text.size(); at = end + 1) {
            end = std::min(box.text.find(u'\n', at), box.text.size());
            longest = std::max(longest, end - at);
        }
        // Measured in UTF-16 units of box.text, not in the UTF-8 bytes of shown.
        EXPECT_LE(longest, 1100u);
        bool whole = false;
        for (const auto& entry : window().record().Entries()) {
            const auto* http = std::get_if<component::HttpExchange>(&entry->what);
            // One matching entry is enough, and entries of other kinds give a null http and are
            // passed over. The heartbeat's own exchange is recorded too, so the match need not be
            // the first.
            whole = whole || (http && http->statusLine == c.recorded);
        }
        EXPECT_TRUE(whole);
        Close();
    }
}

TEST_F(ExchangePageTest, StatusAnswersAreNoticesAndLeaveTheAnswerMemo) {
    struct {
        const char* status;
        const char* notice;
        const char* button;
        const char* answerMemo;
    } cases[] = {
        {"2001", "访问客户端组件失败:参数缺失！", "btn5", "mmortnp"},
        {"2002", "访问客户端组件失败:指定路径下未找到该dll！", "btn5", "mmortnp"},
        {"2003", "访问客户端组件失败:方法调用异常！", "btn3", "Memo10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The heartbeat succeeds, so the bare status number is the answer to the call or the
        // initialisation that follows.
        ScriptedServer server({ScriptedServer::Reply("HTTP/1.0 200 OK", "123456(0)"),
                               ScriptedServer::Reply("HTTP/1.0 200 OK", c.status)});
        Open();
        setText("edtExeIp", Utf16(server.BaseAddress()));
        setText("mmodatamp", u"{\"a\":1}");
        setText(c.answerMemo, u"earlier");
        click(c.button);
        // Comparing the whole list checks the kind, the text and that there was just one box.
        EXPECT_EQ(dialogs.boxes, std::vector<Box>{Notice(c.notice)});
        EXPECT_EQ(Utf8(text(c.answerMemo)), "earlier");
        dialogs.boxes.clear();
        Close();
    }
}

TEST_F(ExchangePageTest, TheNoticeOfAnEmptyDataTextComesAfterTheNewNoise) {
    Open();
    setText("edtNoisep", u"old");
    setText("mmodatap", u"");
    click("Button19");
    // Button19 replaces the noise before it looks at the data, so the old value is gone even
    // though no request was built.
    EXPECT_NE(Utf8(text("edtNoisep")), "old");
    EXPECT_EQ(dialogs.boxes, std::vector<Box>{Notice("无数据")});
}

TEST_F(ExchangePageTest, ASummaryFailureLeavesTheReplyDataShown) {
    Open();
    // The data decodes to valid JSON, but its result is an object where the summary wants a
    // string. Decoding therefore succeeds and only the step after it fails.
    setText("mmortnp", u"{\"data\":\"" + message::EncodeBase64Text(u"{\"result\":{}}") + u"\"}");
    click("btn6");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0], Error("Cannot cast Object into String."));
    // The decoded text was put in the memo before the summary was attempted, and the error does
    // not take it back.
    EXPECT_EQ(Utf8(text("mmo1")), "{\"result\":{}}");
}

TEST_F(ExchangePageTest, RegionTextsLeftBehindAnUncheckedBoxStillEnterTheSign) {
    // The envelope leaves the region members out, the sign string does not: the library, which
    // signs what the envelope carries, refuses.
    Open();
    FillSettings("k-1");
    setChecked("chk1", true);
    setText("edtregionp", u"R9");
    setText("edtdeptp", u"D9");
    // Cleared last, so that both texts stay in their fields while the envelope no longer carries
    // them.
    setChecked("chk1", false);
    click("btn3");
    EXPECT_THAT(Utf8(text("mmoInit")), ::testing::Not(HasSubstr("\"region\"")));
    // The initialisation itself raises no question until its answer is decoded; the refusal is in
    // that text.
    click("Button21");
    EXPECT_THAT(Utf8(text("Memo10")), StartsWith("{\"result\":\"1\""));
    EXPECT_THAT(Utf8(text("Memo10")), HasSubstr("签名验证失败"));
}
