#pragma once

#include <QCoreApplication>
#include <QThread>

#include <functional>

namespace brindle::test {

// Spins the GUI thread's events until `done` holds: a job's hops and its
// completion arrive as events. Bounded, so a lost completion fails the test.
inline bool waitFor(const std::function<bool()>& done, int seconds = 120) {
    for (int i = 0; i < seconds * 100 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
    return done();
}

}  // namespace brindle::test
