// The two component service pages (tabs hidden) driven through their buttons.
#include "message/Json.h"
#include "support/PagesFixture.h"
#include "support/ScriptedServer.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

class ServicePagesTest : public ServiceFixture {};

TEST_F(ServicePagesTest, ResignSendAndDecodeOnTheServicePage) {
    Open();
    setText("edtUrl", BaseAddress());
    setText("edtAppKey", u"k-1");
    // Pasted with CR LF breaks and tab indentation; the data is an object still to be encoded.
    setText("mmParams",
            u"{\r\n\t\"method\":\"InitParams\",\r\n\t\"params\":{\"appid\":\"a\",\"data\":"
            u"{\"appkey\":\"k-1\"},\"noise\":\"1\",\"version\":\"1.0\",\"sign\":\"old\"}\r\n}");
    // Button9 rebuilds the request from mmParams into mmDes. It turns the data object into a
    // string and signs again, so the pasted "old" must not survive.
    click("Button9");
    std::optional<message::JsonObject> resigned = message::ParseJsonObject(text("mmDes"));
    ASSERT_TRUE(resigned);
    const message::JsonObject& params = resigned->Find(u"params")->AsObject();
    EXPECT_EQ(params.Find(u"data")->kind(), message::JsonKind::String);
    EXPECT_NE(Utf8(params.ReadText(u"sign")), "old");

    // The steps pass data through the memos, so their order matters: Button4 sends what Button9
    // left in mmDes and puts the reply in mmReslut, and Button6 then decodes within that memo. The
    // raw form is therefore checked first.
    click("Button4");
    EXPECT_THAT(Utf8(text("mmReslut")), StartsWith("{\"data\":\""));
    click("Button6");
    EXPECT_THAT(Utf8(text("mmReslut")), HasSubstr("初始化成功"));
    EXPECT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
}

