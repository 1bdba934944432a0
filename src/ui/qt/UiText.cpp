#include "ui/qt/UiText.h"

#include "pages/MemoText.h"
#include "ui/qt/FieldEdit.h"

#include <QAbstractButton>
#include <QLabel>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVariant>
#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Qt starts a new block at U+2029 and at U+FDD0 and U+FDD1 (its frame marks) as at a line break,
// and gives the block's text without them. Such a character is shown as a line break, and the
// block after it carries kAfterSeparator plus the character, which a read puts back.
constexpr int kAfterSeparator = 0x51420000;

bool IsBlockSeparator(char16_t c) { return c == 0x2029 || c == 0xFDD0 || c == 0xFDD1; }

// The first of them in [from, to), or to. Every line of a reply of many MiB is scanned, so this
// takes several units per step where it can.
size_t FindBlockSeparator(TextView text, size_t from, size_t to) {
    const char16_t* p = text.data() + from;
    const char16_t* const end = text.data() + to;
#if defined(__SSE2__)
    const __m128i paragraph = _mm_set1_epi16(static_cast<short>(0x2029));
    // U+FDD0 and U+FDD1 differ in the lowest bit only.
    const __m128i frame = _mm_set1_epi16(static_cast<short>(0xFDD0));
    const __m128i lowBit = _mm_set1_epi16(static_cast<short>(0xFFFE));
    while (end - p >= 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(x, paragraph),
                                         _mm_cmpeq_epi16(_mm_and_si128(x, lowBit), frame));
        if (_mm_movemask_epi8(hit) != 0) break;
        p += 8;
    }
#endif
    while (p != end && !IsBlockSeparator(*p)) ++p;
    return static_cast<size_t>(p - text.data());
}

// What a read puts between a block and the one before it.
TextView BlockJoint(int state) {
    static constexpr char16_t kSeparators[] = {0x2029, 0xFDD0, 0xFDD1};
    if (state == kSoftBreak) return {};
    for (const char16_t& c : kSeparators) {
        if (state == kAfterSeparator + c) return TextView(&c, 1);
    }
    return u"\r\n";
}

struct BlockMark {
    int block;  // the block's number
    int state;  // kSoftBreak or kAfterSeparator plus the character
};

struct DocumentText {
    QString display;               // lines separated by "\n", long lines cut into pieces
    std::vector<BlockMark> marks;  // the blocks that continue the previous one, in order
    QString readBack;              // the memo's text as a read returns it (lines joined by CR LF)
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
    size_t lineEnd = 0;  // where the line holding i ends; its separators end blocks within it
    bool inLine = false;
    while (i <= text.size()) {
        if (!inLine) lineEnd = pages::FindLineBreak(text, i);
        const size_t end = FindBlockSeparator(text, i, lineEnd);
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
            out.marks.push_back({++block, kSoftBreak});
            start = cut;
        }
        append(text.substr(start, end - start));
        if (end < lineEnd) {
            out.display += QChar(u'\n');
            out.marks.push_back({++block, kAfterSeparator + text[end]});
            i = end + 1;
            inLine = true;
            continue;
        }
        inLine = false;
        if (end >= text.size()) break;
        size_t next = end + 1;
        if (text[end] == u'\r' && next < text.size() && text[next] == u'\n') ++next;
        out.display += QChar(u'\n');
        ++block;
        i = next;
    }
    out.readBack =
        pages::IsMemoText(text) ? ToQString(text) : ToQString(pages::AsMemoText(Text(text)));
    return out;
}

// The last written text, valid while the document's revision has not moved on.
const char* const kCachedText = "qmbenchText";
const char* const kCachedRevision = "qmbenchRevision";

void MarkDocument(QTextDocument* document, const DocumentText& shown) {
    if (!shown.marks.empty()) {
        size_t next = 0;
        int number = 0;
        for (QTextBlock b = document->begin(); b.isValid() && next < shown.marks.size();
             b = b.next(), ++number) {
            if (number == shown.marks[next].block) {
                b.setUserState(shown.marks[next].state);
                ++next;
            }
        }
    }
    document->setProperty(kCachedText, shown.readBack);
    document->setProperty(kCachedRevision, document->revision());
}

