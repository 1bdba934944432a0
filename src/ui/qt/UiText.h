#pragma once

#include <QString>

#include "platform/Text.h"

class QLineEdit;
class QPlainTextEdit;
class QTextCursor;
class QTextDocument;
class QWidget;

namespace ui {

// QString and Text are both UTF-16: the code units pass through unchanged, lone surrogates
// included.
QString ToQString(TextView text);
Text FromQString(const QString& text);

// A memo's text is its lines joined with CR LF. A CR LF, a lone CR and a lone LF written into a
// memo each become one line break and read back as CR LF; every other character (U+2028, no-break
// space, lone surrogates) is kept as it is. FromMemoLines gives the "\n" form Qt takes.
QString FromMemoLines(TextView text);

// The selection of a memo or rich edit as text, pieces of long lines joined, lines by CR LF.
Text SelectedMemoText(const QTextCursor& cursor);

// The document position of an offset into the memo's text (as ReadText gives it), so a cursor can
// be put after a piece of text that was written as several blocks.
int DocumentPosition(const QTextDocument* document, size_t textOffset);

Text ReadText(const QLineEdit* edit);
void WriteText(QLineEdit* edit, TextView text);
Text ReadText(const QPlainTextEdit* memo);
// With visibleFirst, a long text is shown from its start at once and the rest is added in slices
// while the window goes on answering; the memo is read-only meanwhile and reads back whole.
void WriteText(QPlainTextEdit* memo, TextView text, bool visibleFirst = false);

// Writes the text of any control with a text: edit, memo or rich edit (visible part first),
// button or label.
void WriteWidgetText(QWidget* widget, TextView text);

}  // namespace ui
