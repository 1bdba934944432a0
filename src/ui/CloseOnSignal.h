#pragma once

class QWidget;

namespace ui {

// SIGTERM and SIGINT close the window the normal way (its close event runs), so an interrupted
// bench still saves its settings. Call once, after the QApplication exists.
void CloseOnTerminationSignals(QWidget* window);

}  // namespace ui
