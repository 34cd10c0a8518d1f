#include <QCoreApplication>

#include <gtest/gtest.h>

// Engine tests need an application object for Qt's event loop and file helpers.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
