#include <QGuiApplication>

#include <gtest/gtest.h>

// Tests that draw text need a GUI application (run with QT_QPA_PLATFORM=offscreen).
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
