// Whatever a user pastes: huge, binary-looking or broken UTF-16 texts end in a box or a result,
// and the window keeps working afterwards.
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTest>

#include "message/EncryptUtil.h"
#include "support/WindowFixture.h"
#include "ui/qt/MemoEdit.h"
#include "ui/qt/UiText.h"

namespace {

// 10 MiB of code units: every value from 1 to U+FFFF in turn, lone surrogates included.
Text Garbage() {
    Text text(10u << 20, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(1 + i % 0xFFFF);
    return text;
}

}  // namespace

class BadInputTest : public WindowFixture {};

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
    // Qt lays a one-line edit out whole (about a second a MiB), so 1 MiB here.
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

TEST(MemoText, LineBreaksAndLongLinesReadBackAsWritten) {
    QPlainTextEdit memo;
    const Text kept = Text(u"a\u2028b\u00A0c") + char16_t(0xD800);
    const Text longLine = Text(5000, u'x') + char16_t(0xD83D) + char16_t(0xDE00) + Text(3000, u'y');
    struct {
        const char* name;
        Text written;
        Text read;
    } cases[] = {
        {"CR LF", u"a\r\nb", u"a\r\nb"},
        {"lone LF and CR", u"a\nb\rc", u"a\r\nb\r\nc"},
        {"trailing break", u"a\r\n", u"a\r\n"},
        {"kept as they are", kept, kept},
        {"long line", longLine + u"\r\n" + longLine, longLine + u"\r\n" + longLine},
    };
    for (const auto& c : cases) {
        ui::WriteText(&memo, c.written);
        EXPECT_TRUE(ui::ReadText(&memo) == c.read) << c.name;
        // The same after an edit, when the text is read from the widget itself.
        memo.moveCursor(QTextCursor::End);
        memo.insertPlainText(QStringLiteral("z"));
        EXPECT_TRUE(ui::ReadText(&memo) == c.read + u"z") << c.name;
    }
    // Enter typed inside a long line is a real line break. Position 4500 of the document is
    // character 4498 of the text: the two pieces before it each end in a block separator.
    ui::WriteText(&memo, longLine);
    QTextCursor cursor = memo.textCursor();
    cursor.setPosition(4500);
    memo.setTextCursor(cursor);
    QTest::keyClick(&memo, Qt::Key_Return);
    const Text read = ui::ReadText(&memo);
    EXPECT_TRUE(read == longLine.substr(0, 4498) + u"\r\n" + longLine.substr(4498))
        << "cut at " << read.find(u'\r') << ", length " << read.size();
}

TEST(MemoText, CopyingASelectionJoinsThePiecesOfALongLine) {
    ui::MemoEdit memo;
    const Text line = Text(3000, u'a') + Text(3000, u'b');
    ui::WriteText(&memo, line + u"\r\nend");
    memo.selectAll();
    memo.copy();
    EXPECT_TRUE(ui::FromQString(QGuiApplication::clipboard()->text()) == line + u"\nend");
    QTextCursor cursor = memo.textCursor();
    cursor.setPosition(2990);
    cursor.setPosition(3020, QTextCursor::KeepAnchor);
    EXPECT_EQ(Utf8(ui::SelectedMemoText(cursor)), std::string(11, 'a') + std::string(19, 'b'));
}
