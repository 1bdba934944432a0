// qmbench: the window on its own. QMBENCH_SCREENSHOT=<file.png> saves a picture of the window
// once it is shown and then closes it the normal way (settings are written as on any close).
#include <QApplication>
#include <QTimer>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "environment/PubStr.h"
#include "ui/qt/CloseOnSignal.h"
#include "ui/qt/Dialogs.h"
#include "ui/qt/TfrmDemo.h"
#include "ui/qt/UiText.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // Replies, requests and library buffers of several MiB come and go with every action; memory
    // glibc handed back to the system would be faulted in again, page by page, on the next one.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    environment::NameReferenceLibraryState();  // before any thread reads the environment
    QApplication app(argc, argv);
    QApplication::setApplicationName(ui::ToQString(ui::ApplicationTitle()));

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
