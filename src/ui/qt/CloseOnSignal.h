#pragma once

class QWidget;

namespace ui {

// SIGTERM and SIGINT close the window the normal way (its close event runs), so an interrupted
// bench still saves its settings. Call after the QApplication exists, once per window.
void CloseOnTerminationSignals(QWidget* window);

}  // namespace ui
