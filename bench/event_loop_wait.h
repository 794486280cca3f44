#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

// Runs the event loop until `done` or the time-out; false on time-out. The benchmarks drive the
// real window this way, so queued signals of the workers reach it as they would in use.
inline bool waitFor(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Runs the event loop for `ms`.
inline void spin(int ms) {
    waitFor([] { return false; }, ms);
}