// Set while the rest of a text is being added: the cached text is the memo's text then.
const char* const kFilling = "qmbenchFilling";

Text ReadDocumentText(const QTextDocument* document) {
    const QVariant revision = document->property(kCachedRevision);
    if (document->property(kFilling).toBool() ||
        (revision.isValid() && revision.toInt() == document->revision())) {
        return FromQString(document->property(kCachedText).toString());
    }
    Text out;
    out.reserve(static_cast<size_t>(document->characterCount()));
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
        if (b != document->begin()) out += BlockJoint(b.userState());
        out += FromQString(b.text());
    }
    return out;
}

// What a long text shows at once: a few screens, whole blocks.
constexpr qsizetype kShownFirst = 64 * 1024;
// The longest stretch one slice of the rest keeps the window's thread.
constexpr qint64 kSliceNanoseconds = 8'000'000;
// The most one insert of a slice adds.
constexpr qsizetype kLargestStep = 4 * 1024 * 1024;

// Adds the rest of a long text to a memo, block by block in slices, so a reply of many MiB is on
// the screen at once and the window never stops answering while the rest goes in.
class MemoFiller : public QObject {
  public:
    // rest: the whole text as shown, of which the part from `from` on is still to be added.
    MemoFiller(QPlainTextEdit* memo, QString rest, qsizetype from, std::vector<BlockMark> marks,
               size_t nextMark)
        : QObject(memo),
          memo_(memo),
          rest_(std::move(rest)),
          done_(from),
          marks_(std::move(marks)),
          nextMark_(nextMark),
          wasReadOnly_(memo->isReadOnly()),
          undo_(memo->document()->isUndoRedoEnabled()) {
        setObjectName(QStringLiteral("qmbenchMemoFiller"));
        memo_->setReadOnly(true);
        memo_->document()->setUndoRedoEnabled(false);
        memo_->document()->setProperty(kFilling, true);
        QTimer::singleShot(0, this, [this] { Slice(); });
    }

    // Ends the filling without adding the rest (a new text replaces it).
    void Abandon() { Finish(); }

    static MemoFiller* Of(QPlainTextEdit* memo) {
        // Found by name: the class has no meta-object of its own to cast with.
        return static_cast<MemoFiller*>(memo->findChild<QObject*>(
            QStringLiteral("qmbenchMemoFiller"), Qt::FindDirectChildrenOnly));
    }

  private:
    void Slice() {
        if (finished_) return;  // abandoned: its last slice may still be queued
        QElapsedTimer clock;
        clock.start();
        QTextDocument* document = memo_->document();
        QTextCursor end(document);
        end.movePosition(QTextCursor::End);
        while (done_ < rest_.size() && clock.nsecsElapsed() < kSliceNanoseconds) {
            const qint64 before = clock.nsecsElapsed();
            // Whole blocks: up to the first break after the current step.
            qsizetype stop = rest_.indexOf(QChar(u'\n'), std::min(done_ + step_, rest_.size()));
            stop = stop < 0 ? rest_.size() : stop;
            const int firstNew = document->blockCount();
            QString blocks;
            blocks.reserve(stop - done_ + 1);
            blocks += QChar(u'\n');
            blocks += QStringView(rest_).mid(done_, stop - done_);
            end.insertText(blocks);
            const int lastNew = document->blockCount();
            for (; nextMark_ < marks_.size() && marks_[nextMark_].block < lastNew; ++nextMark_) {
                const BlockMark& mark = marks_[nextMark_];
                if (mark.block >= firstNew) {
                    document->findBlockByNumber(mark.block).setUserState(mark.state);
                }
            }
            done_ = stop + 1;
            // Qt lays out only the blocks that end up at the bottom of the view, whatever was
            // inserted before them, so larger steps cost less per character: the step grows while
            // one insert stays well inside the slice.
            if (clock.nsecsElapsed() - before < kSliceNanoseconds / 4 && step_ < kLargestStep) {
                step_ *= 2;
            }
        }
        if (done_ < rest_.size()) {
            QTimer::singleShot(0, this, [this] { Slice(); });
            return;
        }
        Finish();
    }

