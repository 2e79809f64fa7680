// Test main for code without widgets: a QCoreApplication exists, so queued
// main-thread work and Qt timers behave as in the programs.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
