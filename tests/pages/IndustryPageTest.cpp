// The industry library page with the reference library loaded in-process.
#include "message/EncryptUtil.h"
#include "message/Envelope.h"
#include "message/Json.h"
#include "support/PagesFixture.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Drives the industry library page through its controls and checks the memos and message boxes
// that follow. A request goes from the data in Memo11 through Button8 into an envelope in Memo12,
// through Button23 into an encoded payload in Memo1, and through Button1 or btn2 into the library;
// the reply lands in mmOut, where Button3 decodes it in place. Each step reads what the one before
// left in its memo, so the clicks must keep this order.
class IndustryPageTest : public PagesFixture {
  protected:
    void Prepare() {
        Open();
        setText("Edit1", Utf16(REFERENCE_LIBRARY_PATH));
        setText("edtappid", u"app-1");
        setText("edtKey", u"k-1");
    }
};

TEST_F(IndustryPageTest, StepsOneToFourWithAndWithoutRegion) {
    for (bool region : {false, true}) {
        SCOPED_TRACE(region ? "region" : "no region");
        Prepare();
        setChecked("CheckBox1", region);
        if (region) {
            setText("edtDept", u"D1");
            setText("edtRgn", u"R1");
        }
        // An init request: the library checks its sign against the key in its data.
        setText("Edit7", u"InitParams");
        // The line break inside the data is dropped when the memo is joined, so the Base64
        // expected below is that of {"appkey":"k-1"} on one line. The key is the one Prepare puts
        // in edtKey.
        setText("Memo11", u"{\"appkey\":\r\n\"k-1\"}");

        click("Button8");
        const Text envelope = text("Memo12");
        std::optional<message::JsonObject> parsed = message::ParseJsonObject(envelope);
        ASSERT_TRUE(parsed);
        const message::JsonObject& params = parsed->Find(u"params")->AsObject();
        EXPECT_EQ(params.Find(u"region") != nullptr, region);
        EXPECT_EQ(params.ReadText(u"data"), message::EncodeBase64Text(u"{\"appkey\":\"k-1\"}"));
        EXPECT_EQ(params.ReadText(u"noise"), text("edtNois"));

        click("Button23");
        EXPECT_EQ(text("Memo1"), *message::EncodePayload(envelope));

        click("Button1");
        // As it arrives, data is a quoted string; after Button3 the same memo holds it as an
        // object, which the two prefixes tell apart.
        EXPECT_THAT(Utf8(text("mmOut")), StartsWith("{\"data\":\""));
        click("Button3");
        const std::string decoded = Utf8(text("mmOut"));
        EXPECT_THAT(decoded, StartsWith("{\"data\":{\"result\":\"0\",\"message\":{\"code\":\"0\""));
        EXPECT_THAT(decoded, HasSubstr("初始化成功"));
        EXPECT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
        Close();
    }
}

