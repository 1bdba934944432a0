#include "ui/qt/UiText.h"

#include "pages/MemoText.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVariant>
#include <algorithm>
#include <vector>

namespace ui {

QString ToQString(TextView text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

Text FromQString(const QString& text) {
    return Text(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

QString FromMemoLines(TextView text) {
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            out += QChar(u'\n');
        } else {
            out += QChar(c);
        }
    }
    return out;
}

namespace {

// Qt lays a text block out whole, and a wrapped block of n characters costs about n squared:
// a reply of a few MiB on one line would freeze the window for minutes. Long lines are
// therefore shown as several blocks of at most kPiece characters; the blocks after the first
// carry kSoftBreak as their user state and are joined again when the text is read. A block the
// user splits with Enter starts without the mark, so it reads back as a real line break.
constexpr int kPiece = 2048;
constexpr int kSoftBreak = 0x51424B;

struct DocumentText {
    QString display;              // lines separated by "\n", long lines cut into pieces
    std::vector<int> softBlocks;  // numbers of the blocks that continue the previous one
    QString readBack;             // the memo's text as a read returns it (lines joined by CR LF)
};

DocumentText ToDocumentText(TextView text) {
    DocumentText out;
    out.display.reserve(static_cast<qsizetype>(text.size() + text.size() / kPiece + 1));
    // Runs without a line break are copied whole; only long runs are cut into pieces.
    int block = 0;
    size_t i = 0;
    auto append = [&out](TextView piece) {
        out.display.append(reinterpret_cast<const QChar*>(piece.data()),
                           static_cast<qsizetype>(piece.size()));
    };
    while (i <= text.size()) {
        const size_t end = pages::FindLineBreak(text, i);
        size_t start = i;
        while (end - start > static_cast<size_t>(kPiece)) {
            size_t cut = start + kPiece;
            // Never between the two halves of a surrogate pair.
            if (text[cut] >= 0xDC00 && text[cut] <= 0xDFFF && text[cut - 1] >= 0xD800 &&
                text[cut - 1] <= 0xDBFF) {
                ++cut;
            }
            if (cut >= end) break;
            append(text.substr(start, cut - start));
            out.display += QChar(u'\n');
            out.softBlocks.push_back(++block);
            start = cut;
        }
        append(text.substr(start, end - start));
        if (end >= text.size()) break;
        size_t next = end + 1;
        if (text[end] == u'\r' && next < text.size() && text[next] == u'\n') ++next;
        out.display += QChar(u'\n');
        ++block;
        i = next;
    }
    out.readBack = pages::IsMemoText(text) ? ToQString(text)
                                           : ToQString(pages::AsMemoText(Text(text)));
    return out;
}

// The last written text, valid while the document's revision has not moved on.
const char* const kCachedText = "qmbenchText";
const char* const kCachedRevision = "qmbenchRevision";

void MarkDocument(QTextDocument* document, const DocumentText& shown) {
    if (!shown.softBlocks.empty()) {
        size_t next = 0;
        int number = 0;
        for (QTextBlock b = document->begin(); b.isValid() && next < shown.softBlocks.size();
             b = b.next(), ++number) {
            if (number == shown.softBlocks[next]) {
                b.setUserState(kSoftBreak);
                ++next;
            }
        }
    }
    document->setProperty(kCachedText, shown.readBack);
    document->setProperty(kCachedRevision, document->revision());
}

Text ReadDocumentText(const QTextDocument* document) {
    const QVariant revision = document->property(kCachedRevision);
    if (revision.isValid() && revision.toInt() == document->revision()) {
        return FromQString(document->property(kCachedText).toString());
    }
    Text out;
    out.reserve(static_cast<size_t>(document->characterCount()));
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
        if (b != document->begin() && b.userState() != kSoftBreak) out += u"\r\n";
        out += FromQString(b.text());
    }
    return out;
}

}  // namespace

Text SelectedMemoText(const QTextCursor& cursor) {
    const QTextDocument* document = cursor.document();
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    Text out;
    for (QTextBlock b = document->findBlock(from); b.isValid() && b.position() <= to;
         b = b.next()) {
        if (b.position() > from && b.userState() != kSoftBreak) out += u"\r\n";
        const int start = std::max(from - b.position(), 0);
        const int end = std::min(to - b.position(), static_cast<int>(b.text().size()));
        if (end > start) out += FromQString(b.text().mid(start, end - start));
    }
    return out;
}

int DocumentPosition(const QTextDocument* document, size_t textOffset) {
    size_t offset = 0;
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
        if (b != document->begin() && b.userState() != kSoftBreak) {
            // The CR LF between two lines: an offset inside it lands at the next line's start.
            offset += 2;
            if (textOffset < offset) return b.position();
        }
        const size_t length = static_cast<size_t>(b.length() - 1);
        if (textOffset <= offset + length) return b.position() + static_cast<int>(textOffset - offset);
        offset += length;
    }
    return std::max(0, document->characterCount() - 1);
}

Text ReadText(const QLineEdit* edit) { return FromQString(edit->text()); }

void WriteText(QLineEdit* edit, TextView text) {
    edit->setText(ToQString(text));
    // Long texts would otherwise show their end; the start is what the user checks.
    edit->setCursorPosition(0);
}

Text ReadText(const QPlainTextEdit* memo) { return ReadDocumentText(memo->document()); }

void WriteText(QPlainTextEdit* memo, TextView text) {
    const DocumentText shown = ToDocumentText(text);
    memo->setPlainText(shown.display);
    MarkDocument(memo->document(), shown);
}

Text ReadText(const QTextEdit* richEdit) { return ReadDocumentText(richEdit->document()); }

void WriteText(QTextEdit* richEdit, TextView text) {
    const DocumentText shown = ToDocumentText(text);
    richEdit->setPlainText(shown.display);
    MarkDocument(richEdit->document(), shown);
}

void WriteWidgetText(QWidget* w, TextView text) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) return WriteText(e, text);
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return WriteText(m, text);
    if (auto* r = qobject_cast<QTextEdit*>(w)) return WriteText(r, text);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->setText(ToQString(text));
    if (auto* l = qobject_cast<QLabel*>(w)) return l->setText(ToQString(text));
}

}  // namespace ui
