#pragma once

#include <QIcon>
#include <QList>
#include <memory>

#include "environment/Logger.h"

class QWidget;

namespace ui {

// The logger's view for a window control: QPlainTextEdit (text box), QListWidget (list box),
// QTreeWidget (list view with columns; its row images are the icons given here). Any other
// widget gives a view the logger refuses, naming the widget's class. The widget must outlive the
// view. A write from another thread hands each view call to the widget's thread and waits.
std::unique_ptr<environment::LogView> MakeLogView(QWidget* widget, QList<QIcon> rowImages = {});

}  // namespace ui
