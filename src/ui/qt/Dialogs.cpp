/*
 * Shows the message boxes and file choosers over parent_, each blocking its caller until the user
 * answers, and converts between Text and QString at that border.
 */
#include "ui/qt/Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "pages/PageTexts.h"
#include "ui/qt/UiText.h"

namespace ui {

const Text& ApplicationTitle() {
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const Text title = pages::texts::kApplicationTitle;
    return title;
}

void QtDialogs::information(const Text& text) {
    QMessageBox box(QMessageBox::NoIcon, ToQString(ApplicationTitle()), ToQString(text),
                    QMessageBox::Ok, parent_);
    box.exec();
}

void QtDialogs::error(const Text& text) {
    QMessageBox box(QMessageBox::Critical, ToQString(ApplicationTitle()), ToQString(text),
                    QMessageBox::Ok, parent_);
    box.exec();
}

std::optional<Text> QtDialogs::chooseFile() {
    const QString path = QFileDialog::getOpenFileName(parent_);
    // Qt reports a cancelled dialog as an empty path.
    if (path.isEmpty()) return std::nullopt;
    // Qt writes paths with forward slashes; on Windows this turns them into backslashes.
    return FromQString(QDir::toNativeSeparators(path));
}

std::optional<Text> QtDialogs::chooseSaveFile() {
    const QString path = QFileDialog::getSaveFileName(parent_);
    if (path.isEmpty()) return std::nullopt;
    return FromQString(QDir::toNativeSeparators(path));
}

}  // namespace ui
