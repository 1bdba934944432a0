#include "ui/LayoutKit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <limits>

#include "ui/MemoEdit.h"
#include "ui/UiText.h"

namespace ui::layout {

namespace {

template <typename W>
W* Make(QWidget* page, const char* name, QRect place) {
    auto* widget = new W(page);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(place);
    return widget;
}

QSize TextSize(const QLabel* label) {
    const QFontMetrics metrics = label->fontMetrics();
    int width = 0;
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    return {width + 2, metrics.height() * static_cast<int>(lines.size())};
}

QLabel* MakeLabel(QWidget* page, const char* name, TextView text) {
    auto* label = new QLabel(ToQString(text), page);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

}  // namespace

QLineEdit* Edit(QWidget* page, const char* name, QRect place, TextView text) {
    auto* edit = Make<QLineEdit>(page, name, place);
    // A user may paste any length; Qt's default cap of 32767 would cut it silently.
    edit->setMaxLength(std::numeric_limits<int>::max());
    WriteText(edit, text);
    return edit;
}

QPlainTextEdit* Memo(QWidget* page, const char* name, QRect place, TextView text) {
    auto* memo = Make<MemoEdit>(page, name, place);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setTabChangesFocus(false);
    WriteText(memo, text);
    return memo;
}

QTextEdit* RichEdit(QWidget* page, const char* name, QRect place) {
    auto* edit = Make<RichEditBox>(page, name, place);
    edit->setAcceptRichText(false);
    edit->setLineWrapMode(QTextEdit::NoWrap);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return edit;
}

QPushButton* Button(QWidget* page, const char* name, TextView caption, QRect place) {
    auto* button = Make<QPushButton>(page, name, place);
    button->setText(ToQString(caption));
    button->setAutoDefault(false);
    return button;
}

QCheckBox* CheckBox(QWidget* page, const char* name, TextView caption, QRect place) {
    auto* box = Make<QCheckBox>(page, name, place);
    box->setText(ToQString(caption));
    return box;
}

QLabel* LabelLeft(QWidget* page, const char* name, TextView text, QWidget* control) {
    QLabel* label = MakeLabel(page, name, text);
    const QSize size = TextSize(label);
    const QRect at = control->geometry();
    const int x = std::max(0, at.left() - size.width() - 3);
    // Beside a one-line control the caption is centred on it; beside a box it sits at the top.
    const int y = at.height() <= 29 && size.height() < at.height()
                      ? at.top() + (at.height() - size.height()) / 2
                      : at.top() + 2;
    label->setGeometry(x, y, at.left() - 3 - x, size.height());
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    return label;
}

QLabel* LabelAbove(QWidget* page, const char* name, TextView text, QWidget* control) {
    QLabel* label = MakeLabel(page, name, text);
    const QSize size = TextSize(label);
    const QRect at = control->geometry();
    label->setGeometry(at.left(), std::max(0, at.top() - size.height() - 2), size.width(),
                       size.height());
    return label;
}

QLabel* HintRight(QWidget* page, const char* name, TextView text, QWidget* control) {
    QLabel* label = MakeLabel(page, name, text);
    const QSize size = TextSize(label);
    const QRect at = control->geometry();
    const int y = at.height() <= 29 ? at.top() + std::max(0, (at.height() - size.height()) / 2)
                                    : at.top() + 2;
    label->setGeometry(at.right() + 6, y, size.width(), size.height());
    return label;
}

QLabel* Label(QWidget* page, const char* name, TextView text, QRect place) {
    QLabel* label = MakeLabel(page, name, text);
    label->setGeometry(place);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

}  // namespace ui::layout
