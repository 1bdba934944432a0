#pragma once

#include <QString>

#include "platform/Text.h"

class QLineEdit;
class QPlainTextEdit;
class QTextCursor;
class QTextEdit;

namespace ui {

// QString and Text are both UTF-16: the code units pass through unchanged, lone surrogates
// included.
QString ToQString(TextView text);
Text FromQString(const QString& text);

// Trimming as the pages use it: leading and trailing characters up to U+0020 go.
Text Trim(TextView text);

// A memo's text is its lines joined with CR LF. A CR LF, a lone CR and a lone LF written into a
// memo each become one line break and read back as CR LF; every other character (U+2028, no-break
// space, lone surrogates) is kept as it is. FromMemoLines gives the "\n" form Qt takes.
QString FromMemoLines(TextView text);

// The text as a memo would give it back after it was written (line breaks as CR LF).
Text AsMemoText(Text text);

// The selection of a memo or rich edit as text, pieces of long lines joined, lines by CR LF.
Text SelectedMemoText(const QTextCursor& cursor);

Text ReadText(const QLineEdit* edit);
void WriteText(QLineEdit* edit, TextView text);
Text ReadText(const QPlainTextEdit* memo);
void WriteText(QPlainTextEdit* memo, TextView text);
Text ReadText(const QTextEdit* richEdit);
void WriteText(QTextEdit* richEdit, TextView text);

}  // namespace ui
