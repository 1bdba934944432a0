// What a memo gives back of what is pasted or typed into it: line breaks, broken UTF-16 and long
// lines, and a copy of a selection.
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include "support/WindowFixture.h"
#include "pages/MemoText.h"
#include "ui/qt/MemoEdit.h"
#include "ui/qt/UiText.h"

TEST(MemoText, LineBreaksAndLongLinesReadBackAsWritten) {
    QPlainTextEdit memo;
    const Text kept = Text(u"a\u2028b\u00A0c") + char16_t(0xD800);
    const Text longLine = Text(5000, u'x') + char16_t(0xD83D) + char16_t(0xDE00) + Text(3000, u'y');
    const Text separators = Text(u"\u2029a") + longLine + char16_t(0xFDD0) + longLine +
                            char16_t(0xFDD1) + u"b\u2029";
    struct {
        const char* name;
        Text written;
        Text read;
    } cases[] = {
        {"CR LF", u"a\r\nb", u"a\r\nb"},
        {"lone LF and CR", u"a\nb\rc", u"a\r\nb\r\nc"},
        {"trailing break", u"a\r\n", u"a\r\n"},
        {"breaks past the first units",  // the scan for breaks takes several units a step
         u"0123456789\n0123456789abcdef\r0123456789abcdef\r\n\r",
         u"0123456789\r\n0123456789abcdef\r\n0123456789abcdef\r\n\r\n"},
        {"kept as they are", kept, kept},
        {"long line", longLine + u"\r\n" + longLine, longLine + u"\r\n" + longLine},
        // Characters Qt takes for the end of a block: the long lines after them stay joined.
        {"paragraph and frame marks", separators + u"\r\n" + separators,
         separators + u"\r\n" + separators},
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
    // A paragraph mark is copied as itself, not as a line break.
    ui::WriteText(&memo, u"x\u2029y");
    memo.selectAll();
    memo.copy();
    EXPECT_TRUE(ui::FromQString(QGuiApplication::clipboard()->text()) == u"x\u2029y");
}

// A long paste goes in as pieces (never laid out whole): it replaces the selection, reads back
// exactly, and leaves the caret after it, wherever it lands among the pieces.
TEST(MemoText, ALongPasteReplacesTheSelectionAndReadsBackExactly) {
    const Text pasted = Text(9000, u'p') + u"\n" + Text(5000, u'q');
    struct {
        const char* name;
        Text before;
        int selectFrom, selectTo;  // document positions
        Text expected;
    } cases[] = {
        {"into an empty memo", u"", 0, 0, Text(9000, u'p') + u"\r\n" + Text(5000, u'q')},
        {"over a selection", u"head[old]tail", 4, 9,
         u"head" + Text(9000, u'p') + u"\r\n" + Text(5000, u'q') + u"tail"},
        {"after a line break", u"a\r\nb", 2, 2,
         u"a\r\n" + Text(9000, u'p') + u"\r\n" + Text(5000, u'q') + u"b"},
    };
    for (const auto& c : cases) {
        for (bool rich : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (rich ? " (rich edit)" : " (memo)"));
            ui::MemoEdit memo;
            ui::RichEditBox richEdit;
            QWidget* box = rich ? static_cast<QWidget*>(&richEdit) : &memo;
            auto read = [&] { return rich ? ui::ReadText(&richEdit) : ui::ReadText(&memo); };
            QTextCursor cursor = rich ? richEdit.textCursor() : memo.textCursor();
            if (rich) {
                ui::WriteText(&richEdit, c.before);
                cursor = richEdit.textCursor();
            } else {
                ui::WriteText(&memo, c.before);
                cursor = memo.textCursor();
            }
            cursor.setPosition(c.selectFrom);
            cursor.setPosition(c.selectTo, QTextCursor::KeepAnchor);
            if (rich) {
                richEdit.setTextCursor(cursor);
            } else {
                memo.setTextCursor(cursor);
            }
            QGuiApplication::clipboard()->setText(ui::FromMemoLines(pasted));
            if (rich) {
                richEdit.paste();
            } else {
                memo.paste();
            }
            EXPECT_TRUE(read() == c.expected) << Utf8(read()).substr(0, 40);
            // No block was laid out whole: the pieces are at most a few thousand characters.
            QTextDocument* document = rich ? richEdit.document() : memo.document();
            for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
                EXPECT_LE(b.length(), 4100);
            }
            // Typing goes on right after the pasted text.
            QTest::keyClicks(box, QStringLiteral("Z"));
            const Text typed = read();
            const size_t caret = c.expected.find(u'q') + 5000;
            EXPECT_TRUE(typed.substr(caret, 1) == u"Z") << Utf8(typed.substr(caret - 2, 5));
        }
    }
}

// A long reply is shown from its start at once and the rest goes in while the window answers:
// it reads back whole throughout, the memo takes no typing until it is complete, a second write
// replaces it, and once complete an edit reads back with every long line still joined.
TEST(MemoText, ALongTextShownFirstReadsBackWholeWhileTheRestGoesIn) {
    QPlainTextEdit memo;
    Text longLine;
    for (int i = 0; longLine.size() < 300000; ++i) longLine += u"\u4E2Dx" + Text(40, u'a' + i % 26);
    Text text;
    for (int i = 0; i < 12; ++i) text += longLine + (i % 3 ? u"\r\n" : u"\n") + u"sh\u2029ort\r\n";
    const Text expected = pages::AsMemoText(text);

    ui::WriteWidgetText(&memo, u"replaced");
    ui::WriteWidgetText(&memo, text);
    EXPECT_TRUE(memo.isReadOnly());
    EXPECT_TRUE(ui::ReadText(&memo) == expected);
    QTest::qWait(1);  // one slice or so, then another text replaces it
    ui::WriteWidgetText(&memo, text + u"2");
    for (int i = 0; i < 2000 && memo.isReadOnly(); ++i) QTest::qWait(2);
    ASSERT_FALSE(memo.isReadOnly());
    EXPECT_TRUE(ui::ReadText(&memo) == expected + u"2");
    memo.moveCursor(QTextCursor::End);
    memo.insertPlainText(QStringLiteral("z"));
    const Text read = ui::ReadText(&memo);
    EXPECT_TRUE(read == expected + u"2z") << "length " << read.size() << " of "
                                         << expected.size() + 2;
}
