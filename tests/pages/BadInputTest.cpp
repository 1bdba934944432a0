// Whatever a user pastes: huge, binary-looking or broken UTF-16 texts end in a box or a result,
// and the window keeps working afterwards.
#include "message/EncryptUtil.h"
#include "support/PagesFixture.h"

namespace {

// 10 MiB of code units: every value from 1 to U+FFFF in turn, lone surrogates included.
Text Garbage() {
    Text text(10u << 20, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(1 + i % 0xFFFF);
    return text;
}

}  // namespace

class BadInputTest : public PagesFixture {};

TEST_F(BadInputTest, GarbageInEveryDecodingSourceEndsInAnErrorBox) {
    static const Text garbage = Garbage();
    struct {
        const char* field;
        const char* button;
    } cases[] = {
        {"mmortnp", "btn6"},     {"Memo10", "Button21"}, {"Memo12", "Button23"},
        {"mmOut", "Button3"},    {"Memo8", "Button15"},  {"Memo4", "Button11"},
        {"mmParams", "Button9"}, {"Memo2", "Button7"},
    };
    Open();
    setText("edtAppKey", u"k");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        setText(c.field, garbage);
        click(c.button);
        ASSERT_EQ(dialogs.boxes.size(), 1u) << ::testing::PrintToString(dialogs.boxes);
        EXPECT_EQ(dialogs.boxes[0].kind, Box::Kind::Error);
        dialogs.boxes.clear();
        setText(c.field, u"");
    }
    click("Button26");
    EXPECT_EQ(Utf8(text("Edit8")), "210901");
}

TEST_F(BadInputTest, LoneSurrogatesAndHugeTextsAreEncodedAsTheirUtf8Replacement) {
    Open();
    setText("RichEdit1", Text(u"a") + char16_t(0xD800) + u"b");
    click("Button22");
    EXPECT_EQ(text("RichEdit2"), message::Md5Hex(u"a\uFFFDb"));

    // 10 MiB into the data memo: the envelope is built, nothing is cut.
    const Text big(10u << 20, u'x');
    setText("mmodatap", big);
    click("Button19");
    EXPECT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
    EXPECT_NE(Utf8(text("mmodatamp")).find(Utf8(message::EncodeBase64Text(big))),
              std::string::npos);
}

TEST_F(BadInputTest, HugeAddressAndLibraryPathFailCleanly) {
    Open();
    const Text huge(1u << 20, u'/');
    struct {
        const char* field;
        const char* button;
    } cases[] = {{"edtExeIp", "btn3"}, {"Edit1", "Button1"}, {"Edit4", "Button13"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        setText(c.field, huge);
        click(c.button);
        ASSERT_EQ(dialogs.boxes.size(), 1u) << ::testing::PrintToString(dialogs.boxes);
        EXPECT_EQ(dialogs.boxes[0].kind, Box::Kind::Error);
        dialogs.boxes.clear();
    }
}

TEST_F(BadInputTest, ALibraryPathWithALoneSurrogateIsThePathTheCallCannotLoad) {
    // The file system cannot spell such a path; the call reports it as any file it cannot load,
    // in the bench's process and in a host alike, and the window takes the next click.
    const Text path = Text(u"/tmp/库") + char16_t(0xD800) + u".so";
    struct {
        const char* button;
        Box box;
    } cases[] = {
        {"Button1", Error("无法加载DLL.")},
        {"btn2", Notice("Vantrel.dll无法加载")},
        {"Button13", Error("未找到指定的DLL文件.")},
        {"Button16", Error("未找到指定的DLL文件.")},
    };
    for (bool isolate : {false, true}) {
        Open();
        setChecked("chkIsolateIndustry", isolate);
        setText("Edit1", path);
        setText("Edit4", path);
        setText("Memo1", u"x");
        setText("Edit5", u"PrintPreview");
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.button << (isolate ? " isolated" : ""));
            setText("mmOut", u"kept");
            setText("Memo8", u"kept");
            click(c.button);
            EXPECT_FALSE(window().Busy());
            EXPECT_EQ(dialogs.boxes, std::vector<Box>{c.box});
            EXPECT_EQ(Utf8(text("mmOut")), "kept");
            EXPECT_EQ(Utf8(text("Memo8")), "kept");
            dialogs.boxes.clear();
        }
        Close();
    }
}
