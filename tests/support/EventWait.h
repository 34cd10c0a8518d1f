#pragma once

#include <QCoreApplication>
#include <QThread>

#include <functional>

#include "BLModel.h"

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

// Spins until every file a tool asked to open has landed in it (or been
// refused): imports open off the GUI thread.
// Nothing after the last landing is handled, so the state the landing left
// (a job just started) is what the caller sees.
inline bool waitForOpens() {
    for (int i = 0; i < 60000 && BLModel::opensInFlight() != 0; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (BLModel::opensInFlight() != 0) QThread::msleep(1);
    }
    return BLModel::opensInFlight() == 0;
}

}  // namespace brindle::test