TEST_F(ServicePagesTest, WrapSendAndDecodeOnTheTestPageToEitherAddress) {
    // Button10 takes its address from Edit2 and Button12 takes it from edtUrl, while both send the
    // request in Memo3. A button reading the wrong field would reach the dead address and get no
    // answer.
    struct {
        const char* button;
        bool viaEdit2;
    } cases[] = {{"Button10", true}, {"Button12", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Open();
        // Only the address the button reads leads to the service.
        setText("Edit2", c.viaEdit2 ? BaseAddress() : DeadAddress());
        setText("edtUrl", c.viaEdit2 ? DeadAddress() : BaseAddress());
        setText("edtMethod", u"printBill");
        setText("Memo2", u"{\"bill\":\"票据\"}");
        // Button7 puts the Memo2 object inside a data array, so {"bill":"票据"} becomes the element
        // in {"data":[{"bill":"票据"}]. The send button then reads Memo3.
        click("Button7");
        EXPECT_THAT(Utf8(text("Memo3")), StartsWith("{\"data\":[{\"bill\":\"票据\"}]"));
        click(c.button);
        // The reply is still percent-encoded here: %7B is { and %22 is a double quote, so it
        // begins {"ret_code". Button11 turns it into the readable line in Memo5.
        EXPECT_THAT(Utf8(text("Memo4")), StartsWith("%7B%22ret_code%22"));
        click("Button11");
        EXPECT_EQ(Utf8(text("Memo5")), "0--{\"printed\":\"1\",\"func\":\"printBill\"}");
        EXPECT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
        Close();
    }
}

TEST_F(ServicePagesTest, NewIdButton) {
    Open();
    const Text before = text("edtID");
    click("Button5");
    EXPECT_EQ(text("edtID").size(), 32u);
    EXPECT_NE(text("edtID"), before);
}

TEST_F(ServicePagesTest, FailureRows) {
    // This peer sends a well-formed 200 reply with a body the client does not accept as a
    // heartbeat, so its row fails although the connection works.
    ScriptedServer wrongHeart({ScriptedServer::Reply("HTTP/1.0 200 OK", "123456")});
    const Text base = BaseAddress();
    struct Row {
        const char* name;
        bool installed;
        Text address;  // into edtUrl and Edit2
        const char* setField;
        Text setValue;
        const char* button;
        std::optional<Box> box;  // nullopt: an error box, message not fixed here
        const char* unchanged;   // nullptr: the answer memo is cleared instead
    };
    const Row rows[] = {
        {"no key", true, base, "edtAppKey", u"", "Button9", Notice("请输入APPKEY值。"), "mmDes"},
        {"params blank", true, base, "mmParams", u" \r\n\t", "Button9",
         Notice("初始化参数失败:解析参数失败"), "mmDes"},
        {"params invalid", true, base, "mmParams", u"{\"method\"}", "Button9", std::nullopt,
         "mmDes"},
        {"not installed, send", false, base, "mmDes", u"{}", "Button4",
         Error("未找到Quillmark客户端助手，请安装."), nullptr},
        {"not installed, test", false, base, "Memo3", u"{}", "Button10",
         Error("未找到Quillmark客户端助手，请安装."), nullptr},
        {"not installed, print", false, base, "Memo3", u"{}", "Button12",
         Error("未找到Quillmark客户端助手，请安装."), nullptr},
        {"heartbeat answer", true, Utf16(wrongHeart.BaseAddress()), "mmDes", u"{}", "Button4",
         Error("客户端连接失败！."), nullptr},
        {"service down", true, DeadAddress(), "Memo3", u"{}", "Button10", std::nullopt, nullptr},
        {"request blank", true, base, "mmDes", u"  \r\n", "Button4", Error("请填写请求参数！."),
         nullptr},
        {"request invalid", true, base, "mmDes", u"{x}", "Button4", std::nullopt, nullptr},
        {"data blank", true, base, "Memo2", u" ", "Button7", Error("请填写请求参数！."), "Memo3"},
        {"data an array", true, base, "Memo2", u"[1]", "Button7", Error("Invalid class typecast."),
         "Memo3"},
        {"wrapped blank", true, base, "Memo3", u"\r\n", "Button12",
         Error("请填写正确JSON格式请求参数！."), nullptr},
        {"wrapped an array", true, base, "Memo3", u"[]", "Button10",
         Error("Invalid class typecast."), nullptr},
        {"reply unreadable", true, base, "mmReslut", u"<html>", "Button6", std::nullopt,
         "mmReslut"},
        {"status reply unreadable", true, base, "Memo4", u"%7B%ZZ", "Button11", std::nullopt,
         "Memo5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Unregistering comes before Open, so the window starts without an installed service. The
        // SetUp call that ends the pass has to restore the registration, because later rows expect
        // the service to be found.
        if (!row.installed) Unregister();
        Open();
        setText("edtUrl", row.address);
        setText("Edit2", row.address);
        // Defaults go in first and the row's own field last, so that the row's value wins. For "no
        // key", edtAppKey is first "k" and then empty.
        setText("edtAppKey", u"k");
        setText("edtMethod", u"f");
        setText(row.setField, row.setValue);
        const char* answerMemo = std::string(row.button) == "Button4" ? "mmReslut" : "Memo4";
        if (!row.unchanged) setText(answerMemo, u"earlier answer");
        // The marker must not overwrite the row's input. In "reply unreadable", mmReslut is both
        // the field set and the one that must stay, so "<html>" itself is the text to keep.
        if (row.unchanged && std::string(row.unchanged) != row.setField) {
            setText(row.unchanged, u"before");
        }
        const Text before = row.unchanged ? text(row.unchanged) : Text();
        click(row.button);
        // An ASSERT ends the test here, because boxes[0] is read next and would be out of range if
        // no box was shown.
        ASSERT_EQ(dialogs.boxes.size(), 1u) << ::testing::PrintToString(dialogs.boxes);
        if (row.box) {
            EXPECT_EQ(dialogs.boxes[0], *row.box);
        } else {
            EXPECT_EQ(dialogs.boxes[0].kind, Box::Kind::Error);
        }
        if (row.unchanged) {
            EXPECT_EQ(text(row.unchanged), before);
        } else {
            EXPECT_EQ(text(answerMemo), Text()) << "a failed send leaves its answer memo empty";
        }
        dialogs.boxes.clear();
        Close();
        SetUp();
    }
}

TEST_F(ServicePagesTest, AMissingFieldIsAnsweredWithTheStatusNotice) {
    // An empty id is sent as "id=", which the service answers with "2001".
    Open();
    setText("edtUrl", BaseAddress());
    setText("edtID", u"");
    // The request itself is valid JSON, so it passes the checks made before sending, and the empty
    // id is left for the service to reject.
    setText("mmDes", u"{\"method\":\"m\"}");
    click("Button4");
    EXPECT_EQ(dialogs.boxes, std::vector<Box>{Notice("访问客户端组件失败:参数缺失！")});
    EXPECT_EQ(text("mmReslut"), Text());
}

TEST_F(ServicePagesTest, AnEmptyKeyIsAskedForWithTheFocusOnItsFieldAndNothingBuilt) {
    Open();
    setText("edtAppKey", u"");
    // The params parse, so the empty key is what stops the build. The text put in mmDes next would
    // be replaced if a request were built anyway.
    setText("mmParams", u"{\"method\":\"m\",\"params\":{\"data\":{}}}");
    setText("mmDes", u"before");
    click("Button9");
    EXPECT_EQ(dialogs.boxes, std::vector<Box>{Notice("请输入APPKEY值。")});
    EXPECT_EQ(view.focused, "edtAppKey");
    EXPECT_EQ(Utf8(text("mmDes")), "before");
}
