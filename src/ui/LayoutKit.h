#pragma once

#include <QRect>

#include "platform/Text.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;
class QWidget;

// Small builders for the pages: each control gets its name (objectName), its place within the
// page and its default text; labels are placed beside or above the control they name.
namespace ui::layout {

QLineEdit* Edit(QWidget* page, const char* name, QRect place, TextView text = u"");
QPlainTextEdit* Memo(QWidget* page, const char* name, QRect place, TextView text = u"");
QTextEdit* RichEdit(QWidget* page, const char* name, QRect place);
QPushButton* Button(QWidget* page, const char* name, TextView caption, QRect place);
QCheckBox* CheckBox(QWidget* page, const char* name, TextView caption, QRect place);

// A caption with "\n" is shown on two lines.
QLabel* LabelLeft(QWidget* page, const char* name, TextView text, QWidget* control);
QLabel* LabelAbove(QWidget* page, const char* name, TextView text, QWidget* control);
QLabel* HintRight(QWidget* page, const char* name, TextView text, QWidget* control);
QLabel* Label(QWidget* page, const char* name, TextView text, QRect place);

}  // namespace ui::layout