    void Finish() {
        finished_ = true;
        QTextDocument* document = memo_->document();
        document->setProperty(kCachedRevision, document->revision());
        document->setProperty(kFilling, false);
        document->setUndoRedoEnabled(undo_);
        memo_->setReadOnly(wasReadOnly_);
        deleteLater();
        setObjectName(QString());  // no longer found while it waits for deletion
    }

    QPlainTextEdit* memo_;
    QString rest_;
    qsizetype done_;
    qsizetype step_ = kShownFirst / 4;
    std::vector<BlockMark> marks_;
    size_t nextMark_;
    bool wasReadOnly_;
    bool undo_;
    bool finished_ = false;
};

}  // namespace

Text SelectedMemoText(const QTextCursor& cursor) {
    const QTextDocument* document = cursor.document();
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    Text out;
    for (QTextBlock b = document->findBlock(from); b.isValid() && b.position() <= to;
         b = b.next()) {
        if (b.position() > from) out += BlockJoint(b.userState());
        const int start = std::max(from - b.position(), 0);
        const int end = std::min(to - b.position(), static_cast<int>(b.text().size()));
        if (end > start) out += FromQString(b.text().mid(start, end - start));
    }
    return out;
}

int DocumentPosition(const QTextDocument* document, size_t textOffset) {
    size_t offset = 0;
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
        if (b != document->begin()) {
            // The CR LF between two lines: an offset inside it lands at the next line's start.
            offset += BlockJoint(b.userState()).size();
            if (textOffset < offset) return b.position();
        }
        const size_t length = static_cast<size_t>(b.length() - 1);
        if (textOffset <= offset + length)
            return b.position() + static_cast<int>(textOffset - offset);
        offset += length;
    }
    return std::max(0, document->characterCount() - 1);
}

Text ReadText(const QLineEdit* edit) { return FromQString(edit->text()); }

void WriteText(QLineEdit* edit, TextView text) {
    if (auto* field = qobject_cast<FieldEdit*>(edit)) {
        field->PrepareFor(static_cast<qsizetype>(text.size()));
    }
    edit->setText(ToQString(text));
    // Long texts would otherwise show their end; the start is what the user checks.
    edit->setCursorPosition(0);
}

Text ReadText(const QPlainTextEdit* memo) { return ReadDocumentText(memo->document()); }

void WriteText(QPlainTextEdit* memo, TextView text, bool visibleFirst) {
    if (MemoFiller* filling = MemoFiller::Of(memo)) filling->Abandon();
    DocumentText shown = ToDocumentText(text);
    const qsizetype cut = visibleFirst && shown.display.size() > 4 * kShownFirst
                              ? shown.display.indexOf(QChar(u'\n'), kShownFirst)
                              : -1;
    if (cut < 0) {
        memo->setPlainText(shown.display);
        MarkDocument(memo->document(), shown);
        return;
    }
    memo->setPlainText(shown.display.left(cut));
    // The blocks shown now are those before the cut; their marks are set here, the rest's later.
    const int shownBlocks = memo->document()->blockCount();
    std::vector<BlockMark> marks = std::move(shown.marks);
    const auto firstLater = static_cast<size_t>(
        std::lower_bound(marks.begin(), marks.end(), shownBlocks,
                         [](const BlockMark& mark, int block) { return mark.block < block; }) -
        marks.begin());
    DocumentText now;
    now.marks.assign(marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(firstLater));
    now.readBack = std::move(shown.readBack);
    MarkDocument(memo->document(), now);
    new MemoFiller(memo, std::move(shown.display), cut + 1, std::move(marks), firstLater);
}

void WriteWidgetText(QWidget* w, TextView text) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) return WriteText(e, text);
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return WriteText(m, text, true);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->setText(ToQString(text));
    if (auto* l = qobject_cast<QLabel*>(w)) return l->setText(ToQString(text));
}

}  // namespace ui
