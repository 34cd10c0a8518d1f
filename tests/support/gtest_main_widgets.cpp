#include <QApplication>

#include <gtest/gtest.h>

#include "ProgressThrottle.h"

// Tests of widgets and dialogs need a widget application (run with QT_QPA_PLATFORM=offscreen).
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Every progress value of a job reaches its sheet, whatever the machine's
    // speed: tests watch values rise and stop at chosen ones. The throttle has
    // its own test.
    brindle::ProgressThrottle::setIntervalNs(0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
