// qmbench: the window on its own. QMBENCH_SCREENSHOT=<file.png> saves a picture of the window
// once it is shown and then closes it the normal way (settings are written as on any close).
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "ui/qt/CloseOnSignal.h"
#include "ui/qt/Dialogs.h"
#include "ui/qt/TfrmDemo.h"
#include "ui/qt/UiText.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(ui::ToQString(ui::ApplicationTitle()));
    QApplication::setApplicationDisplayName(ui::ToQString(ui::ApplicationTitle()));

    ui::QtDialogs dialogs;
    TfrmDemo frmDemo(dialogs);
    dialogs.setParent(&frmDemo);
    ui::CloseOnTerminationSignals(&frmDemo);
    frmDemo.show();

    const QString screenshot = qEnvironmentVariable("QMBENCH_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        QTimer::singleShot(300, &frmDemo, [&frmDemo, screenshot] {
            const bool saved = frmDemo.grab().save(screenshot, "PNG");
            std::printf("%s %s\n", saved ? "screenshot" : "screenshot failed:",
                        screenshot.toLocal8Bit().constData());
            std::fflush(stdout);
            frmDemo.close();
        });
    }
    return app.exec();
}
