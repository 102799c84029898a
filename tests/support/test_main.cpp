// Runs GoogleTest inside a QCoreApplication so tests can use timers, sockets
// and QSignalSpy::wait. Widget tests link their own main with QApplication.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
