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

// Captions are not measured (shaping each one would cost start-up more than all the rest of the
// layout): a caption gets a box wide enough for the longest of them and is aligned inside it,
// and the box lets mouse clicks through to whatever it overlaps.
constexpr int kCaptionWidth = 120;

int CaptionHeight(const QLabel* label) {
    const int lines = static_cast<int>(label->text().count(QLatin1Char('\n'))) + 1;
    return QFontMetrics(label->font()).height() * lines;
}

QLabel* MakeLabel(QWidget* page, const char* name, TextView text) {
    auto* label = new QLabel(ToQString(text), page);
    label->setObjectName(QString::fromLatin1(name));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

QLineEdit* Edit(QWidget* page, const char* name, QRect place, TextView text) {
    auto* edit = Make<QLineEdit>(page, name, place);
    // A user may paste any length; Qt's default cap of 32767 would cut it silently.
    edit->setMaxLength(std::numeric_limits<int>::max());
    if (!text.empty()) WriteText(edit, text);
    return edit;
}

QPlainTextEdit* Memo(QWidget* page, const char* name, QRect place, TextView text) {
    auto* memo = Make<MemoEdit>(page, name, place);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    if (!text.empty()) WriteText(memo, text);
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
    const int height = CaptionHeight(label);
    const QRect at = control->geometry();
    const int x = std::max(0, at.left() - kCaptionWidth - 3);
    // Beside a one-line control the caption is centred on it; beside a box it sits at the top.
    const int y = at.height() <= 29 && height < at.height() ? at.top() + (at.height() - height) / 2
                                                            : at.top() + 2;
    label->setGeometry(x, y, at.left() - 3 - x, height);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    return label;
}

QLabel* LabelAbove(QWidget* page, const char* name, TextView text, QWidget* control) {
    QLabel* label = MakeLabel(page, name, text);
    const int height = CaptionHeight(label);
    const QRect at = control->geometry();
    label->setGeometry(at.left(), std::max(0, at.top() - height - 2),
                       std::max(at.width(), kCaptionWidth), height);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLabel* HintRight(QWidget* page, const char* name, TextView text, QWidget* control) {
    QLabel* label = MakeLabel(page, name, text);
    const int height = CaptionHeight(label);
    const QRect at = control->geometry();
    const int y =
        at.height() <= 29 ? at.top() + std::max(0, (at.height() - height) / 2) : at.top() + 2;
    label->setGeometry(at.right() + 6, y, 2 * kCaptionWidth, height);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLabel* Label(QWidget* page, const char* name, TextView text, QRect place) {
    QLabel* label = MakeLabel(page, name, text);
    label->setGeometry(place);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

}  // namespace ui::layout