// Memo11 is left as the page opens it, so what is decoded here is the page's own sample. Its line
// breaks go, but the blank after each colon stays.
TEST_F(IndustryPageTest, TheSampleDataIsJoinedWithItsBlanksKept) {
    Prepare();
    click("Button8");
    std::optional<message::JsonObject> parsed = message::ParseJsonObject(text("Memo12"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(
        Utf8(message::DecodeBase64Text(parsed->Find(u"params")->AsObject().ReadText(u"data"))),
        "{\"billBatchCode\": \"00060119\",\"billNo\": \"0001325088\",\"pBillBatchCode\": "
        "\"0500100\",\"pBillNo\": \"1800015186\",\"placeCode\": \"001\",\"busDateTime\": "
        "\"20200106172700000\",\"operator\": \"经办人\"}");
}

TEST_F(IndustryPageTest, HiddenTwinKeepsTheLibraryLoadedBetweenCalls) {
    // btn2 leaves the library loaded, so the key of its init stays for the next call.
    Prepare();
    setText("Edit7", u"InitParams");
    setText("Memo11", u"{\"appkey\":\"k-1\"}");
    click("Button8");
    click("Button23");
    click("btn2");
    EXPECT_THAT(Utf8(text("mmOut")), StartsWith("{\"data\":\""));
    setText("Edit7", u"turnPaperPrint");
    setText("Memo11", u"{\"a\":1}");
    click("Button8");
    click("Button23");
    click("btn2");
    click("Button3");
    EXPECT_THAT(Utf8(text("mmOut")), HasSubstr("调用成功"));
    EXPECT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
}

TEST_F(IndustryPageTest, SmallButtons) {
    Prepare();
    click("Button26");
    EXPECT_EQ(Utf8(text("Edit8")), "210901");
    click("Button24");
    EXPECT_EQ(text("edtNois").size(), 32u);
}

TEST_F(IndustryPageTest, FailureRows) {
    const Text library = Utf16(REFERENCE_LIBRARY_PATH);
    struct Row {
        const char* name;
        Text path;
        const char* setField;
        Text setValue;
        const char* button;
        std::optional<Box> box;  // nullopt: an error box, message not fixed here
        const char* unchanged;
    };
    // The bad path row leaves Memo1 empty too and still expects the load error, so the load comes
    // before the look at the request. The empty request row has blanks around a good path and gets
    // past the load, so the path is trimmed.
    const Row rows[] = {
        {"no data", library, "Memo11", u"", "Button8", Notice("无数据"), "Memo12"},
        {"envelope an array", library, "Memo12", u"[]", "Button23",
         Error("Invalid class typecast."), "Memo1"},
        {"envelope invalid", library, "Memo12", u"{\"a\":}", "Button23", std::nullopt, "Memo1"},
        {"envelope blank", library, "Memo12", u" \r\n", "Button23", Error("没有可解析的JSON内容."),
         "Memo1"},
        {"bad path", u"/nowhere/Vantrel.so", "Memo1", u"", "Button1", Error("无法加载DLL."),
         "mmOut"},
        {"empty request", u"  " + library + u" ", "Memo1", u"", "Button1", Error("请输入请求参数."),
         "mmOut"},
        {"twin, no path", u"", "Memo1", u"x", "btn2", Notice("请选择Vantrel.dll所在路径"), "mmOut"},
        {"twin, bad path", u"/nowhere/Vantrel.so", "Memo1", u"x", "btn2",
         Notice("Vantrel.dll无法加载"), "mmOut"},
        {"reply unreadable", library, "mmOut", u"{\"data\":1", "Button3", std::nullopt, "mmOut"},
        {"reply blank", library, "mmOut", u"\r\n", "Button3", std::nullopt, "mmOut"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Prepare();
        setText("Edit1", row.path);
        setText(row.setField, row.setValue);
        // The mark is added to the text to show that the click left it alone. It is skipped where
        // the row's own value sits in that control, as it would spoil the input: the blank reply
        // "\r\n" would become "\r\nbefore".
        if (std::string(row.setField) != row.unchanged) {
            setText(row.unchanged, text(row.unchanged) + u"before");
        }
        expectOneBox(row.button, row.box, row.unchanged);
        Close();
    }
}

TEST_F(IndustryPageTest, AFaultInsideTheLibraryIsAnErrorAndTheWindowGoesOn) {
    Prepare();
    setText("Memo1", u"test:segv");
    setText("mmOut", u"kept");
    click("Button1");
    EXPECT_EQ(dialogs.boxes, std::vector<Box>{Error("DLL调用出现异常.")});
    EXPECT_EQ(Utf8(text("mmOut")), "kept");
    // A second call on the same page shows that the fault did not end its use. The reply is taken
    // up to its first NUL, which leaves "abc".
    setText("Memo1", u"test:embedded-nul");
    click("Button1");
    EXPECT_EQ(Utf8(text("mmOut")), "abc");
}
