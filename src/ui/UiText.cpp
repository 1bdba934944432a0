/*
 * Moves text between Qt's controls and the program's Text type. Single-line fields convert
 * directly, while memos and rich edits go through ToMemoLines when read and FromMemoLines when
 * written, so handlers see CR LF and Qt sees "\n".
 */
#include "ui/UiText.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>

namespace ui {

// The cast relies on QChar holding exactly one UTF-16 unit. The length is passed along, so a null
// character inside the text does not end it.
QString ToQString(TextView text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

Text FromQString(const QString& text) {
    return Text(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

Text Trim(TextView text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && text[first] <= u' ') ++first;
    while (last > first && text[last - 1] <= u' ') --last;
    return Text(text.substr(first, last - first));
}

Text ToMemoLines(const QString& documentText) {
    // toRawText keeps U+2029 between blocks and nothing else altered.
    const QChar* data = documentText.constData();
    const qsizetype size = documentText.size();
    // Each separator grows from one unit to two, so they are counted first: "a", U+2029, "b" has
    // size 3 and one break, and 4 units are reserved.
    qsizetype breaks = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == QChar::ParagraphSeparator) ++breaks;
    }
    Text out;
    out.reserve(static_cast<size_t>(size + breaks));
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (c == QChar::ParagraphSeparator) {
            out += u"\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

QString FromMemoLines(TextView text) {
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r') {
            // Skipping the LF makes CR LF a single break: "a\r\n\nb" becomes "a\n\nb". The bound
            // is tested first because a CR may be the last character.
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            out += QChar(u'\n');
        } else {
            out += QChar(c);
        }
    }
    return out;
}

Text ReadText(const QLineEdit* edit) { return FromQString(edit->text()); }

void WriteText(QLineEdit* edit, TextView text) {
    edit->setText(ToQString(text));
    // Long texts would otherwise show their end; the start is what the user checks.
    edit->setCursorPosition(0);
}

Text ReadText(const QPlainTextEdit* memo) { return ToMemoLines(memo->document()->toRawText()); }

void WriteText(QPlainTextEdit* memo, TextView text) { memo->setPlainText(FromMemoLines(text)); }

Text ReadText(const QTextEdit* richEdit) { return ToMemoLines(richEdit->document()->toRawText()); }

void WriteText(QTextEdit* richEdit, TextView text) { richEdit->setPlainText(FromMemoLines(text)); }

}  // namespace ui
