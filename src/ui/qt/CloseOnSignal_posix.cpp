/*
 * Turns SIGTERM and SIGINT into an ordinary window close: the handler writes a byte to a pipe, a
 * notifier on the read end wakes the event loop, and the slot there closes the window. The pipe
 * and notifier are set up before the handlers are installed, so a signal finds a valid write end.
 * If no pipe can be made, the signals keep their previous action.
 */
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <csignal>

#include "ui/qt/CloseOnSignal.h"

namespace ui {

namespace {

// Self-pipe: the handler may only write a byte; the event loop does the closing.
int pipeEnds[2] = {-1, -1};

extern "C" void OnTerminationSignal(int) {
    // The signal may land between a failed call and its errno check, so the value is put back
    // afterwards.
    const int saved = errno;
    const char byte = 1;
    // A full pipe makes this fail at once instead of blocking; the bytes already waiting wake the
    // loop anyway.
    [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

}  // namespace

void CloseOnTerminationSignals(QWidget* window) {
    if (pipeEnds[0] < 0) {
        if (::pipe(pipeEnds) != 0) return;
        for (int end : pipeEnds) {
            ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
            ::fcntl(end, F_SETFD, FD_CLOEXEC);
        }
    }
    auto* notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char buffer[64];
        // Empties the pipe, so several quick signals lead to one close; the non-blocking read ends
        // the loop.
        while (::read(pipeEnds[0], buffer, sizeof buffer) > 0) {
        }
        window->close();
    });
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace ui
